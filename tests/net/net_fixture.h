// What the socket tests share: the network builtins registered on a fresh
// collector and id tables, the networking events (Other 68) recorded with
// their maps and the bytes of their buffers, the raised errors and printed
// lines, builtin calls by name, a tick that runs until something happened,
// and loopback peers made with plain system calls.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/ds_fixture.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_functions.h"
#include "runner/net/sockets/network_functions.h"
#include "runner/net/sockets/socket_table.h"
#include "support/builtin_call.h"
#include "support/capture.h"

class RawPeer;

// One networking event as the game saw it.
struct NetEvent {
    std::map<std::string, std::string> map;  // numbers as whole numbers
    std::string bytes;                       // what "buffer" held
    int64_t Number(const char* key) const {
        auto it = map.find(key);
        return it == map.end() ? -999 : std::stoll(it->second);
    }
    bool Has(const char* key) const { return map.count(key) != 0; }
};

class NetTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        Buffer_ReleaseTable();
        Function_FreeTable();
        InitNetworkingFunctions();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
        capture_ = std::make_unique<ConsoleCapture>();
    }
    void TearDown() override {
        Network_FreeAllSockets();
        capture_.reset();
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        Buffer_ReleaseTable();
        Function_FreeTable();
        DsTest::TearDown();
    }

    static std::vector<NetEvent>& events() {
        static std::vector<NetEvent> e;
        return e;
    }
    static void Record(int32_t number) {
        ASSERT_EQ(number, ASYNC_EVENT_NETWORKING);
        NetEvent e;
        DsMutexScope lock;
        const CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
        ASSERT_NE(map, nullptr);
        map->ForEach([&](const DsMapEntry& entry) {
            const RValue* key = &entry.key;
            const RValue* value = &entry.value;
            const std::string name = ZZGS(key, 0);
            if (value->kind == KIND_STRING) {
                e.map[name] = ZZGS(value, 0);
            } else if (value->kind == KIND_REF) {
                e.map[name] = std::to_string(RefValue_Index(value->i64));
                if (IBuffer* b = Buffer_Get(RefValue_Index(value->i64)))
                    e.bytes.assign(reinterpret_cast<const char*>(b->data), b->usedSize);
            } else {
                e.map[name] = std::to_string(int64_t(value->real));
            }
        });
        events().push_back(e);
    }

    // The frame's network stage and the event delivery, until `done` holds
    // (2 s at most).
    static bool TickUntil(const std::function<bool()>& done, int ms = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Network_Tick();
            HandleHttpEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static bool TickUntilEvents(size_t n, int ms = 2000) {
        return TickUntil([n] { return events().size() >= n; }, ms);
    }
    // n bytes a peer receives while the frame's network stage runs (what a
    // server sends from its tick).
    static std::string Receive(const RawPeer& peer, size_t n, int ms = 2000);
    // Ticks for a while, for what must not happen.
    static void TickFor(int ms) {
        TickUntil([] { return false; }, ms);
    }

    // A builtin called by name; the raised text lands in raised().
    static HeldValue Call(const char* name, std::vector<RValue> args) {
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        HeldValue result;
        result.kind = KIND_UNDEFINED;
        Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), id, pointers.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    static double CallReal(const char* name, std::vector<RValue> args) { return RealOf(Call(name, std::move(args))); }

    // A buffer holding the text, as a buffer reference.
    static RValue BufferOf(const std::string& bytes) {
        const int32_t id = Buffer_Create(int32_t(bytes.size()), BUFFER_GROW, 1);
        IBuffer* b = Buffer_Get(id);
        std::memcpy(b->data, bytes.data(), bytes.size());
        b->usedSize = uint32_t(bytes.size());
        return Ref(REFTYPE_BUFFER, id);
    }

    bool Printed(const std::string& text) const { return capture_->contains(text); }
    std::string PrintedAll() const { return capture_->all(); }

    std::unique_ptr<ConsoleCapture> capture_;
};

// A TCP peer on loopback made with plain system calls.
class RawPeer {
public:
    // A listener on 127.0.0.1 at a port the system picks.
    static RawPeer Listen(int backlog = 8) {
        RawPeer p;
        p.fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(p.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(p.fd_, backlog);
        socklen_t n = sizeof a;
        getsockname(p.fd_, reinterpret_cast<sockaddr*>(&a), &n);
        p.port_ = ntohs(a.sin_port);
        return p;
    }
    // A connection to 127.0.0.1:port; Valid() tells whether it was made.
    static RawPeer Connect(int port) {
        RawPeer p;
        p.fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(p.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) p.Close();
        return p;
    }
    // A UDP socket bound to 127.0.0.1 at a port the system picks.
    static RawPeer Udp() {
        RawPeer p;
        p.fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(p.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(p.fd_, reinterpret_cast<sockaddr*>(&a), &n);
        p.port_ = ntohs(a.sin_port);
        return p;
    }
    RawPeer() = default;
    RawPeer(RawPeer&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }
    RawPeer& operator=(RawPeer&& o) noexcept {
        Close();
        fd_ = o.fd_;
        port_ = o.port_;
        o.fd_ = -1;
        return *this;
    }
    ~RawPeer() { Close(); }

    bool Valid() const { return fd_ >= 0; }
    int Port() const { return port_; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // The next connection of a listener (2 s at most).
    RawPeer Accept() const {
        RawPeer p;
        pollfd w{fd_, POLLIN, 0};
        if (poll(&w, 1, 2000) == 1) p.fd_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return p;
    }
    bool Send(const std::string& bytes) const {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    bool SendTo(int port, const std::string& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               ssize_t(bytes.size());
    }
    // Up to n bytes that arrive within the time (fewer at a close or time-out).
    // With no time at all, what has arrived already.
    std::string Read(size_t n, int ms = 2000) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd w{fd_, POLLIN, 0};
            if (poll(&w, 1, int(std::max<int64_t>(left.count(), 0))) != 1) break;
            char chunk[65536];
            const ssize_t r = recv(fd_, chunk, std::min(sizeof chunk, n - got.size()), 0);
            if (r <= 0) break;
            got.append(chunk, size_t(r));
        }
        return got;
    }
    // One datagram that arrives within the time, with its sender's port.
    std::string ReadDatagram(int* fromPort = nullptr, int ms = 2000) const {
        pollfd w{fd_, POLLIN, 0};
        if (poll(&w, 1, ms) != 1) return "";
        char chunk[65536];
        sockaddr_in6 from{};
        socklen_t n = sizeof from;
        const ssize_t r = recvfrom(fd_, chunk, sizeof chunk, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (fromPort) *fromPort = ntohs(from.sin6_port);
        return r > 0 ? std::string(chunk, size_t(r)) : "";
    }
    // Whether the other side closed (the read gives the end) within the time;
    // *reset tells a reset from a graceful close.
    bool Closed(int ms = 2000, bool* reset = nullptr) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd w{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&w, 1, int(left.count())) != 1) return false;
            char chunk[4096];
            const ssize_t r = recv(fd_, chunk, sizeof chunk, 0);
            if (r > 0) continue;
            if (reset) *reset = r < 0 && errno == ECONNRESET;
            return true;
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

inline std::string NetTest::Receive(const RawPeer& peer, size_t n, int ms) {
    std::string got;
    TickUntil([&] {
        got += peer.Read(n - got.size(), 0);
        return got.size() >= n;
    }, ms);
    return got;
}

// The framing header and payload of one message.
inline std::string Framed(const std::string& payload) {
    std::string out(12, '\0');
    const uint32_t words[3] = {0xDEADC0DEu, 12u, uint32_t(payload.size())};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b) out[size_t(4 * w + b)] = char(words[w] >> (8 * b));
    return out + payload;
}
