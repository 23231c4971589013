#include "runner/net/sockets/reliable_udp.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/support.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

enum : uint32_t { kUnsequenced = 0, kReliable = 1, kAcknowledgement = 2 };

struct ReliablePeer {
    std::string address;
    int32_t port = 0;
    int32_t socket = 0;
    uint32_t received[kReliableRingSize] = {};
    uint8_t firstUnacknowledged = 0;
    uint8_t nextWrite = 0;
    int64_t lastAcknowledgement = 0;
    int64_t lastHeard = 0;

    int32_t Pending() const { return (nextWrite - firstUnacknowledged + kReliableRingSize) % kReliableRingSize; }
    void SendAcks();
};

struct ResendEntry {
    uint32_t sequence = 0;
    std::vector<uint8_t> packet;
    std::string address;
    int32_t port = 0;
    int32_t socket = 0;
    int64_t lastSend = 0;
    int32_t resends = 0;
};

uint32_t g_sequence = 1;
std::list<ReliablePeer> g_peers;
std::list<ResendEntry> g_resends;

uint32_t Crc(const uint8_t* bytes, uint32_t n) { return Crc32_Update(bytes, int32_t(n)); }

std::vector<uint8_t> BuildPacket(uint32_t type, uint32_t sequence, const uint8_t* payload, uint32_t n) {
    std::vector<uint8_t> packet(size_t(n) + kReliableHeaderSize);
    Frame_Write32(packet.data() + 4, type);
    Frame_Write32(packet.data() + 8, sequence);
    if (n) std::memcpy(packet.data() + kReliableHeaderSize, payload, n);
    Frame_Write32(packet.data(), Crc(packet.data() + 4, uint32_t(packet.size() - 4)));
    return packet;
}

int32_t SendRaw(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& packet) {
    return Network_SendUDP(socket, address.c_str(), port, packet.data(), uint32_t(packet.size()), false,
                           "network_send_udp_raw");
}

void QueueResend(int32_t socket, const std::string& address, int32_t port, std::vector<uint8_t> packet,
                 uint32_t sequence) {
    ResendEntry e;
    e.sequence = sequence;
    e.packet = std::move(packet);
    e.address = address;
    e.port = port;
    e.socket = socket;
    e.lastSend = Timing_GetMicros();
    g_resends.push_back(std::move(e));
}

void ReliablePeer::SendAcks() {
    const int32_t pending = Pending();
    if (pending == 0) return;
    std::vector<uint8_t> numbers(size_t(pending) * 4);
    for (int32_t i = 0; i < pending; ++i)
        Frame_Write32(numbers.data() + 4 * i, received[(firstUnacknowledged + i) % kReliableRingSize]);
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> packet = BuildPacket(kAcknowledgement, sequence, numbers.data(), uint32_t(numbers.size()));
    SendRaw(socket, address, port, packet);
    QueueResend(socket, address, port, std::move(packet), sequence);
    firstUnacknowledged = nextWrite;
    lastAcknowledgement = Timing_GetMicros();
}

ReliablePeer* FindPeer(int32_t socket, const char* address, int32_t port) {
    for (ReliablePeer& p : g_peers)
        if (p.port == port && p.socket == socket && p.address == address) return &p;
    return nullptr;
}

}  // namespace

int32_t ReliableUDP_Send(int32_t socketId, const char* name, const char* address, int32_t port, const uint8_t* data,
                         uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    const zzSocket* s = socketId >= 0 && socketId < kSocketTableSize ? g_SocketTable[socketId].socket : nullptr;
    if (s && s->IsStream()) {
        SystemConsole.Output("%s() - can only send UDP on UDP sockets\n", name);
        return -1;
    }
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> packet = BuildPacket(kReliable, sequence, data, length);
    const std::string to = address ? address : "";
    const int32_t r = SendRaw(socketId, to, port, packet);
    QueueResend(socketId, to, port, std::move(packet), sequence);
    if (r < 0) return r;
    if (r <= int32_t(kReliableHeaderSize)) return -4;
    return r - int32_t(kReliableHeaderSize);
}

bool ReliableUDP_RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t number) {
    KV_ASSERT(Thread_IsMain());
    const int64_t now = Timing_GetMicros();
    ReliablePeer* peer = FindPeer(socketId, address, port);
    if (!peer) {
        // Senders may be anyone: the list is held to its size by letting go
        // of the peer heard from longest ago.
        if (int32_t(g_peers.size()) >= kReliableMaxPeers)
            g_peers.erase(std::min_element(g_peers.begin(), g_peers.end(),
                                           [](const ReliablePeer& a, const ReliablePeer& b) { return a.lastHeard < b.lastHeard; }));
        g_peers.emplace_back();
        peer = &g_peers.back();
        peer->address = address;
        peer->port = port;
        peer->socket = socketId;
        peer->lastAcknowledgement = now;
    } else {
        for (uint32_t seen : peer->received) {
            if (seen != number) continue;
            SystemConsole.Output("Already received packet %d from %s:%d\n", int32_t(number), address, port);
            peer->lastHeard = now;
            return false;
        }
    }
    peer->lastHeard = now;
    peer->received[peer->nextWrite] = number;
    peer->nextWrite = uint8_t((peer->nextWrite + 1) % kReliableRingSize);
    // One more number and the ring would overwrite numbers not yet
    // acknowledged: acknowledge them now.
    if (peer->Pending() >= kReliableRingSize - 1) peer->SendAcks();
    return true;
}

int32_t ReliableUDP_Unwrap(int32_t socketId, const uint8_t* packet, uint32_t length, const char* address,
                           int32_t port) {
    KV_ASSERT(Thread_IsMain());
    // Shorter than a header holds no type or number to read.
    if (length < kReliableHeaderSize) {
        SystemConsole.Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    if (Crc(packet + 4, length - 4) != Frame_Read32(packet)) {
        SystemConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    const uint32_t type = Frame_Read32(packet + 4) & 0xFF;
    const uint32_t sequence = Frame_Read32(packet + 8);
    switch (type) {
        case kUnsequenced: return 8;
        case kReliable: return ReliableUDP_RecordReceived(socketId, address, port, sequence) ? 12 : -1;
        case kAcknowledgement: {
            if (!ReliableUDP_RecordReceived(socketId, address, port, sequence)) return -1;
            for (uint32_t at = kReliableHeaderSize; at + 4 <= length; at += 4) {
                const uint32_t number = Frame_Read32(packet + at);
                auto it = std::find_if(g_resends.begin(), g_resends.end(),
                                       [number](const ResendEntry& e) { return e.sequence == number; });
                if (it != g_resends.end()) g_resends.erase(it);
            }
            return -1;
        }
        default:
            SystemConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
            return -1;
    }
}

void ReliableUDP_Tick() {
    KV_ASSERT(Thread_IsMain());
    const int64_t now = Timing_GetMicros();
    for (ReliablePeer& p : g_peers)
        if (now - p.lastAcknowledgement > kReliableAckInterval) p.SendAcks();
    for (auto it = g_resends.begin(); it != g_resends.end();) {
        if (now - it->lastSend <= kReliableResendInterval) break;
        if (it->resends >= kReliableMaxResends) {
            SystemConsole.Output("RELY: no acknowledgement of packet %d to %s:%d after %d resends, giving up\n",
                                 int32_t(it->sequence), it->address.c_str(), it->port, it->resends);
            it = g_resends.erase(it);
            continue;
        }
        if (SendRaw(it->socket, it->address, it->port, it->packet) < 0) {
            it = g_resends.erase(it);
            continue;
        }
        it->lastSend = now;
        ++it->resends;
        g_resends.splice(g_resends.end(), g_resends, it);
        break;
    }
}

void ReliableUDP_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_peers.clear();
    g_resends.clear();
    g_sequence = 1;
}

int32_t ReliableUDP_PendingCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_resends.size());
}
int32_t ReliableUDP_PeerCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_peers.size());
}
