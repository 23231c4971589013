// Broadcast and the all-nodes multicast group need an interface that carries
// them, which loopback here does not: the test runs in a network namespace
// of its own (a child process, so nothing it sends can leave the machine)
// with a pair of virtual Ethernet interfaces, and skips itself where it may
// not make one. It checks that a broadcast reaches 255.255.255.255 and
// ff02::1 on the link-local interface, and that a new interface announced
// by the system is joined at the next tick.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "net/net_fixture.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

constexpr int kSkip = 77;

bool Shell(const char* command) { return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

// A pair of interfaces, the first with a link-local address and an IPv4
// address that broadcasts leave by.
bool MakePair(const std::string& a, const std::string& b, int n) {
    const std::string link = "ip link add " + a + " type veth peer name " + b;
    const std::string up = "ip link set " + a + " up && ip link set " + b + " up";
    const std::string six = "ip -6 addr add fe80::" + std::to_string(n) + "/64 dev " + a + " nodad";
    return Shell(link.c_str()) && Shell(up.c_str()) && Shell(six.c_str());
}

class Multicast : public NetTest {};

TEST_F(Multicast, ABroadcastReachesBothGroupsAndANewInterfaceIsJoined) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every failure says what it was and ends the child with 1.
        auto fail = [](const char* what) {
            std::fprintf(stderr, "multicast: %s\n", what);
            std::fflush(stderr);
            _exit(1);
        };
        if (unshare(CLONE_NEWNET) != 0) _exit(kSkip);
        // Link-local addresses must not wait for duplicate detection.
        Shell("sysctl -w net.ipv6.conf.default.accept_dad=0");
        if (!Shell("ip link set lo up") || !MakePair("kv0", "kv1", 1)) _exit(kSkip);
        if (!Shell("ip addr add 10.77.0.1/24 dev kv0") || !Shell("ip route add 255.255.255.255 dev kv0")) _exit(kSkip);
        const uint32_t first = if_nametoindex("kv0");

        // A receiver on the port, of both families.
        int32_t error = 0;
        const PlatformSocket receiver = PlatformSocket_Open(true, &error);
        PlatformSocket_SetV6Only(receiver, false);
        if (PlatformSocket_Bind(receiver, 0) != 0) fail("the receiver does not bind");
        PlatformAddress local;
        PlatformSocket_LocalAddress(receiver, &local);

        const int32_t s = int32_t(CallReal("network_create_socket", {Real(1)}));
        CallReal("network_set_config", {Real(6), Real(s)});
        Network_Tick();  // the first tick builds the interface set and joins it
        zzSocket* socket = g_SocketTable[s].socket;
        if (!socket->joinedInterfaces.count(first)) fail("kv0 was not joined");
        RValue buffer = BufferOf("hello all");
        if (CallReal("network_send_broadcast", {Real(s), Real(local.port), buffer, Real(9)}) != 9)
            fail("the broadcast did not go out");
        int got = 0;
        bool broadcast = false, multicast = false;
        char bytes[64];
        while (!(broadcast && multicast) && got < 8 && PlatformSocket_WaitReadable(receiver, 2000) == 1) {
            PlatformAddress from;
            const int64_t n = PlatformSocket_ReceiveFrom(receiver, bytes, sizeof bytes, &from, &error);
            if (n != 9 || std::string(bytes, 9) != "hello all") fail("a datagram other than the broadcast came");
            ++got;
            if (PlatformAddress_IsMappedIPv4(from)) broadcast = true;
            else multicast = true;
        }
        if (!broadcast) fail("nothing came by 255.255.255.255");
        if (!multicast) fail("nothing came by ff02::1");

        // A new interface: the system announces it, the next tick joins it.
        if (!MakePair("kv2", "kv3", 2)) _exit(kSkip);
        const uint32_t second = if_nametoindex("kv2");
        for (int i = 0; i < 200 && !socket->joinedInterfaces.count(second); ++i) {
            Network_Tick();
            usleep(5000);
        }
        if (!socket->joinedInterfaces.count(second)) fail("kv2 was not joined after its announcement");
        // Multicast off leaves every group.
        CallReal("network_set_config", {Real(7), Real(s)});
        if (!socket->joinedInterfaces.empty()) fail("the groups were not left");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no network namespace with virtual interfaces here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child said what failed on standard error";
}

}  // namespace
