// A stand-in for the live wallpaper's companion process: a TCP listener on
// 127.0.0.1 at a port the system picks, taking one connection at a time from
// the runner's link, sending it packets (a 32-bit little-endian count, then
// the text) or any bytes, and reading back the packets the link sends. Every
// wait has a time-out, so a test never hangs on a link that sends nothing.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class FakeCompanion {
public:
    FakeCompanion() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~FakeCompanion() {
        CloseConnection();
        close(listener_);
    }
    FakeCompanion(const FakeCompanion&) = delete;
    FakeCompanion& operator=(const FakeCompanion&) = delete;

    int Port() const { return port_; }
    bool Connected() const { return connection_ >= 0; }

    // Takes the next connection (the one before is closed); false when none
    // came in time.
    bool Accept(int timeoutMs) {
        CloseConnection();
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        pending_.clear();
        return connection_ >= 0;
    }
    // Whether a connection is waiting to be taken.
    bool HasWaitingConnection(int timeoutMs) const {
        pollfd p{listener_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }

    static std::string Packet(const std::string& text) {
        const uint32_t n = uint32_t(text.size());
        const char count[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        return std::string(count, 4) + text;
    }
    bool SendRaw(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    bool SendPacket(const std::string& text) { return SendRaw(Packet(text)); }

    // The texts of the packets that arrived within the time, at most n (all
    // that are whole when n is 0, waiting the whole time for more).
    std::vector<std::string> Packets(size_t n, int timeoutMs) {
        std::vector<std::string> texts;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (pending_.size() >= 4 && (n == 0 || texts.size() < n)) {
                const auto* b = reinterpret_cast<const unsigned char*>(pending_.data());
                const size_t count = size_t(b[0]) | size_t(b[1]) << 8 | size_t(b[2]) << 16 | size_t(b[3]) << 24;
                if (pending_.size() < 4 + count) break;
                texts.push_back(pending_.substr(4, count));
                pending_.erase(0, 4 + count);
            }
            if (n != 0 && texts.size() >= n) return texts;
            // Once the time is up, only what has arrived already is read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!ReadSome(left.count() > 0 ? int(left.count()) : 0)) return texts;
        }
    }
    // The raw bytes that arrived within the time (what Packets has not taken).
    std::string Bytes(size_t n, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pending_.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count()))) break;
        }
        std::string bytes = std::move(pending_);
        pending_.clear();
        return bytes;
    }
    // Whether the link closed its side within the time.
    bool ClosedByPeer(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{connection_, POLLIN, 0};
            if (connection_ < 0 || poll(&p, 1, left.count() > 0 ? int(left.count()) : 0) != 1) return false;
            char chunk[4096];
            const ssize_t n = recv(connection_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
            pending_.append(chunk, size_t(n));
        }
    }
    void CloseConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }

private:
    // Reads what arrives within the time; false on a timeout or a close.
    bool ReadSome(int timeoutMs) {
        if (connection_ < 0) return false;
        pollfd p{connection_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        char chunk[65536];
        const ssize_t n = recv(connection_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending_.append(chunk, size_t(n));
        return true;
    }

    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::string pending_;
};
