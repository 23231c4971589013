// Reliable UDP between sockets of the table and raw peers on loopback, on
// the injected clock: the packet on the wire (zlib's CRC-32 as the oracle),
// acknowledgements about a second later, duplicates and damaged or short
// datagrams dropped, resends every 3 s that end, a full ring acknowledged,
// and the peer list held to its size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <string>

#include "net/net_fixture.h"
#include "runner/net/sockets/reliable_udp.h"
#include "runner/net/sockets/zz_socket.h"
#include "support/fake_clock.h"

namespace {

uint32_t Read32(const std::string& s, size_t at) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
std::string Word(uint32_t v) {
    std::string s(4, '\0');
    for (int b = 0; b < 4; ++b) s[size_t(b)] = char(v >> (8 * b));
    return s;
}
// The runner's CRC is zlib's without the final inversion.
uint32_t Crc(const std::string& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))) ^ 0xFFFFFFFFu;
}
std::string Packet(uint32_t type, uint32_t sequence, const std::string& payload) {
    const std::string body = Word(type) + Word(sequence) + payload;
    return Word(Crc(body)) + body;
}

class ReliableUdp : public NetTest {
protected:
    void SetUp() override {
        clock_ = std::make_unique<CFakeClock>(0);
        NetTest::SetUp();
    }
    void TearDown() override {
        NetTest::TearDown();
        clock_.reset();
    }
    // A bound UDP socket with reliable UDP on, and its port.
    int32_t Reliable(int* port) {
        const int32_t s = int32_t(CallReal("network_create_socket_ext", {Real(1), Real(0)}));
        EXPECT_GE(s, 0);
        CallReal("network_set_config", {Real(2), Real(s)});
        PlatformAddress local;
        EXPECT_TRUE(PlatformSocket_LocalAddress(g_SocketTable[s].socket->system, &local));
        *port = local.port;
        return s;
    }
    double Send(int32_t s, int port, const std::string& bytes) {
        return CallReal("network_send_udp", {Real(s), Str("127.0.0.1"), Real(port), BufferOf(bytes), Real(double(bytes.size()))});
    }
    std::vector<std::string> Data() {
        std::vector<std::string> out;
        for (const NetEvent& e : events())
            if (e.Number("type") == 3) out.push_back(e.bytes);
        return out;
    }
    std::unique_ptr<CFakeClock> clock_;
};

TEST_F(ReliableUdp, APacketOnTheWireAndItsAcknowledgementAboutASecondLater) {
    RawPeer peer = RawPeer::Udp();
    int port = 0;
    const int32_t s = Reliable(&port);
    EXPECT_EQ(Send(s, peer.Port(), std::string(100, 'r')), 100);
    int from = 0;
    const std::string wire = peer.ReadDatagram(&from);
    ASSERT_EQ(wire.size(), 112u);
    EXPECT_EQ(wire.substr(4, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(Read32(wire, 0), Crc(wire.substr(4)));
    EXPECT_EQ(wire.substr(12), std::string(100, 'r'));
    EXPECT_EQ(from, port);

    // Three packets to a receiver: delivered, then one acknowledgement that
    // lists all three, and the sender forgets them.
    int receiverPort = 0;
    const int32_t receiver = Reliable(&receiverPort);
    ReliableUDP_Reset();
    for (const char* m : {"one", "two", "three"}) Send(s, receiverPort, m);
    EXPECT_EQ(ReliableUDP_PendingCount(), 3);
    ASSERT_TRUE(TickUntil([&] { return Data().size() == 3; }));
    EXPECT_EQ(Data(), (std::vector<std::string>{"one", "two", "three"}));
    for (const NetEvent& e : events()) EXPECT_EQ(e.Number("id"), receiver);
    TickFor(20);
    EXPECT_EQ(ReliableUDP_PendingCount(), 3) << "no acknowledgement within the second";
    clock_->Advance(1'000'001);
    ASSERT_TRUE(TickUntil([] { return ReliableUDP_PendingCount() == 1; }));
    EXPECT_EQ(Data().size(), 3u) << "an acknowledgement is no message";
}

TEST_F(ReliableUdp, DuplicatesAndDamagedOrShortDatagramsAreDropped) {
    int port = 0;
    Reliable(&port);
    RawPeer peer = RawPeer::Udp();
    const std::string p = Packet(1, 7, "payload");
    std::string damaged = p;
    damaged[14] ^= 0x20;
    const struct {
        std::string datagram;
        std::string printed;
    } cases[] = {
        {p, ""},
        {p, "Already received packet 7 from 127.0.0.1:" + std::to_string(peer.Port())},
        {damaged, "RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(peer.Port()) + " does not match, discarding!"},
        {std::string("short"), "RELY: malformed packet from 127.0.0.1:" + std::to_string(peer.Port()) + " (too short)."},
        {Packet(9, 8, "x"), "RELY: malformed packet from 127.0.0.1:" + std::to_string(peer.Port()) + " (unknown type)."},
        {Packet(0x301, 9, "low byte only"), ""},
        {Packet(0, 0, "unsequenced"), ""},
    };
    for (const auto& c : cases) {
        peer.SendTo(port, c.datagram);
        if (!c.printed.empty()) {
            EXPECT_TRUE(TickUntil([&] { return Printed(c.printed); })) << c.printed << "\n" << PrintedAll();
        } else {
            TickFor(30);
        }
    }
    // The type-0 packet's payload starts at offset 8: its "sequence" word is payload.
    EXPECT_EQ(Data(), (std::vector<std::string>{"payload", "low byte only", std::string(4, '\0') + "unsequenced"}));
}

TEST_F(ReliableUdp, AnUnansweredPacketIsResentEvery3sAndThenGivenUp) {
    RawPeer silent = RawPeer::Udp();
    int port = 0;
    const int32_t s = Reliable(&port);
    Send(s, silent.Port(), "anyone?");
    const std::string first = silent.ReadDatagram();
    clock_->Advance(2'900'000);
    TickFor(20);
    EXPECT_EQ(silent.ReadDatagram(nullptr, 0), "") << "not before 3 s";
    for (int resend = 1; resend <= kReliableMaxResends; ++resend) {
        clock_->Advance(3'000'001);
        TickUntil([] { return true; });
        EXPECT_EQ(silent.ReadDatagram(), first) << resend;
    }
    clock_->Advance(3'000'001);
    TickUntil([] { return true; });
    EXPECT_EQ(ReliableUDP_PendingCount(), 0);
    EXPECT_TRUE(Printed("RELY: no acknowledgement of packet 1 to 127.0.0.1:" + std::to_string(silent.Port()) + " after 20 resends"));

    // Its socket destroyed, a packet's next resend fails and it goes.
    Send(s, silent.Port(), "again");
    Call("network_destroy", {Real(s)});
    clock_->Advance(3'000'001);
    TickUntil([] { return true; });
    EXPECT_EQ(ReliableUDP_PendingCount(), 0);
}

TEST_F(ReliableUdp, AFullRingIsAcknowledgedBeforeItWraps) {
    int port = 0;
    Reliable(&port);
    RawPeer sender = RawPeer::Udp();
    std::set<uint32_t> sent;
    for (uint32_t n = 1; n <= 600; ++n) {
        sender.SendTo(port, Packet(1, n, "m"));
        sent.insert(n);
        if (n % 50 == 0) TickUntil([&] { return Data().size() == n; });
    }
    ASSERT_TRUE(TickUntil([&] { return Data().size() == 600; }));
    clock_->Advance(1'000'001);
    TickUntil([] { return true; });
    std::set<uint32_t> acknowledged;
    for (std::string ack = sender.ReadDatagram(); !ack.empty(); ack = sender.ReadDatagram(nullptr, 50)) {
        ASSERT_EQ(Read32(ack, 4), 2u);
        for (size_t at = 12; at + 4 <= ack.size(); at += 4) acknowledged.insert(Read32(ack, at));
    }
    EXPECT_EQ(acknowledged, sent);
}

TEST_F(ReliableUdp, ThePeerListIsHeldToItsSize) {
    for (int32_t p = 1; p <= kReliableMaxPeers + 50; ++p) ReliableUDP_RecordReceived(0, "192.0.2.1", p, 1);
    EXPECT_EQ(ReliableUDP_PeerCount(), kReliableMaxPeers);
    // The newest are kept: their numbers are still known.
    EXPECT_FALSE(ReliableUDP_RecordReceived(0, "192.0.2.1", kReliableMaxPeers + 50, 1));
}

}  // namespace
