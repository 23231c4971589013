// The operations of a socket that touch its system socket, and the layer's
// own services: start-up, link-local interface tracking, address text and
// the texts of socket errors.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/socket/socket.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

// Set by an announced change; set at first, so the first tick builds the set.
std::atomic<bool> g_interfacesChanged{true};
std::vector<uint32_t> g_interfaces;
// The sender address of the last datagram received.
char g_senderText[256];

// The most bytes that may wait to be sent on one stream: a whole message of
// the largest size and its header.
constexpr size_t kMaxOutgoing = size_t(kSocketMaxMessage) + 64;

// Waits for a connection being made on the runner's clock, so an injected
// clock decides the time-out: 1 made, -1 failed (*pending its errno), 0 the
// time passed.
int32_t WaitConnected(PlatformSocket s, int32_t timeoutMs, int32_t* pending) {
    const int64_t start = Timing_GetMicros();
    for (;;) {
        const int64_t left = int64_t(timeoutMs) * 1000 - (Timing_GetMicros() - start);
        if (left <= 0) return 0;
        const int32_t r = PlatformSocket_WaitConnected(s, int32_t(std::min<int64_t>(left / 1000 + 1, 50)), pending);
        if (r != 0) return r;
    }
}

}  // namespace

// ---- the layer ---------------------------------------------------------------------------

int32_t Network_Startup() {
    KV_ASSERT(Thread_IsMain());
    if (!PlatformSocket_WatchInterfaces())
        SystemConsole.Output("Unable to register for network interface change events (%u)\n", unsigned(errno));
    return 0;
}

bool Network_RefreshInterfaces(bool readWatch) {
    KV_ASSERT(Thread_IsMain());
    if (readWatch && PlatformSocket_InterfacesChanged()) g_interfacesChanged.store(true);
    if (!g_interfacesChanged.exchange(false)) return false;
    g_interfaces = PlatformSocket_LinkLocalInterfaces();
    return true;
}

const std::vector<uint32_t>& Network_InterfaceSet() {
    KV_ASSERT(Thread_IsMain());
    return g_interfaces;
}

void Network_PrintSocketError(int32_t error) {
    KV_ASSERT(Thread_IsMain());
    if (const char* text = PlatformSocket_ErrorText(error)) SystemConsole.Output("%s", text);
}

// Called at the end of a game: the next game builds the set again.
void Network_ResetInterfaces() {
    KV_ASSERT(Thread_IsMain());
    PlatformSocket_StopWatchingInterfaces();
    g_interfaces.clear();
    g_interfacesChanged.store(true);
}

// ---- system socket operations --------------------------------------------------------------

int32_t zzSocket::Create() {
    if (kind != kSocketTcp && kind != kSocketUdp && kind != kSocketWs && kind != kSocketWss) return -1;
    if (system == kNoSocket) {
        int32_t error = 0;
        system = PlatformSocket_Open(kind == kSocketUdp, &error);
        if (system == kNoSocket) {
            SystemConsole.Output("Error: Can't create socket\n");
            return -1;
        }
    }
    int32_t e;
    if (kind != kSocketUdp) {
        if ((e = PlatformSocket_SetNoDelay(system, true)) != 0) {
            SystemConsole.Output("Error (0x%8x): Could not set socket option\n", unsigned(e));
            return e;
        }
        // Only the debugger's sockets close abortively; everyone else's bytes
        // reach the peer before the close.
        if ((e = PlatformSocket_SetLinger(system, debugger, 0)) != 0) {
            SystemConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(e));
            return e;
        }
    }
    if ((e = PlatformSocket_SetV6Only(system, false)) != 0) {
        SystemConsole.Output("Error attempting to set IPV6_V6ONLY\n");
        return e;
    }
    if (PlatformSocket_SetNonBlocking(system, true) != 0) SystemConsole.Output("Error: Can't put socket into ASYNC mode\n");
    e = PlatformSocket_SetReceiveTimeout(system, readTimeout);
    if (e == 0) e = PlatformSocket_SetSendTimeout(system, writeTimeout);
    return e;
}

int32_t zzSocket::Bind(int32_t bindPort) {
    if (system == kNoSocket) return EBADF;
    int32_t e = PlatformSocket_Bind(system, uint16_t(bindPort));
    if (e == 0) return 0;
    SystemConsole.Output("Error (0x%8x): Can't bind port\n", unsigned(e));
    SystemConsole.Output("Setting SO_REUSEADDR and retrying...\n");
    PlatformSocket_SetReuseAddress(system, true);
    e = PlatformSocket_Bind(system, uint16_t(bindPort));
    if (e != 0) SystemConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(e));
    return e;
}

int32_t zzSocket::Listen(int32_t backlog) {
    const int32_t e = system == kNoSocket ? EBADF : PlatformSocket_Listen(system, backlog);
    if (e != 0) SystemConsole.Output("Error: Can't listen to socket\n");
    return e;
}

PlatformSocket zzSocket::Accept() {
    int32_t error = 0;
    const PlatformSocket s = PlatformSocket_Accept(system, &acceptAddress, &error);
    if (s == kNoSocket) Network_PrintSocketError(error);
    return s;
}

void zzSocket::CloseSocket() {
    PlatformSocket_Close(system);
    system = kNoSocket;
    outgoing.clear();
}

int32_t zzSocket::SetTimeouts(int32_t readMs, int32_t writeMs) {
    readTimeout = readMs;
    writeTimeout = writeMs;
    if (system == kNoSocket) return 0;
    int32_t e = PlatformSocket_SetReceiveTimeout(system, readMs);
    if (e == 0) e = PlatformSocket_SetSendTimeout(system, writeMs);
    return e == 0 ? 0 : -1;
}

int32_t zzSocket::SetAbortiveClose() {
    const int32_t e = system == kNoSocket ? EBADF : PlatformSocket_SetLinger(system, true, 0);
    if (e == 0) return 0;
    SystemConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(e));
    return -1;
}

int32_t zzSocket::BytesAvailable() { return system == kNoSocket ? 0 : PlatformSocket_BytesAvailable(system); }

int64_t zzSocket::Read(uint8_t* buffer, size_t size) {
    if (system == kNoSocket) return -1;
    int32_t error = 0;
    return PlatformSocket_Receive(system, buffer, size, &error);
}

bool zzSocket::FlushOutgoing() {
    while (!outgoing.empty()) {
        // Without waiting even on a socket left blocking by its connect: the
        // frame goes on, and the rest waits for the next tick.
        int32_t error = 0;
        const int64_t n = PlatformSocket_SendNow(system, outgoing.data(), outgoing.size(), &error);
        if (n < 0) return error == EAGAIN;
        outgoing.erase(0, size_t(n));
    }
    return true;
}

int64_t zzSocket::Write(const uint8_t* data, size_t length) { return WriteTwo(data, length, nullptr, 0); }

int64_t zzSocket::WriteTwo(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength) {
    if (system == kNoSocket) return -1;
    if (!FlushOutgoing()) return -1;
    const size_t length = firstLength + secondLength;
    // A peer that reads nothing would otherwise have everything ever sent held.
    if (!outgoing.empty() && outgoing.size() + length > kMaxOutgoing) return -1;
    size_t sent = 0;
    if (outgoing.empty()) {
        int32_t error = 0;
        const int64_t n = secondLength ? PlatformSocket_SendTwo(system, first, firstLength, second, secondLength, &error)
                                       : PlatformSocket_Send(system, first, firstLength, &error);
        if (n < 0 && error != EAGAIN) return -1;
        sent = n < 0 ? 0 : size_t(n);
    }
    // What the system did not take waits, in order, for the next write or tick.
    if (sent < firstLength) outgoing.append(reinterpret_cast<const char*>(first) + sent, firstLength - sent);
    const size_t intoSecond = sent > firstLength ? sent - firstLength : 0;
    if (intoSecond < secondLength)
        outgoing.append(reinterpret_cast<const char*>(second) + intoSecond, secondLength - intoSecond);
    return int64_t(length);
}

int64_t zzSocket::ReceiveFrom(uint8_t* buffer, size_t size, const char** address, int32_t* fromPort) {
    PlatformAddress from;
    int32_t error = 0;
    const int64_t n = system == kNoSocket ? -1 : PlatformSocket_ReceiveFrom(system, buffer, size, &from, &error);
    if (n < 0) return n;
    PlatformAddress_ToText(from, g_senderText, sizeof g_senderText);
    *address = g_senderText;
    *fromPort = from.port;
    return n;
}

int32_t zzSocket::SendDatagram(const char* host, int32_t toPort, const uint8_t* data, size_t length) {
    PlatformAddress to;
    if (!PlatformAddress_Resolve(host, &to)) return -1;
    to.port = uint16_t(toPort);
    int32_t error = 0;
    const int64_t n = system == kNoSocket ? (error = EBADF, -1) : PlatformSocket_SendTo(system, data, length, to, &error);
    if (n < 0) {
        Network_PrintSocketError(error);
        return -2;
    }
    return size_t(n) < length ? -3 : 0;
}

void zzSocket::UpdatePeerName() {
    PlatformAddress peer;
    if (system == kNoSocket || !PlatformSocket_PeerAddress(system, &peer)) return;
    PlatformAddress_ToText(peer, addressText, sizeof addressText);
    otherPort = peer.port;
}

int32_t zzSocket::PollConnect() {
    int32_t pending = 0;
    const int32_t r = system == kNoSocket ? (pending = EBADF, -1) : PlatformSocket_WaitConnected(system, 0, &pending);
    if (r >= 0) return r;
    if (pending > 0) SystemConsole.Output("Socket(%d): Connection failed (%u)\n", id, unsigned(pending));
    else SystemConsole.Output("Socket(%d): Connection failed (unknown error)\n", id);
    return -1;
}

int32_t zzSocket::Connect(const char* host, int32_t toPort) {
    PlatformAddress to;
    if (!PlatformAddress_Resolve(host, &to)) return -1;
    to.port = uint16_t(toPort);
    if (!PlatformAddress_ToTextWithPort(to, addressText, sizeof addressText)) {
        SystemConsole.Output("Socket WSAAddressToStringA failed\n");
        return -1;
    }
    port = toPort;
    if (system == kNoSocket && Create() != 0 && system == kNoSocket) return -1;
    PlatformSocket_SetNoDelay(system, true);
    // A graceful close unless the debugger's (or option 4 made it abortive).
    if (debugger && PlatformSocket_SetLinger(system, true, 0) != 0)
        SystemConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(errno));
    PlatformSocket_SetV6Only(system, false);
    if (const int32_t e = PlatformSocket_SetNonBlocking(system, true); e != 0)
        SystemConsole.Output("ioctlsocket failed with error: %ld\n", long(e));
    const int32_t started = PlatformSocket_Connect(system, to);
    if (started != 0 && started != EINPROGRESS) {
        SystemConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, unsigned(started));
        CloseSocket();
        return -1;
    }
    if (g_Network.nonBlockingConnect) {
        connectPending = true;
        connectStart = Timing_GetMicros();
        return 0;
    }
    int32_t pending = 0;
    const int32_t r = started == 0 ? 1 : WaitConnected(system, g_Network.connectTimeoutMs, &pending);
    if (r == 1) {
        PlatformSocket_SetNonBlocking(system, false);
        return 0;
    }
    if (r < 0 && pending > 0) SystemConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, unsigned(pending));
    else if (r < 0) SystemConsole.Output("Socket(%d): Connection to %s failed (unknown error)\n", id, host);
    else SystemConsole.Output("Socket(%d): Connection to %s failed (timeout)\n", id, host);
    CloseSocket();
    return -1;
}

int32_t zzSocket::SendBroadcast(int32_t toPort, const uint8_t* data, size_t length) {
    int32_t result = 0;
    int32_t error = 0;
    if (!broadcastEnabled) {
        error = system == kNoSocket ? EBADF : PlatformSocket_SetBroadcast(system, true);
        if (error != 0) {
            SystemConsole.Output("Error setting SO_BROADCAST option (%u)\n", unsigned(error));
            result = -1;
        } else {
            broadcastEnabled = true;
        }
    }
    if (result == 0) {
        const int64_t n = PlatformSocket_SendTo(system, data, length, PlatformAddress_IPv4(0xFFFFFFFFu, uint16_t(toPort)),
                                                &error);
        if (n < 0) {
            SystemConsole.Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", toPort, unsigned(error));
            result = -2;
        } else if (size_t(n) < length) {
            result = -3;
        }
    }
    if (multicast) {
        for (uint32_t index : g_interfaces) {
            const int64_t n = PlatformSocket_SendTo(system, data, length, PlatformAddress_AllNodes(index, uint16_t(toPort)),
                                                    &error);
            if (n < 0) {
                SystemConsole.Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, toPort,
                                     unsigned(error));
                result = -2;
            }
        }
    }
    return result;
}

void zzSocket::SyncMulticastGroups(const std::vector<uint32_t>& interfaces) {
    const PlatformAddress group = PlatformAddress_AllNodes(0, 0);
    for (auto it = joinedInterfaces.begin(); it != joinedInterfaces.end();) {
        if (std::find(interfaces.begin(), interfaces.end(), *it) != interfaces.end()) {
            ++it;
            continue;
        }
        if (const int32_t e = PlatformSocket_LeaveGroup(system, group, *it); e != 0)
            SystemConsole.Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", id, *it,
                                 unsigned(e));
        it = joinedInterfaces.erase(it);
    }
    for (uint32_t index : interfaces) {
        if (joinedInterfaces.count(index)) continue;
        if (const int32_t e = PlatformSocket_JoinGroup(system, group, index); e != 0)
            SystemConsole.Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", id, index,
                                 unsigned(e));
        else joinedInterfaces.insert(index);
    }
}
