// The bytes on the wire, on sockets fed by hand: the unpacker over reads
// that split, join, overflow or break messages (stream, raw and datagram),
// the framed write, the server's WebSocket frame decoder (masks, long
// lengths, fragments, ping, close, what it refuses), the frame encoder, the
// RFC 6455 accept value, and the client's side of the connect handshake on
// the injected clock.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/net_fixture.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/zz_socket.h"
#include "support/capture.h"
#include "support/fake_clock.h"

namespace {

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}

std::string Word(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

// What the unpacker yields for each read, its messages joined by ",".
std::vector<std::string> Unpack(zzSocket& s, const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    for (const std::string& read : reads) {
        std::vector<uint8_t> bytes(read.begin(), read.end());
        uint8_t* cursor = bytes.data();
        uint8_t* end = cursor + bytes.size();
        uint8_t* message = nullptr;
        uint32_t n = 0;
        std::string got;
        auto take = [&] {
            if (!got.empty()) got += ",";
            got += std::string(reinterpret_cast<char*>(message), n);
        };
        if (s.IsDatagram()) {
            if (s.UnpackKVS(cursor, end, &message, &n)) take();
        } else {
            // Bounded, so a fault that never moves the cursor fails here
            // rather than hanging.
            for (int i = 0; i < 100 && s.UnpackKVS(cursor, end, &message, &n); ++i) take();
        }
        out.push_back(got);
    }
    return out;
}

TEST(Unpacker, MessagesOutOfReads) {
    const std::string hello = Framed("hello world");
    const std::string big = Framed(std::string(150, 'x'));
    const std::string small = Framed(std::string(10, 'y'));
    const std::string debugPacket = Word(0xBE11C0DEu) + Word(44) + Word(50) + std::string(38, 'd');
    const char* discarding = "WARNING: Discarding 150 byte message on socket 3";
    const char* malformed = "WARNING: Discarding malformed data on socket 3";
    const struct Case {
        const char* what;
        int32_t kind;
        bool raw;
        int32_t max;
        std::vector<std::string> reads;
        std::vector<std::string> yields;
        const char* printed;
    } cases[] = {
        {"split over three reads", 0, false, 1000, {hello.substr(0, 5), hello.substr(5, 9), hello.substr(14)},
         {"", "", "hello world"}, nullptr},
        {"two in one read", 0, false, 1000, {Framed("a") + Framed("bc")}, {"a,bc"}, nullptr},
        {"an empty message", 0, false, 1000, {Framed("")}, {""}, nullptr},
        {"oversize then small, one read", 0, false, 100, {big + small}, {std::string(10, 'y')}, discarding},
        {"oversize then small, several reads", 0, false, 100, {big.substr(0, 60), big.substr(60, 50), big.substr(110) + small},
         {"", "", std::string(10, 'y')}, discarding},
        {"malformed data is dropped, the next read is read", 0, false, 1000,
         {"this is not a framed message", Framed("ok")}, {"", "ok"}, malformed},
        {"a negative length is malformed", 0, false, 1000, {Word(0xDEADC0DEu) + Word(12) + Word(0xFFFFFFFFu) + "zz"}, {""},
         malformed},
        {"a debugger header of length 0 is malformed", 0, false, 1000, {Word(0xBE11C0DEu) + Word(44) + Word(0)}, {""},
         malformed},
        {"a debugger header shorter than itself is malformed", 0, false, 1000,
         {Word(0xBE11C0DEu) + Word(44) + Word(20) + std::string(8, 'q')}, {""}, malformed},
        {"a debugger packet is yielded whole", 0, false, 1000, {debugPacket}, {debugPacket}, nullptr},
        {"fewer bytes than a header wait", 0, false, 1000, {hello.substr(0, 2), hello.substr(2)}, {"", "hello world"},
         nullptr},
        {"raw: each read as it came", 0, true, 1000, {"12345", "1234567"}, {"12345", "1234567"}, nullptr},
        {"datagram unframed, whole", 1, false, 1000, {std::string(20, 'u')}, {std::string(20, 'u')}, nullptr},
        {"datagram framed, without its header", 1, false, 1000, {Framed("payload")}, {"payload"}, nullptr},
        {"datagram shorter than a header", 1, false, 1000, {"tiny"}, {"tiny"}, nullptr},
        {"datagram raw flag ignored", 1, true, 1000, {Framed("p")}, {"p"}, nullptr},
        {"datagram oversize and cut, the next one whole", 1, false, 100, {big.substr(0, 40), small},
         {"", std::string(10, 'y')}, discarding},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        zzSocket s(c.kind, c.max);
        s.id = 3;
        s.raw = c.raw;
        EXPECT_EQ(Unpack(s, c.reads), c.yields) << c.what;
        if (c.printed) {
            EXPECT_TRUE(capture.contains(c.printed)) << c.what << "\n" << capture.all();
        } else {
            EXPECT_FALSE(capture.contains("WARNING")) << c.what << "\n" << capture.all();
        }
    }
}

TEST(Unpacker, AServersClientYieldsItsLoginRecordAndItsUpgradeRequestWhole) {
    zzServer* anyServer = reinterpret_cast<zzServer*>(this);
    zzSocket s(0, 1000);
    s.owner = anyServer;
    s.state = kSocketWaitingLogin;
    const std::string login = std::string(16, 'L');
    EXPECT_EQ(Unpack(s, {login.substr(0, 10), login.substr(10) + Framed("x")}), (std::vector<std::string>{"", login}));
    // What came behind the record waits for the state the record leads to.
    s.state = kSocketConnected;
    EXPECT_EQ(Unpack(s, {""}), std::vector<std::string>{"x"});
    s.owner = nullptr;

    zzSocket upgrading(6, 1000);
    upgrading.owner = anyServer;
    upgrading.state = kSocketWaitingUpgrade;
    EXPECT_EQ(Unpack(upgrading, {"GET / HTTP/1.1\r\n\r\n"}), std::vector<std::string>{"GET / HTTP/1.1\r\n\r\n"});
    upgrading.owner = nullptr;
}

// A socket whose system socket is one end of a local pair; the test holds
// the other end.
struct Paired {
    explicit Paired(int32_t kind = 0, int32_t max = 0x400000) : socket(kind, max) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        socket.system = sv[0];
        peer = sv[1];
        socket.id = 3;
    }
    ~Paired() { close(peer); }
    std::string ReadPeer(size_t n) {
        std::string got(n, '\0');
        size_t at = 0;
        while (at < n) {
            const ssize_t r = recv(peer, got.data() + at, n - at, 0);
            if (r <= 0) break;
            at += size_t(r);
        }
        got.resize(at);
        return got;
    }
    zzSocket socket;
    int peer = -1;
};

TEST(Framing, APacketGoesOnTheWireBehindItsHeader) {
    Paired p;
    const uint8_t payload[] = "0123456789";
    EXPECT_EQ(p.socket.SendPacket(payload, 10), 22);
    EXPECT_EQ(p.ReadPeer(22), Bytes({0xDE, 0xC0, 0xAD, 0xDE, 0x0C, 0, 0, 0, 0x0A, 0, 0, 0}) + "0123456789");
}

TEST(Framing, TheEncoderSizesItsHeaderByTheLength) {
    for (const auto& [length, header] : std::vector<std::pair<size_t, size_t>>{{0, 2}, {125, 2}, {126, 4}, {65535, 4},
                                                                               {65536, 10}}) {
        std::vector<uint8_t> data(length, 7);
        size_t size = 0;
        EXPECT_FALSE(WebSocket_EncodeFrame(nullptr, &size, data.data(), length, false, false));
        EXPECT_EQ(size, header + length);
        std::vector<uint8_t> out(size);
        ASSERT_TRUE(WebSocket_EncodeFrame(out.data(), &size, data.data(), length, false, true));
        EXPECT_EQ(out[0], 0x81);
        EXPECT_EQ(out[1] & 0x80, 0) << "a server's frames are unmasked";
        EXPECT_EQ(out[1] & 0x7F, length <= 125 ? length : length <= 65535 ? 126 : 127) << length;
    }
}

TEST(Framing, TheAcceptValueOfTheStandardsExampleKey) {
    char accept[32];
    const char key[] = "dGhlIHNhbXBsZSBub25jZQ==";
    WebSocket_AcceptValue(key, sizeof key - 1, accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// A client's frame: FIN and opcode, the length in its shortest form or the
// one asked (126, 127), masked with the key when given.
std::string Frame(int opcode, const std::string& payload, bool fin = true, const std::string& mask = "",
                  int lengthForm = 0) {
    std::string f;
    f.push_back(char((fin ? 0x80 : 0) | opcode));
    const uint64_t n = payload.size();
    const int form = lengthForm ? lengthForm : n <= 125 ? 0 : n <= 65535 ? 126 : 127;
    const char maskBit = mask.empty() ? 0 : char(0x80);
    if (form == 0) {
        f.push_back(char(maskBit | char(n)));
    } else if (form == 126) {
        f.push_back(char(maskBit | 126));
        f += Bytes({int(n >> 8 & 0xFF), int(n & 0xFF)});
    } else {
        f.push_back(char(maskBit | 127));
        for (int i = 7; i >= 0; --i) f.push_back(char(n >> (8 * i) & 0xFF));
    }
    f += mask;
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(mask.empty() ? payload[i] : char(payload[i] ^ mask[i & 3]));
    return f;
}

// The decoder's messages for each read ("T:" text, "B:" binary).
std::vector<std::string> Decode(zzSocket& s, const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    for (const std::string& read : reads) {
        std::vector<uint8_t> bytes(read.begin(), read.end());
        uint8_t* cursor = bytes.data();
        uint8_t* end = cursor + bytes.size();
        uint8_t* payload = nullptr;
        uint32_t n = 0;
        bool text = false;
        std::string got;
        for (int i = 0; i < 100 && s.DecodeWebSocketFrames(cursor, end, &payload, &n, &text); ++i) {
            if (!got.empty()) got += ",";
            got += (text ? "T:" : "B:") + std::string(reinterpret_cast<char*>(payload), n);
        }
        out.push_back(got);
    }
    return out;
}

TEST(WebSocketDecoder, FramesOfAClient) {
    const std::string mask = Bytes({0x37, 0xfa, 0x21, 0x3d});
    const std::string hundred50(150, 'o');
    std::string huge = Frame(2, "", true, "", 127);
    huge.replace(2, 8, std::string(8, char(0xFF)));
    const struct Case {
        const char* what;
        int32_t max;
        std::vector<std::string> reads;
        std::vector<std::string> yields;
        const char* printed;
    } cases[] = {
        {"the standard's masked Hello", 1000, {Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58})},
         {"T:Hello"}, nullptr},
        {"a 16-bit length", 1000, {Frame(2, std::string(200, 'b'), true, mask)}, {"B:" + std::string(200, 'b')}, nullptr},
        {"a 64-bit length", 100000, {Frame(2, std::string(70000, 'c'), true, mask, 127)}, {"B:" + std::string(70000, 'c')},
         nullptr},
        {"fragments become one message", 1000,
         {Frame(1, "Hel", false, mask) + Frame(0, "lo ", false, mask) + Frame(0, "world", true, mask)}, {"T:Hello world"},
         nullptr},
        {"fragments over several reads", 1000, {Frame(1, "ab", false, mask), Frame(0, "cd", true, mask)}, {"", "T:abcd"},
         nullptr},
        {"a frame split inside its header and its payload", 1000,
         {Frame(2, "split", true, mask).substr(0, 1), Frame(2, "split", true, mask).substr(1, 4),
          Frame(2, "split", true, mask).substr(5)},
         {"", "", "B:split"}, nullptr},
        {"a pong is passed over", 1000, {Frame(10, "p", true, mask) + Frame(1, "after", true, mask)}, {"T:after"}, nullptr},
        {"a close ends what is read", 1000, {Frame(8, Bytes({0x03, 0xE8}), true, mask) + Frame(1, "lost", true, mask)},
         {""}, "Socket(3): Connection closed, error code 1000."},
        {"a close without a code", 1000, {Frame(8, "", true, mask)}, {""}, "Socket(3): Connection closed, no error."},
        {"an unknown opcode drops the rest", 1000, {Frame(3, "x", true, mask) + Frame(1, "lost", true, mask)}, {""},
         "Socket(3): Unknown WebSocket opcode 3"},
        {"a control frame longer than 125 bytes is refused", 1000, {Frame(9, std::string(126, 'p'), true, mask)}, {""},
         "Socket(3): Unknown WebSocket opcode 9"},
        {"an oversize frame is skipped, the next read", 100, {Frame(2, hundred50, true, mask) + Frame(1, "next", true, mask)},
         {"T:next"}, "WARNING: Discarding 150 byte message on socket 3"},
        {"an oversize frame skipped across reads", 100,
         {Frame(2, hundred50, true, mask).substr(0, 40), Frame(2, hundred50, true, mask).substr(40) + Frame(1, "n", true, mask)},
         {"", "T:n"}, "WARNING: Discarding 150 byte message"},
        {"fragments over the limit together are dropped, to their end", 100,
         {Frame(1, std::string(60, 'a'), false, mask) + Frame(0, std::string(60, 'b'), false, mask) +
          Frame(0, "c", true, mask) + Frame(1, "fine", true, mask)},
         {"T:fine"}, "WARNING: Discarding 120 byte message"},
        {"a 64-bit length of all ones", 1000, {huge + std::string(16, 'z')}, {""}, "WARNING: Discarding 18446744073709551615 byte message"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        Paired p(0, c.max);
        p.socket.owner = reinterpret_cast<zzServer*>(&p);
        p.socket.state = kSocketConnected;
        EXPECT_EQ(Decode(p.socket, c.reads), c.yields) << c.what;
        if (c.printed) {
            EXPECT_TRUE(capture.contains(c.printed)) << c.what << "\n" << capture.all();
        }
        p.socket.owner = nullptr;
    }
}

TEST(WebSocketDecoder, APingIsAnsweredWithItsPayloadAndReadingGoesOn) {
    Paired p;
    p.socket.owner = reinterpret_cast<zzServer*>(&p);
    p.socket.state = kSocketConnected;
    const std::string mask = Bytes({1, 2, 3, 4});
    EXPECT_EQ(Decode(p.socket, {Frame(9, "abc", true, mask) + Frame(2, "data", true, mask)}),
              std::vector<std::string>{"B:data"});
    EXPECT_EQ(p.ReadPeer(5), Bytes({0x8A, 0x03}) + "abc");
    p.socket.owner = nullptr;
}

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_unique<CFakeClock>(0);
        g_Network.connectTimeoutMs = 1000;
        p_.socket.handshakeWanted = true;
        p_.socket.handshakeStep = 0;
    }
    void TearDown() override {
        g_Network = NetworkSettings{};
        clock_.reset();
    }
    int32_t Step() { return ProcessKVSHandshake(&p_.socket); }
    void Send(const std::string& bytes) { ASSERT_EQ(send(p_.peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    static std::string Greeting() { return std::string("KV:Studio-Connect") + '\0'; }

    std::unique_ptr<CFakeClock> clock_;
    Paired p_;
    ConsoleCapture capture_;
};

TEST_F(Handshake, GreetingLoginConfirmation) {
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 1) << "nothing has come yet";
    Send(Greeting());
    EXPECT_EQ(Step(), 1);
    const std::string login = p_.ReadPeer(16);
    ASSERT_EQ(login.size(), 16u);
    EXPECT_EQ(login.substr(0, 12), Word(kLoginWord1) + Word(kLoginWord2) + Word(16));
    EXPECT_EQ(Step(), 1);
    Send(Word(kConfirmWord1) + Word(kConfirmWord2) + Word(12));
    EXPECT_EQ(Step(), 2);
    EXPECT_TRUE(capture_.contains("Socket(3): Handshake completed."));
}

TEST_F(Handshake, ARefusalLeavesTheClientWaitingUntilTheStepTimesOut) {
    EXPECT_EQ(Step(), 1);
    Send("KV:BYE");
    EXPECT_EQ(Step(), 1);
    clock_->Advance(1000 * 1000);
    EXPECT_EQ(Step(), 1) << "exactly the time-out is not past it";
    clock_->Advance(1000);
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(capture_.contains("Socket(3): Handshake step 1 timed out (start=0, now=1001000).")) << capture_.all();
}

TEST_F(Handshake, WrongRecordsFailTheirStep) {
    EXPECT_EQ(Step(), 1);
    Send(std::string("KV:Studio-Connekt") + '\0');
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(capture_.contains("Socket(3): Handshake step 1 failed (format mismatch)."));

    p_.socket.handshakeStep = 0;
    EXPECT_EQ(Step(), 1);
    Send(Greeting());
    EXPECT_EQ(Step(), 1);
    p_.ReadPeer(16);
    Send(Word(1) + Word(2) + Word(12));
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(capture_.contains("ProcessKVSHandshakeData2 failed SIG1 1 SIG2 2 Size 12"));
    EXPECT_TRUE(capture_.contains("Socket(3): Handshake step 2 failed (format mismatch)."));
}

TEST_F(Handshake, TheConfirmationStepTimesOutToo) {
    EXPECT_EQ(Step(), 1);
    Send(Greeting());
    EXPECT_EQ(Step(), 1);
    clock_->Advance(5000 * 1000);
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(capture_.contains("Socket(3): Handshake step 2 timed out"));
}

}  // namespace
