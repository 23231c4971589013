// The system-socket layer on loopback: names and addresses as text, an IPv4
// peer reaching a dual-stack listener, the options as the system reads them
// back, connections refused, pending and made, the errno texts, readiness of
// descriptors above 1023, and a peer's close reported by the next read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket/socket.h"

namespace {

std::string Text(const PlatformAddress& a) {
    char text[96];
    EXPECT_TRUE(PlatformAddress_ToText(a, text, sizeof text));
    return text;
}

std::string TextWithPort(const PlatformAddress& a) {
    char text[96];
    EXPECT_TRUE(PlatformAddress_ToTextWithPort(a, text, sizeof text));
    return text;
}

// A dual-stack listener on a port the system picked.
struct Listener {
    explicit Listener(int32_t backlog = 8) {
        int32_t error = 0;
        socket = PlatformSocket_Open(false, &error);
        EXPECT_NE(socket, kNoSocket) << error;
        EXPECT_EQ(PlatformSocket_SetV6Only(socket, false), 0);
        EXPECT_EQ(PlatformSocket_Bind(socket, 0), 0);
        EXPECT_EQ(PlatformSocket_Listen(socket, backlog), 0);
        PlatformAddress local;
        EXPECT_TRUE(PlatformSocket_LocalAddress(socket, &local));
        port = local.port;
    }
    ~Listener() { PlatformSocket_Close(socket); }
    PlatformSocket socket = kNoSocket;
    uint16_t port = 0;
};

PlatformSocket ConnectTo(const char* host, uint16_t port, int32_t* result) {
    PlatformAddress to;
    EXPECT_TRUE(PlatformAddress_Resolve(host, &to)) << host;
    to.port = port;
    int32_t error = 0;
    const PlatformSocket s = PlatformSocket_Open(false, &error);
    PlatformSocket_SetV6Only(s, false);
    PlatformSocket_SetNonBlocking(s, true);
    *result = PlatformSocket_Connect(s, to);
    return s;
}

TEST(PlatformSocket, NamesResolveToTheAddressesTheirTextShows) {
    const struct {
        const char* host;
        const char* text;
    } cases[] = {
        {"localhost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"10.1.2.3", "10.1.2.3"},
        {"2001:db8::7", "2001:db8::7"},
    };
    for (const auto& c : cases) {
        PlatformAddress a;
        ASSERT_TRUE(PlatformAddress_Resolve(c.host, &a)) << c.host;
        EXPECT_EQ(Text(a), c.text) << c.host;
    }
    PlatformAddress a;
    EXPECT_FALSE(PlatformAddress_Resolve("", &a));
    EXPECT_FALSE(PlatformAddress_Resolve(nullptr, &a));

    // A mapped address keeps the IPv6 form with its port; a link-local one
    // names its interface.
    EXPECT_EQ(TextWithPort(PlatformAddress_IPv4(0x7F000001, 6510)), "[::ffff:127.0.0.1]:6510");
    PlatformAddress linkLocal;
    linkLocal.ip[0] = 0xFE;
    linkLocal.ip[1] = 0x80;
    linkLocal.ip[15] = 1;
    linkLocal.scopeId = 3;
    linkLocal.port = 80;
    EXPECT_EQ(Text(linkLocal), "fe80::1%3");
    EXPECT_EQ(TextWithPort(linkLocal), "[fe80::1%3]:80");
    EXPECT_EQ(Text(PlatformAddress_AllNodes(2, 0)), "ff02::1");
    // Too small a buffer gives an empty text, never a cut one.
    char small[4] = "xyz";
    EXPECT_FALSE(PlatformAddress_ToText(PlatformAddress_IPv4(0x7F000001, 0), small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(PlatformSocket, AnIPv4PeerReachesTheDualStackListenerAndReadsAsIPv4) {
    Listener listener;
    const int v4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(v4, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << errno;
    ASSERT_EQ(PlatformSocket_WaitReadable(listener.socket, 2000), 1);
    PlatformAddress peer;
    int32_t error = 0;
    const PlatformSocket accepted = PlatformSocket_Accept(listener.socket, &peer, &error);
    ASSERT_NE(accepted, kNoSocket) << error;
    EXPECT_TRUE(PlatformAddress_IsMappedIPv4(peer));
    EXPECT_EQ(Text(peer), "127.0.0.1");
    PlatformAddress again;
    ASSERT_TRUE(PlatformSocket_PeerAddress(accepted, &again));
    EXPECT_EQ(again.port, peer.port);

    // Bytes both ways; the accepted socket never waits for them.
    char buffer[16];
    EXPECT_EQ(PlatformSocket_Receive(accepted, buffer, sizeof buffer, &error), -1);
    EXPECT_EQ(error, EAGAIN);
    ASSERT_EQ(send(v4, "ping", 4, 0), 4);
    ASSERT_EQ(PlatformSocket_WaitReadable(accepted, 2000), 1);
    EXPECT_EQ(PlatformSocket_BytesAvailable(accepted), 4);
    EXPECT_EQ(PlatformSocket_Receive(accepted, buffer, sizeof buffer, &error), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(PlatformSocket_Send(accepted, "pong", 4, &error), 4);
    ASSERT_EQ(recv(v4, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    // The peer's close is a read of 0; a write after it fails without SIGPIPE.
    close(v4);
    ASSERT_EQ(PlatformSocket_WaitReadable(accepted, 2000), 1);
    EXPECT_EQ(PlatformSocket_Receive(accepted, buffer, sizeof buffer, &error), 0);
    int64_t n = 0;
    for (int i = 0; i < 100 && n >= 0; ++i) {
        n = PlatformSocket_Send(accepted, "x", 1, &error);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    PlatformSocket_Close(accepted);
}

TEST(PlatformSocket, OptionsReadBackAsSet) {
    int32_t error = 0;
    const PlatformSocket s = PlatformSocket_Open(false, &error);
    ASSERT_NE(s, kNoSocket);
    auto intOption = [&](int level, int name) {
        int v = -1;
        socklen_t n = sizeof v;
        getsockopt(s, level, name, &v, &n);
        return v;
    };
    EXPECT_EQ(PlatformSocket_SetV6Only(s, false), 0);
    EXPECT_EQ(intOption(IPPROTO_IPV6, IPV6_V6ONLY), 0);
    EXPECT_EQ(PlatformSocket_SetReuseAddress(s, true), 0);
    EXPECT_EQ(intOption(SOL_SOCKET, SO_REUSEADDR), 1);

    EXPECT_EQ(PlatformSocket_SetLinger(s, true, 0), 0);
    linger l{};
    socklen_t n = sizeof l;
    getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &n);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    EXPECT_EQ(PlatformSocket_SetLinger(s, false, 0), 0);
    getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &n);
    EXPECT_EQ(l.l_onoff, 0);

    // Milliseconds become the system's seconds and microseconds (which it
    // keeps in its own ticks, a few milliseconds long).
    EXPECT_EQ(PlatformSocket_SetReceiveTimeout(s, 1250), 0);
    EXPECT_EQ(PlatformSocket_SetSendTimeout(s, 120), 0);
    timeval t{};
    n = sizeof t;
    getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, &n);
    EXPECT_NEAR(t.tv_sec * 1000 + t.tv_usec / 1000, 1250, 10);
    getsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, &n);
    EXPECT_NEAR(t.tv_sec * 1000 + t.tv_usec / 1000, 120, 10);
    PlatformSocket_Close(s);

    // Broadcast is a datagram option; a stream socket's refusal is its errno.
    const PlatformSocket d = PlatformSocket_Open(true, &error);
    EXPECT_EQ(PlatformSocket_SetBroadcast(d, true), 0);
    EXPECT_NE(PlatformSocket_SetNoDelay(d, true), 0);
    PlatformSocket_Close(d);
}

TEST(PlatformSocket, ConnectionsRefusedPendingAndMade) {
    uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port;
    }
    int32_t started = 0;
    PlatformSocket s = ConnectTo("127.0.0.1", closedPort, &started);
    int32_t pending = 0;
    if (started == EINPROGRESS) {
        EXPECT_EQ(PlatformSocket_WaitConnected(s, 2000, &pending), -1);
        EXPECT_EQ(pending, ECONNREFUSED);
    } else {
        EXPECT_EQ(started, ECONNREFUSED);
    }
    PlatformSocket_Close(s);

    // A listener whose queue is full lets the next connection wait: nothing
    // happens within the time.
    Listener full(0);
    std::vector<PlatformSocket> queued;
    int32_t waiting = 0;
    for (int i = 0; i < 8; ++i) {
        s = ConnectTo("127.0.0.1", full.port, &started);
        if (PlatformSocket_WaitConnected(s, 200, &pending) == 0) {
            ++waiting;
            queued.push_back(s);
            break;
        }
        queued.push_back(s);
    }
    EXPECT_EQ(waiting, 1);
    for (PlatformSocket q : queued) PlatformSocket_Close(q);

    Listener open;
    s = ConnectTo("::1", open.port, &started);
    EXPECT_TRUE(started == 0 || started == EINPROGRESS) << started;
    EXPECT_EQ(PlatformSocket_WaitConnected(s, 2000, &pending), 1);
    PlatformSocket_Close(s);
}

TEST(PlatformSocket, ErrorTextsNameTheirErrno) {
    const struct {
        int32_t error;
        const char* text;
    } cases[] = {
        {EINTR, "Error (EINTR): interrupted system call\n"},
        {EWOULDBLOCK, "Error (EAGAIN): operation would block\n"},
        {EMSGSIZE, "Error (EMSGSIZE): message too long\n"},
        {ENOPROTOOPT, "Error (ENOPROTOOPT): bad protocol option / protocol not available\n"},
        {EPROTONOSUPPORT, "Error (EPROTONOSUPPORT): protocol not supported\n"},
        {ETIMEDOUT, "Error (ETIMEDOUT): Connection timed out.\n"},
        {ECONNREFUSED, "Error (ECONNREFUSED): Connection refused.\n"},
    };
    for (const auto& c : cases) EXPECT_STREQ(PlatformSocket_ErrorText(c.error), c.text) << c.error;
    for (int32_t e : {0, ENOENT, EPIPE, -1}) EXPECT_EQ(PlatformSocket_ErrorText(e), nullptr) << e;
}

TEST(PlatformSocket, PollSeesDescriptorsAbove1023) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1600) {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(1600, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    Listener listener;
    const int high = fcntl(listener.socket, F_DUPFD_CLOEXEC, 1500);
    if (high < 0) GTEST_SKIP() << "no descriptor above 1500 here";
    int32_t started = 0;
    const PlatformSocket client = ConnectTo("127.0.0.1", listener.port, &started);
    PlatformPollEntry entries[2] = {{high, kPollRead, 0}, {client, kPollWrite, 0}};
    ASSERT_EQ(PlatformSocket_Poll(entries, 2, 2000), 2);
    EXPECT_EQ(entries[0].ready, kPollRead);
    EXPECT_EQ(entries[1].ready, kPollWrite);
    PlatformAddress peer;
    int32_t error = 0;
    const PlatformSocket accepted = PlatformSocket_Accept(high, &peer, &error);
    EXPECT_NE(accepted, kNoSocket);
    // Nothing is ready within no time at all.
    entries[0] = {high, kPollRead, 0};
    EXPECT_EQ(PlatformSocket_Poll(entries, 1, 0), 0);
    EXPECT_EQ(entries[0].ready, 0);
    PlatformSocket_Close(accepted);
    PlatformSocket_Close(client);
    close(high);
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(PlatformSocket, WithoutIPv6SocketsAreIPv4OnesThatTakeMappedAddresses) {
    PlatformSocket_SetIPv4Only(true);
    Listener listener;
    int32_t started = 0;
    const PlatformSocket client = ConnectTo("localhost", listener.port, &started);
    int32_t pending = 0;
    EXPECT_EQ(PlatformSocket_WaitConnected(client, 2000, &pending), 1) << pending;
    PlatformAddress peer;
    int32_t error = 0;
    const PlatformSocket accepted = PlatformSocket_Accept(listener.socket, &peer, &error);
    ASSERT_NE(accepted, kNoSocket) << error;
    EXPECT_EQ(Text(peer), "127.0.0.1");
    EXPECT_NE(PlatformSocket_SetV6Only(client, true), 0) << "an IPv4 socket cannot take IPv6 only";

    const PlatformSocket a = PlatformSocket_Open(true, &error);
    const PlatformSocket b = PlatformSocket_Open(true, &error);
    ASSERT_EQ(PlatformSocket_Bind(b, 0), 0);
    PlatformAddress to;
    PlatformSocket_LocalAddress(b, &to);
    to = PlatformAddress_IPv4(0x7F000001, to.port);
    EXPECT_EQ(PlatformSocket_SendTo(a, "dgram", 5, to, &error), 5) << error;
    char got[8];
    PlatformAddress from;
    ASSERT_EQ(PlatformSocket_WaitReadable(b, 2000), 1);
    EXPECT_EQ(PlatformSocket_ReceiveFrom(b, got, sizeof got, &from, &error), 5);
    EXPECT_EQ(Text(from), "127.0.0.1");
    for (PlatformSocket s : {client, accepted, a, b}) PlatformSocket_Close(s);
    PlatformSocket_SetIPv4Only(false);
}

TEST(PlatformSocket, TheInterfaceWatchListensAndReportsNothingUnasked) {
    ASSERT_TRUE(PlatformSocket_WatchInterfaces());
    EXPECT_TRUE(PlatformSocket_WatchInterfaces());
    PlatformSocket_InterfacesChanged();
    EXPECT_FALSE(PlatformSocket_InterfacesChanged());
    PlatformSocket_StopWatchingInterfaces();
    EXPECT_FALSE(PlatformSocket_InterfacesChanged());
    // Every interface listed holds a link-local address; loopback has none.
    for (uint32_t index : PlatformSocket_LinkLocalInterfaces()) EXPECT_NE(index, 0u);
}

}  // namespace
