// WebSocket client sockets: the URL table; ws to the runner's own kind-6
// servers, raw and framed, synchronously and asynchronously, messages both
// ways in order with their types; and against a loopback peer that speaks
// the protocol itself (plain or over TLS with a test CA made at test time):
// fragments joined, a close that later sends find, a refused upgrade whose
// body is told, an untrusted certificate refused.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "net/net_fixture.h"
#include "platform/websocket/websocket.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

TEST(WebSocketUrl, TheUrlTable) {
    const struct {
        const char* url;
        bool defaultSecure;
        bool ok;
        int32_t secure;
        const char* host;
        bool bracketed;
        int port;
        const char* path;
    } cases[] = {
        {"ws://example.org:8080/chat/room?x=1", false, true, 0, "example.org", false, 8080, "/chat/room?x=1"},
        {"ws://example.org", false, true, 0, "example.org", false, 80, "/"},
        {"wss://[::1]/", false, true, 1, "::1", true, 443, "/"},
        {"wss://[::1]:9443", false, true, 1, "::1", true, 9443, "/"},
        {"example.org:81", false, true, 0, "example.org", false, 81, "/"},
        {"example.org", true, true, 1, "example.org", false, 443, "/"},
        {"ws:///host/p", false, true, 0, "host", false, 80, "/p"},
        {"127.0.0.1:65535", false, true, 0, "127.0.0.1", false, 65535, "/"},
        {"http://example.org", false, false, 0, "", false, 0, ""},
        {"ws://", false, false, 0, "", false, 0, ""},
        {"ws://:80/", false, false, 0, "", false, 0, ""},
        {"ws://host:99999/", false, false, 0, "", false, 0, ""},
        {"ws://host:/", false, false, 0, "", false, 0, ""},
        {"ws://host:80x", false, false, 0, "", false, 0, ""},
        {"", false, false, 0, "", false, 0, ""},
    };
    for (const auto& c : cases) {
        WebSocketURL u;
        std::string error;
        ASSERT_EQ(ParseWebSocketURL(c.url, c.defaultSecure, &u, &error), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.url + "'");
            continue;
        }
        EXPECT_EQ(u.secure, c.secure) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.bracketedIPv6, c.bracketed) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
    }
}

class WebSockets : public NetTest {
protected:
    int32_t Server(bool raw) {
        return int32_t(CallReal(raw ? "network_create_server_raw" : "network_create_server", {Real(6), Real(0), Real(8)}));
    }
    static int32_t PortOf(int32_t server) { return g_SocketTable[server].server->listening->port; }
    int32_t Socket(int type = 6) { return int32_t(CallReal("network_create_socket", {Real(type)})); }
    std::vector<NetEvent> OfType(int64_t type) {
        std::vector<NetEvent> out;
        for (const NetEvent& e : events())
            if (e.Number("type") == type) out.push_back(e);
        return out;
    }
    static std::string Url(int port) { return "ws://127.0.0.1:" + std::to_string(port) + "/"; }
};

TEST_F(WebSockets, RawMessagesBothWaysInOrderWithTheirTypes) {
    const int32_t server = Server(true);
    const int32_t s = Socket();
    ASSERT_EQ(CallReal("network_connect_raw", {Real(s), Str(Url(PortOf(server)).c_str()), Real(0)}), 0) << PrintedAll();
    EXPECT_TRUE(Printed("Socket(" + std::to_string(s) + "): WebSocket connection established\n"));
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() == 1; }));
    const int64_t client = OfType(kNetworkConnect)[0].Number("socket");

    EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf("as text"), Real(7), Real(2)}), 7);
    EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf("as bytes"), Real(8), Real(1)}), 8);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; }));
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "as text");
    EXPECT_EQ(OfType(kNetworkData)[0].Number("message_type"), 2);
    EXPECT_EQ(OfType(kNetworkData)[1].bytes, "as bytes");
    EXPECT_EQ(OfType(kNetworkData)[1].Number("message_type"), 1);
    EXPECT_EQ(OfType(kNetworkData)[1].Number("id"), client);

    events().clear();
    EXPECT_EQ(CallReal("network_send_raw", {Real(double(client)), BufferOf("first"), Real(5), Real(1)}), 5);
    EXPECT_EQ(CallReal("network_send_raw", {Real(double(client)), BufferOf("second"), Real(6), Real(2)}), 6);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; }));
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "first");
    EXPECT_EQ(OfType(kNetworkData)[0].Number("message_type"), 1);
    EXPECT_EQ(OfType(kNetworkData)[1].bytes, "second");
    EXPECT_EQ(OfType(kNetworkData)[1].Number("message_type"), 2);
    EXPECT_EQ(OfType(kNetworkData)[1].Number("id"), s);
}

TEST_F(WebSockets, TheHandshakeRunsInsideWebSocketMessagesSynchronouslyAndAsynchronously) {
    const int32_t server = Server(false);
    const int32_t sync = Socket();
    ASSERT_EQ(CallReal("network_connect", {Real(sync), Str(Url(PortOf(server)).c_str()), Real(0)}), 0) << PrintedAll();
    EXPECT_TRUE(Printed("Socket(" + std::to_string(sync) + "): Handshake completed.\n"));
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() == 1; }));

    const int32_t async = Socket();
    ASSERT_EQ(CallReal("network_connect_async", {Real(async), Str(Url(PortOf(server)).c_str()), Real(0)}), async);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkNonBlockingConnect).size() == 1; })) << PrintedAll();
    TickFor(20);
    ASSERT_EQ(OfType(kNetworkNonBlockingConnect).size(), 1u);
    EXPECT_EQ(OfType(kNetworkNonBlockingConnect)[0].Number("succeeded"), 1);
    EXPECT_EQ(OfType(kNetworkConnect).size(), 2u);

    // Framed messages in binary WebSocket messages, both ways.
    events().clear();
    EXPECT_EQ(CallReal("network_send_packet", {Real(async), BufferOf("framed"), Real(6)}), 6);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 1; }));
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "framed");
    EXPECT_EQ(OfType(kNetworkData)[0].Number("message_type"), 1);
    const int64_t client = OfType(kNetworkData)[0].Number("id");
    EXPECT_EQ(CallReal("network_send_packet", {Real(double(client)), BufferOf("back"), Real(4)}), 4);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; }));
    EXPECT_EQ(OfType(kNetworkData)[1].bytes, "back");
    EXPECT_EQ(OfType(kNetworkData)[1].Number("id"), async);
}

// A WebSocket server of the test's own, on a thread: it answers the opening
// request (or refuses it with 404 and a body), sends the frames it was given
// and echoes what it receives; over TLS when it has a context.
class Peer {
public:
    struct Script {
        bool refuse = false;
        std::string frames;  // sent after the answer
        bool echo = false;
    };
    Peer(Script script, SSL_CTX* tls = nullptr) : script_(std::move(script)), tls_(tls), listener_(RawPeer::Listen()) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~Peer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }
    std::string Request() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

    static std::string Frame(int opcode, const std::string& payload, bool fin = true) {
        std::string f{char((fin ? 0x80 : 0) | opcode)};
        if (payload.size() <= 125) {
            f.push_back(char(payload.size()));
        } else {
            f.push_back(126);
            f.push_back(char(payload.size() >> 8));
            f.push_back(char(payload.size() & 0xFF));
        }
        return f + payload;
    }

private:
    bool Write(const std::string& bytes) {
        if (ssl_) return SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
        return connection_.Send(bytes);
    }
    // What arrives within a short wait; empty at the end or on a time-out.
    std::string ReadSome() {
        char chunk[4096];
        if (ssl_) {
            const int n = SSL_read(ssl_, chunk, sizeof chunk);
            return n > 0 ? std::string(chunk, size_t(n)) : "";
        }
        return connection_.Read(sizeof chunk, 50);
    }
    void Serve() {
        for (int i = 0; i < 100 && !stop_; ++i) {
            pollfd w{listener_.Fd(), POLLIN, 0};
            if (poll(&w, 1, 50) == 1) break;
        }
        if (stop_) return;
        connection_ = listener_.Accept();
        if (!connection_.Valid()) return;
        if (tls_) {
            timeval t{0, 50 * 1000};
            setsockopt(connection_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
            ssl_ = SSL_new(tls_);
            SSL_set_fd(ssl_, connection_.Fd());
            // Each read waits 50 ms: on a loaded machine the client's hello
            // may take longer than one, so the handshake is tried again
            // until the client answers, gives up or the test ends.
            int accepted = SSL_accept(ssl_);
            for (int i = 0; accepted != 1 && i < 100 && !stop_; ++i) {
                if (SSL_get_error(ssl_, accepted) != SSL_ERROR_WANT_READ) break;
                accepted = SSL_accept(ssl_);
            }
            if (accepted != 1) {
                SSL_free(ssl_);
                ssl_ = nullptr;
                return;
            }
        }
        std::string in;
        while (!stop_ && in.find("\r\n\r\n") == std::string::npos) in += ReadSome();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = in.substr(0, in.find("\r\n\r\n") + 4);
        }
        in.erase(0, in.find("\r\n\r\n") + 4);
        if (script_.refuse) {
            const std::string body = "line one\nline two\n";
            Write("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else {
            const size_t at = request_.find("Sec-WebSocket-Key: ");
            const std::string key = request_.substr(at + 19, request_.find("\r\n", at) - at - 19);
            char accept[32];
            WebSocket_AcceptValue(key.data(), key.size(), accept);
            Write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: ") +
                  accept + "\r\n\r\n" + script_.frames);
        }
        while (!stop_) {
            in += ReadSome();
            // Client frames are masked; echo each data frame unmasked.
            while (script_.echo && in.size() >= 2) {
                const size_t n = size_t(in[1] & 0x7F);
                if (n > 125 || in.size() < 6 + n) break;
                std::string payload = in.substr(6, n);
                for (size_t i = 0; i < n; ++i) payload[i] = char(payload[i] ^ in[2 + (i & 3)]);
                const int opcode = in[0] & 0x0F;
                if (opcode == 1 || opcode == 2) Write(Frame(opcode, payload));
                in.erase(0, 6 + n);
            }
        }
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
    }

    Script script_;
    SSL_CTX* tls_;
    RawPeer listener_;
    RawPeer connection_;
    SSL* ssl_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

TEST_F(WebSockets, FragmentsAreJoinedAndAfterACloseASendFails) {
    Peer peer({false,
               Peer::Frame(1, "frag", false) + Peer::Frame(0, "ment", false) + Peer::Frame(0, "ed", true) +
                   Peer::Frame(2, "whole") + Peer::Frame(8, "\x03\xE8"),
               false});
    const int32_t s = Socket();
    CallReal("network_set_config", {Real(5), Real(s), Str("chat.v1")});
    ASSERT_EQ(CallReal("network_connect_raw", {Real(s), Str(Url(peer.Port()).c_str()), Real(0)}), 0) << PrintedAll();
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; })) << PrintedAll();
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "fragmented");
    EXPECT_EQ(OfType(kNetworkData)[0].Number("message_type"), 2);
    EXPECT_EQ(OfType(kNetworkData)[1].bytes, "whole");
    EXPECT_NE(peer.Request().find("Sec-WebSocket-Protocol: chat.v1\r\n"), std::string::npos) << peer.Request();
    EXPECT_NE(peer.Request().find("GET / HTTP/1.1\r\n"), std::string::npos);
    ASSERT_TRUE(TickUntil([&] { return Printed("Lost connection to 127.0.0.1"); }));
    EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf("late"), Real(4), Real(1)}), -1);
    EXPECT_TRUE(Printed("Attempted to send packet on closed WebSocket\n"));
}

TEST_F(WebSockets, ARefusedUpgradeFailsTheConnectAndTellsTheBody) {
    Peer peer({true, "", false});
    const int32_t s = Socket();
    ASSERT_EQ(CallReal("network_connect_raw_async", {Real(s), Str(Url(peer.Port()).c_str()), Real(0)}), s);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkNonBlockingConnect).size() == 1; })) << PrintedAll();
    EXPECT_EQ(OfType(kNetworkNonBlockingConnect)[0].Number("succeeded"), 0);
    const std::string id = std::to_string(s);
    EXPECT_TRUE(Printed("Socket(" + id + "): Bad HTTP response code from server (404)\n")) << PrintedAll();
    EXPECT_TRUE(Printed("Socket(" + id + "): line one\n"));
    EXPECT_TRUE(Printed("Socket(" + id + "): line two\n"));
}

class SecureWebSockets : public WebSockets {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("korvane_wss_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::string d = dir_.string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string make =
            "cd " + d + " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext && " +
            "openssl req -x509 -days 2" + ec + "-subj /CN=KorvaneTestCA -keyout ca.key -out ca.pem && " +
            "openssl req -x509 -days 2" + ec + "-subj /CN=OtherCA -keyout other.key -out other.pem && " +
            "openssl req" + ec + "-subj /CN=127.0.0.1 -keyout server.key -out server.csr && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext "
            "-out server.pem";
        if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) {
            why_ = "openssl could not make the test certificates";
            return;
        }
        tls_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(tls_, (d + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, (d + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            why_ = "the test certificate does not load";
    }
    static void TearDownTestSuite() {
        if (tls_) SSL_CTX_free(tls_);
        tls_ = nullptr;
        WebSocket_SetTrustFile(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << why_;
        WebSockets::SetUp();
    }
    void TearDown() override {
        if (!why_.empty()) return;
        WebSocket_SetTrustFile(nullptr);
        WebSockets::TearDown();
    }
    static inline std::filesystem::path dir_;
    static inline SSL_CTX* tls_ = nullptr;
    static inline std::string why_;
};

TEST_F(SecureWebSockets, WssWorksWithTheTestCaAndRefusesAnUntrustedCertificate) {
    WebSocket_SetTrustFile((dir_ / "ca.pem").string().c_str());
    {
        Peer peer({false, Peer::Frame(1, "over tls"), true}, tls_);
        const int32_t s = Socket(7);
        // A ws url on a wss socket is made secure.
        const std::string url = "ws://127.0.0.1:" + std::to_string(peer.Port()) + "/secure";
        ASSERT_EQ(CallReal("network_connect_raw", {Real(s), Str(url.c_str()), Real(0)}), 0) << PrintedAll();
        EXPECT_TRUE(Printed("Socket type is eSocketType_wss, but URL (" + url + ") is insecure - upgrading to wss://\n"));
        ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 1; })) << PrintedAll();
        EXPECT_EQ(OfType(kNetworkData)[0].bytes, "over tls");
        EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf("echo me"), Real(7), Real(2)}), 7);
        ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; })) << PrintedAll();
        EXPECT_EQ(OfType(kNetworkData)[1].bytes, "echo me");
        EXPECT_NE(peer.Request().find("GET /secure HTTP/1.1\r\n"), std::string::npos);
    }
    for (const char* trust : {"other.pem", ""}) {
        WebSocket_SetTrustFile(*trust ? (dir_ / trust).string().c_str() : nullptr);
        Peer peer({false, "", false}, tls_);
        const int32_t s = Socket(7);
        const std::string url = "wss://127.0.0.1:" + std::to_string(peer.Port()) + "/";
        EXPECT_EQ(CallReal("network_connect_raw", {Real(s), Str(url.c_str()), Real(0)}), -1) << trust;
        EXPECT_TRUE(Printed("Socket(" + std::to_string(s) + "): TLS handshake failed (")) << PrintedAll();
    }
}

}  // namespace
