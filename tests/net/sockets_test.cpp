// The network builtins on loopback: the table (full, ids reused lowest
// first, servers taking their clients with them), the errors of each
// builtin, connects refused, timed out, synchronous and asynchronous (one
// type 4 event each), framed and raw exchanges with the servers of each
// kind (greeting, login, confirmation, refusal over the limit, connect and
// disconnect events and their maps), large messages, the WebSocket server's
// upgrade, and the graceful close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "net/net_fixture.h"
#include "runner/data/command_line.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"
#include "support/fake_clock.h"

namespace {

std::string Word(uint32_t v) {
    std::string s(4, '\0');
    for (int b = 0; b < 4; ++b) s[size_t(b)] = char(v >> (8 * b));
    return s;
}
std::string Text(const HeldValue& v) { return StringText(&v); }
std::string Greeting() { return std::string("KV:Studio-Connect") + '\0'; }
std::string Login() { return Word(kLoginWord1) + Word(kLoginWord2) + Word(16) + Word(0); }
std::string Confirmation() { return Word(kConfirmWord1) + Word(kConfirmWord2) + Word(12); }

class Sockets : public NetTest {
protected:
    int32_t Server(int type, int max, bool raw = false) {
        return int32_t(CallReal(raw ? "network_create_server_raw" : "network_create_server", {Real(type), Real(0), Real(max)}));
    }
    static int32_t PortOf(int32_t server) { return g_SocketTable[server].server->listening->port; }
    static int32_t ClientCount(int32_t server) { return g_SocketTable[server].server->clientCount; }
    int32_t Socket(int type = 0) { return int32_t(CallReal("network_create_socket", {Real(type)})); }
    std::vector<NetEvent> OfType(int64_t type) {
        std::vector<NetEvent> out;
        for (const NetEvent& e : events())
            if (e.Number("type") == type) out.push_back(e);
        return out;
    }
    // A raw client logged in to a non-raw server.
    RawPeer LoggedIn(int32_t server) {
        RawPeer c = RawPeer::Connect(PortOf(server));
        const size_t before = OfType(kNetworkConnect).size();
        EXPECT_EQ(Receive(c, 18), Greeting());
        c.Send(Login());
        EXPECT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() > before; }));
        EXPECT_EQ(c.Read(12), Confirmation());
        return c;
    }
};

TEST_F(Sockets, TheTableFillsAndFreedIdsAreTakenLowestFirst) {
    for (int i = 0; i < kSocketTableSize; ++i) ASSERT_EQ(Socket(), i);
    EXPECT_EQ(Socket(), -1);
    EXPECT_EQ(raised(), std::vector<std::string>{"Cannot allocate any more sockets"});
    EXPECT_EQ(Server(0, 4), -1);
    EXPECT_EQ(raised().back(), "Cannot allocate anymore sockets");
    Call("network_destroy", {Real(900)});
    Call("network_destroy", {Real(5)});
    EXPECT_EQ(Socket(), 5);
    EXPECT_EQ(Socket(), 900);
    // Ids outside the table change nothing.
    Call("network_destroy", {Real(1024)});
    Call("network_destroy", {Real(-1)});
    EXPECT_TRUE(Printed("FreeSocket: Specified socket 1024 invalid\n"));
    EXPECT_TRUE(Printed("FreeSocket: Specified socket -1 invalid\n"));
}

TEST_F(Sockets, TheErrorsOfTheBuiltins) {
    const int32_t server = Server(0, 2);
    const int32_t tcp = Socket(0);
    const int32_t udp = Socket(1);
    RValue buffer = BufferOf("data");
    const struct Case {
        const char* builtin;
        std::vector<RValue> args;
        double result;
        const char* raised;   // or null
        const char* printed;  // or null
    } cases[] = {
        {"network_create_socket", {Real(2)}, -1, "Error: Bluetooth not yet implemented", nullptr},
        {"network_create_server", {Real(0), Real(0), Real(1015)}, -1,
         "Maximum number of clients for server must be less than 1014 on this platform", nullptr},
        {"network_create_server", {Real(0), Real(0), Real(0)}, -1, "Maximum number of clients for server cannot be less than 1",
         nullptr},
        {"network_create_server", {Real(2), Real(0), Real(4)}, -1, "Error: Bluetooth not yet implemented", nullptr},
        {"network_create_server", {Real(7), Real(0), Real(4)}, -1, "Error: WSS not yet implemented", nullptr},
        {"network_connect", {Real(tcp), Str("127.0.0.1")}, 0, "Illegal argument count", nullptr},
        {"network_connect", {Real(-1), Str("127.0.0.1"), Real(1)}, 0, "Illegal socket index", nullptr},
        {"network_connect", {Real(1024), Str("127.0.0.1"), Real(1)}, 0, "Illegal socket index", nullptr},
        {"network_connect", {Real(server), Str("127.0.0.1"), Real(1)}, 0, "Illegal socket index", nullptr},
        {"network_connect", {Real(600), Str("127.0.0.1"), Real(1)}, 0, "Illegal socket index", nullptr},
        {"network_connect_async", {Real(2000), Str("127.0.0.1"), Real(1)}, -1, "Illegal socket index", nullptr},
        {"network_connect_raw", {Real(server), Str("127.0.0.1"), Real(1)}, -1, "Illegal socket index", nullptr},
        {"network_connect_raw_async", {Real(-5), Str("127.0.0.1"), Real(1)}, -1, "Illegal socket index", nullptr},
        {"network_send_packet", {Real(server), buffer, Real(4)}, -1, nullptr,
         "network_send_packet() - can only be used on TCP sockets (not servers)\n"},
        {"network_send_packet", {Real(udp), buffer, Real(4)}, -1, nullptr,
         "network_send_packet() - can only be used on TCP sockets\n"},
        {"network_send_packet", {Real(1023), buffer, Real(4)}, -1, nullptr, nullptr},
        {"network_send_raw", {Real(tcp), buffer, Real(4), Real(3)}, -1,
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text", nullptr},
        {"network_send_raw", {Real(server), buffer, Real(4), Real(4)}, -1, "network_send_raw() - Invalid 'options' parameter",
         nullptr},
        {"network_send_raw", {Real(server), buffer, Real(4)}, -1, nullptr,
         "network_send_raw() - can only be used on TCP sockets (not servers)\n"},
        {"network_send_raw", {Real(udp), buffer, Real(4)}, -1, nullptr, "network_send_raw() - can only be used on TCP sockets\n"},
        {"network_send_raw", {Real(tcp), buffer, Real(4), Real(1)}, -1,
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket",
         "WARNING: network_send_raw() called on NON-RAW socket"},
        {"network_send_raw", {Real(tcp), buffer, Real(4), Real(2)}, -1,
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket", nullptr},
        {"network_send_broadcast", {Real(udp), Real(9), Real(-1), Real(4)}, -1, "Illegal Buffer ID", nullptr},
        {"network_send_broadcast", {Real(700), Real(9), buffer, Real(4)}, -1, nullptr,
         "network_send_broadcast - invalid socket ID specified (700)\n"},
        {"network_send_broadcast", {Real(tcp), Real(9), buffer, Real(4)}, -1, nullptr,
         "network_send_broadcast - can only send broadcast on UDP sockets\n"},
        {"network_send_udp", {Real(tcp), Str("127.0.0.1"), Real(9), buffer, Real(4)}, -1, nullptr,
         "network_send_udp() - can only send UDP on UDP sockets\n"},
        {"network_send_udp_raw", {Real(tcp), Str("127.0.0.1"), Real(9), buffer, Real(4)}, -1, nullptr,
         "network_send_udp_raw() - can only send UDP on UDP sockets\n"},
        {"network_send_udp", {Real(udp), Str("127.0.0.1"), Real(9), Real(-1), Real(4)}, -1, nullptr, nullptr},
        {"network_set_config", {Real(99)}, -1, "network_set_config : unknown parameter", nullptr},
        {"network_set_config", {Real(2), Real(server)}, 0, "unable to enable reliable UDP on a server it must be a socket",
         nullptr},
        {"network_set_config", {Real(3), Real(server)}, 0, "unable to disable reliable UDP on a server it must be a socket",
         nullptr},
        {"network_set_config", {Real(5), Real(server), Str("chat")}, 0,
         "unable to set WS Protocol on a server it must be a socket", nullptr},
        {"network_set_config", {Real(2), Real(1000)}, 0, nullptr, nullptr},
        {"network_set_timeout", {Real(1000), Real(5), Real(5)}, 0, nullptr, nullptr},
        {"network_set_timeout", {Real(tcp), Real(5), Real(5)}, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        raised().clear();
        ConsoleCapture capture;
        std::vector<RValue> args;
        for (const RValue& a : c.args) {
            RValue copy;
            RValue_Copy(&copy, &a);
            args.push_back(copy);
        }
        EXPECT_EQ(CallReal(c.builtin, args), c.result) << c.builtin;
        if (c.raised) {
            EXPECT_EQ(raised(), std::vector<std::string>{c.raised}) << c.builtin;
        } else {
            EXPECT_TRUE(raised().empty()) << c.builtin << ": " << (raised().empty() ? "" : raised()[0]);
        }
        if (c.printed) {
            EXPECT_TRUE(capture.contains(c.printed)) << c.builtin << "\n" << capture.all();
        }
    }
    // The table's own strings (the calls had copies).
    for (const Case& c : cases)
        for (const RValue& a : c.args) RValue_Release(const_cast<RValue*>(&a));
    RValue_Release(&buffer);
    // The live-wallpaper mode refuses every one of them by name.
    g_RunSettings.wallpaper = true;
    for (const char* name : {"network_create_socket", "network_create_socket_ext", "network_create_server",
                             "network_create_server_raw", "network_connect", "network_connect_raw",
                             "network_connect_async", "network_connect_raw_async", "network_send_packet",
                             "network_send_raw", "network_send_broadcast", "network_send_udp", "network_send_udp_raw",
                             "network_resolve", "network_destroy", "network_set_timeout", "network_set_config"}) {
        raised().clear();
        Call(name, {Real(0), Real(0), Real(0), Real(0), Real(0)});
        EXPECT_EQ(raised(), std::vector<std::string>{std::string("Error :: ") + name + " invalid in a Live Wallpaper\n"});
    }
    g_RunSettings.wallpaper = false;
}

TEST_F(Sockets, ResolveAnswersTheAddressText) {
    EXPECT_EQ(Text(Call("network_resolve", {Str("localhost")})), "127.0.0.1");
    EXPECT_EQ(Text(Call("network_resolve", {Str("::1")})), "::1");
    EXPECT_EQ(Text(Call("network_resolve", {Str("")})), "");
}

TEST_F(Sockets, AConnectToAClosedPortFailsWithTheRefusal) {
    int port = 0;
    {
        RawPeer gone = RawPeer::Listen();
        port = gone.Port();
    }
    const int32_t s = Socket();
    EXPECT_EQ(CallReal("network_connect", {Real(s), Str("127.0.0.1"), Real(port)}), -1);
    EXPECT_TRUE(Printed("Socket(" + std::to_string(s) + "): Connection to 127.0.0.1 failed (" + std::to_string(ECONNREFUSED) +
                        ")\n"))
        << PrintedAll();
    EXPECT_TRUE(Printed("Socket ConnectWrap failed error:-1\n"));
    // The socket stays and may connect again; asynchronously the refusal is
    // one type 4 event with succeeded 0.
    EXPECT_EQ(CallReal("network_connect_raw_async", {Real(s), Str("127.0.0.1"), Real(port)}), s);
    ASSERT_TRUE(TickUntilEvents(1));
    TickFor(20);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].Number("type"), 4);
    EXPECT_EQ(events()[0].Number("succeeded"), 0);
    EXPECT_EQ(events()[0].Number("socket"), s);
}

TEST_F(Sockets, ASynchronousConnectTimesOutOnTheRunnersClock) {
    // A listener whose queue is full: the next connection waits for ever.
    RawPeer full = RawPeer::Listen(0);
    std::vector<RawPeer> queued;
    queued.push_back(RawPeer::Connect(full.Port()));
    CFakeClock clock(50 * 1000);
    CallReal("network_set_config", {Real(0), Real(500)});
    const int32_t s = Socket();
    EXPECT_EQ(CallReal("network_connect_raw", {Real(s), Str("127.0.0.1"), Real(full.Port())}), -1);
    EXPECT_TRUE(Printed("Socket(" + std::to_string(s) + "): Connection to 127.0.0.1 failed (timeout)\n")) << PrintedAll();
}

TEST_F(Sockets, AnAsynchronousConnectPostsExactlyOneEvent) {
    // Raw: at once when connected. Non-raw: after the handshake.
    RawPeer listener = RawPeer::Listen();
    const int32_t raw = Socket();
    EXPECT_EQ(CallReal("network_connect_raw_async", {Real(raw), Str("127.0.0.1"), Real(listener.Port())}), raw);
    ASSERT_TRUE(TickUntilEvents(1));
    TickFor(20);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].Number("succeeded"), 1);
    EXPECT_EQ(events()[0].Number("id"), raw);
    EXPECT_EQ(events()[0].map.at("ip"), "[::ffff:127.0.0.1]:" + std::to_string(listener.Port()));

    events().clear();
    const int32_t server = Server(0, 4);
    const int32_t s = Socket();
    EXPECT_EQ(CallReal("network_connect_async", {Real(s), Str("127.0.0.1"), Real(PortOf(server))}), s);
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkNonBlockingConnect).size() == 1; }));
    TickFor(20);
    EXPECT_EQ(OfType(kNetworkNonBlockingConnect).size(), 1u);
    EXPECT_EQ(OfType(kNetworkNonBlockingConnect)[0].Number("succeeded"), 1);
    // The server saw the login first.
    ASSERT_EQ(OfType(kNetworkConnect).size(), 1u);
    EXPECT_EQ(OfType(kNetworkConnect)[0].Number("id"), server);
}

TEST_F(Sockets, AGameTalksToItsOwnServer) {
    const int32_t server = Server(0, 4);
    const int32_t s = Socket();
    // Synchronous: the connect serves the server itself while it waits.
    ASSERT_EQ(CallReal("network_connect", {Real(s), Str("localhost"), Real(PortOf(server))}), 0) << PrintedAll();
    EXPECT_TRUE(Printed("Socket(" + std::to_string(s) + "): Synchronous connection completed\n"));
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() == 1; }));
    const NetEvent connect = OfType(kNetworkConnect)[0];
    EXPECT_EQ(connect.Number("id"), server);
    EXPECT_EQ(connect.Number("port"), PortOf(server));
    EXPECT_EQ(connect.map.at("ip"), "127.0.0.1");
    const int64_t client = connect.Number("socket");
    EXPECT_NE(client, s);
    EXPECT_EQ(g_SocketTable[client].owner, g_SocketTable[server].server);

    // 70 000 bytes sent at once: one message, in one tick (its client's
    // 4096-byte buffer grows), in the event's buffer.
    const std::string big(70000, 'k');
    EXPECT_EQ(CallReal("network_send_packet", {Real(s), BufferOf(big), Real(70000)}), 70012);
    events().clear();
    zzSocket* accepted = g_SocketTable[client].socket;
    for (int i = 0; i < 2000 && accepted->BytesAvailable() < 70012; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Network_Tick();
    HandleHttpEvents();
    ASSERT_EQ(events().size(), 1u);
    const NetEvent& data = events()[0];
    EXPECT_EQ(data.Number("type"), 3);
    EXPECT_EQ(data.Number("id"), client);
    EXPECT_EQ(data.Number("server"), server);
    EXPECT_EQ(data.Number("size"), 70000);
    EXPECT_TRUE(data.bytes == big);
    EXPECT_FALSE(data.Has("message_type"));

    // And back: the answer reaches the client socket, without "server".
    events().clear();
    EXPECT_EQ(CallReal("network_send_packet", {Real(double(client)), BufferOf("answer"), Real(6)}), 18);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events()[0].Number("id"), s);
    EXPECT_EQ(events()[0].bytes, "answer");
    EXPECT_FALSE(events()[0].Has("server"));

    // The client's leaving is one disconnect event with the connect's map.
    events().clear();
    Call("network_destroy", {Real(s)});
    ASSERT_TRUE(TickUntilEvents(1));
    TickFor(20);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].Number("type"), 2);
    EXPECT_EQ(events()[0].Number("socket"), client);
    EXPECT_EQ(events()[0].Number("other_port"), connect.Number("other_port"));
    EXPECT_FALSE(g_SocketTable[client].used);
    EXPECT_EQ(ClientCount(server), 0);
}

TEST_F(Sockets, AServerGreetsChecksTheLoginAndRefusesOverItsLimit) {
    const int32_t server = Server(0, 2);
    RawPeer wrong = RawPeer::Connect(PortOf(server));
    EXPECT_EQ(Receive(wrong, 18), Greeting());
    EXPECT_EQ(wrong.Read(1, 50), "") << "exactly the greeting";
    wrong.Send(Word(1) + Word(2) + Word(16) + Word(0));
    ASSERT_TRUE(TickUntil([&] { return Printed("ERROR: login failed\n"); }));
    EXPECT_TRUE(wrong.Closed());
    EXPECT_TRUE(OfType(kNetworkConnect).empty());
    EXPECT_EQ(ClientCount(server), 0);

    RawPeer one = LoggedIn(server);
    RawPeer two = LoggedIn(server);
    EXPECT_EQ(ClientCount(server), 2);
    RawPeer third = RawPeer::Connect(PortOf(server));
    EXPECT_EQ(Receive(third, 6), "KV:BYE");
    EXPECT_TRUE(third.Closed());
    EXPECT_TRUE(Printed("Client Refused: 127.0.0.1\n"));
    EXPECT_EQ(ClientCount(server), 2);

    // One leaves, and a new client is taken.
    events().clear();
    one.Close();
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkDisconnect).size() == 1; }));
    EXPECT_EQ(ClientCount(server), 1);
    RawPeer fourth = LoggedIn(server);
    EXPECT_EQ(ClientCount(server), 2);

    // A client that leaves before its login goes without an event.
    const int32_t onlyOne = Server(0, 4);
    events().clear();
    RawPeer early = RawPeer::Connect(PortOf(onlyOne));
    TickFor(30);
    early.Close();
    TickFor(50);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(ClientCount(onlyOne), 0);

    // Destroying the server frees its clients' entries too.
    std::vector<int32_t> clients;
    for (int32_t i = 0; i < kSocketTableSize; ++i)
        if (g_SocketTable[i].used && g_SocketTable[i].owner == g_SocketTable[server].server) clients.push_back(i);
    EXPECT_EQ(clients.size(), 2u);
    Call("network_destroy", {Real(server)});
    for (int32_t c : clients) EXPECT_FALSE(g_SocketTable[c].used) << c;
    EXPECT_TRUE(two.Closed());
}

TEST_F(Sockets, ARawServerReportsAtAcceptAndDeliversBytesAsTheyCome) {
    const int32_t server = Server(0, 4, true);
    RawPeer c = RawPeer::Connect(PortOf(server));
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() == 1; }));
    const int64_t client = OfType(kNetworkConnect)[0].Number("socket");
    c.Send("12345");
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 1; }));
    c.Send("1234567");
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 2; }));
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "12345");
    EXPECT_EQ(OfType(kNetworkData)[1].bytes, "1234567");
    EXPECT_EQ(OfType(kNetworkData)[1].Number("id"), client);
    // network_send_raw writes the bytes as they are.
    EXPECT_EQ(CallReal("network_send_raw", {Real(double(client)), BufferOf("plain"), Real(5)}), 5);
    EXPECT_EQ(c.Read(5), "plain");
    // A size past the buffer's end sends the buffer, nothing beyond it.
    EXPECT_EQ(CallReal("network_send_raw", {Real(double(client)), BufferOf("abc"), Real(4096)}), 3);
    EXPECT_EQ(c.Read(3), "abc");
}

TEST_F(Sockets, ADatagramServerDeliversFramedDatagramsWithoutTheirHeader) {
    const int32_t server = Server(1, 4);
    RawPeer peer = RawPeer::Udp();
    peer.SendTo(PortOf(server), Framed("framed"));
    peer.SendTo(PortOf(server), "plain datagram");
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events()[0].bytes, "framed");
    EXPECT_EQ(events()[0].Number("id"), server);
    EXPECT_EQ(events()[0].map.at("ip"), "127.0.0.1");
    EXPECT_EQ(events()[0].Number("port"), peer.Port());
    EXPECT_EQ(events()[1].bytes, "plain datagram");

    // A UDP socket's sends, framed and not, and what it receives.
    const int32_t udp = Socket(1);
    EXPECT_EQ(CallReal("network_send_udp", {Real(udp), Str("127.0.0.1"), Real(peer.Port()), BufferOf("hi"), Real(2)}), 14);
    int from = 0;
    EXPECT_EQ(peer.ReadDatagram(&from), Framed("hi"));
    EXPECT_EQ(CallReal("network_send_udp_raw", {Real(udp), Str("127.0.0.1"), Real(peer.Port()), BufferOf("hi"), Real(2)}),
              2);
    EXPECT_EQ(peer.ReadDatagram(), "hi");
    events().clear();
    peer.SendTo(from, Framed("back"));
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events()[0].Number("id"), udp);
    EXPECT_EQ(events()[0].bytes, "back");
    EXPECT_EQ(events()[0].Number("port"), peer.Port());
}

TEST_F(Sockets, ClosesAreGracefulUnlessMadeAbortive) {
    for (const bool abortive : {false, true}) {
        RawPeer listener = RawPeer::Listen();
        const int32_t s = Socket();
        ASSERT_EQ(CallReal("network_connect_raw", {Real(s), Str("127.0.0.1"), Real(listener.Port())}), 0);
        RawPeer peer = listener.Accept();
        if (abortive) {
            EXPECT_EQ(CallReal("network_set_config", {Real(4), Real(s)}), 0);
        }
        EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf("last words"), Real(10)}), 10);
        Call("network_destroy", {Real(s)});
        bool reset = false;
        const std::string got = peer.Read(10, 500);
        EXPECT_TRUE(peer.Closed(2000, &reset));
        EXPECT_EQ(reset, abortive) << (abortive ? "abortive" : "graceful");
        if (!abortive) {
            EXPECT_EQ(got, "last words");
        }
    }
}

TEST_F(Sockets, TheWebSocketServerUpgradesARequestAndDropsOneItCannotRead) {
    const int32_t server = Server(6, 8, true);
    const struct Case {
        const char* what;
        std::string request;
        const char* reason;  // null: upgraded
    } cases[] = {
        {"the standard's example",
         "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         nullptr},
        {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"not websocket", "GET / HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a\r\n\r\n",
         "'Upgrade' is not 'websocket'"},
        {"no upgrade in connection", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n\r\n",
         "'Connection' does not contain 'Upgrade'"},
        {"lines ending at their colon", "GET / HTTP/1.1\r\nSec-WebSocket-Key:\r\nConnection:\nUpgrade:", 
         "'Connection' does not contain 'Upgrade'"},
        {"no connection", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a\r\n\r\n", "'Connection' was not sent"},
        {"not a request", "PUT", "first packet isn't a HTTP request"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        events().clear();
        RawPeer peer = RawPeer::Connect(PortOf(server));
        peer.Send(c.request);
        if (c.reason) {
            ASSERT_TRUE(TickUntil([&] { return capture.contains("WS handshake failed"); })) << c.what;
            EXPECT_TRUE(capture.contains(std::string("WS handshake failed (") + c.reason + ").")) << c.what << capture.all();
            EXPECT_TRUE(peer.Closed()) << c.what;
            // Nothing but the leaving of the case before.
            for (const NetEvent& e : events()) EXPECT_EQ(e.Number("type"), kNetworkDisconnect) << c.what;
        } else {
            ASSERT_TRUE(TickUntilEvents(1)) << c.what;
            EXPECT_EQ(events()[0].Number("type"), 1);
            const std::string expected = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
            EXPECT_EQ(peer.Read(expected.size()), expected);
            // A browser's text message in three fragments, masked, after a
            // ping: one data event of type text, and a pong with the payload.
            const std::string mask = "\x11\x22\x33\x44";
            auto frame = [&](int op, bool fin, const std::string& payload) {
                std::string f{char((fin ? 0x80 : 0) | op), char(0x80 | payload.size())};
                f += mask;
                for (size_t i = 0; i < payload.size(); ++i) f.push_back(char(payload[i] ^ mask[i & 3]));
                return f;
            };
            peer.Send(frame(9, true, "hb") + frame(1, false, "one ") + frame(0, false, "two ") + frame(0, true, "three"));
            ASSERT_TRUE(TickUntilEvents(2));
            EXPECT_EQ(events()[1].bytes, "one two three");
            EXPECT_EQ(events()[1].Number("message_type"), 2);
            EXPECT_EQ(peer.Read(4), std::string("\x8A\x02hb", 4));
            // The server's own messages go out as single unmasked frames.
            const int64_t client = events()[0].Number("socket");
            EXPECT_EQ(CallReal("network_send_raw", {Real(double(client)), BufferOf("pong!"), Real(5), Real(2)}), 5);
            EXPECT_EQ(peer.Read(7), std::string("\x81\x05pong!", 7));
        }
    }
}

}  // namespace

namespace {

TEST_F(Sockets, AClientWhoseGreetingCannotBeSentGivesItsEntryAndPlaceBack) {
    const int32_t server = Server(0, 1);
    // Connected and reset before the server accepts: its greeting fails.
    {
        RawPeer gone = RawPeer::Connect(PortOf(server));
        linger abortive{1, 0};
        setsockopt(gone.Fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ASSERT_TRUE(TickUntil([&] { return Printed("send error\n"); })) << PrintedAll();
    EXPECT_EQ(ClientCount(server), 0);
    for (int32_t i = 0; i < kSocketTableSize; ++i) EXPECT_FALSE(g_SocketTable[i].used && g_SocketTable[i].owner) << i;
    // Its place is free: the one client the server takes is taken.
    RawPeer next = LoggedIn(server);
    EXPECT_EQ(ClientCount(server), 1);
}

TEST_F(Sockets, AWriteThePeerCannotTakeYetIsSentWholeLater) {
    RawPeer listener = RawPeer::Listen();
    const int32_t s = Socket();
    ASSERT_EQ(CallReal("network_connect_raw_async", {Real(s), Str("127.0.0.1"), Real(listener.Port())}), s);
    RawPeer peer = listener.Accept();
    ASSERT_TRUE(TickUntilEvents(1));
    // Far more than the system's buffers hold while nobody reads.
    std::string big(32 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
    EXPECT_EQ(CallReal("network_send_raw", {Real(s), BufferOf(big), Real(double(big.size()))}), double(big.size()));
    EXPECT_FALSE(g_SocketTable[s].socket->outgoing.empty()) << "the system took it all: the test shows nothing";
    std::string got;
    TickUntil([&] {
        got += peer.Read(big.size() - got.size(), 1);
        return got.size() == big.size();
    }, 10000);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "the bytes came in order, none lost";
}

TEST_F(Sockets, AServerOnADescriptorAbove1023StillAcceptsAndReads) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur, 1600), limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &raised);
    const int32_t server = Server(0, 4, true);
    zzSocket* listening = g_SocketTable[server].server->listening;
    const int high = fcntl(listening->system, F_DUPFD_CLOEXEC, 1500);
    if (high < 0) GTEST_SKIP() << "no descriptor above 1500 here";
    close(listening->system);
    listening->system = high;
    RawPeer c = RawPeer::Connect(PortOf(server));
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkConnect).size() == 1; }));
    c.Send("past the old limit");
    ASSERT_TRUE(TickUntil([&] { return OfType(kNetworkData).size() == 1; }));
    EXPECT_EQ(OfType(kNetworkData)[0].bytes, "past the old limit");
    Call("network_destroy", {Real(server)});
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
