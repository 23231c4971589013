#include "runner/net/sockets/socket_table.h"

#include <vector>

#include "platform/socket/socket.h"
#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_map.h"
#include "runner/net/sockets/reliable_udp.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"

SocketTableEntry g_SocketTable[kSocketTableSize];
NetworkSettings g_Network;

namespace {

MutexHolder* SocketMutexHolder() {
    static MutexHolder holder;
    static MutexHolder* made = Mutex_Create(&holder, "SocketMutex");
    return made;
}

bool InTable(int32_t id) { return id >= 0 && id < kSocketTableSize; }

// The highest index ever taken since the table was last emptied: the tick
// looks no further.
int32_t g_highestUsed = -1;
// The tick's poll, kept between ticks so it allocates once.
std::vector<PlatformPollEntry> g_polled;
std::vector<int32_t> g_polledIds;

// A client socket the tick reads from its own system socket.
bool Readable(const zzSocket* s) {
    return s && s->HasSystemSocket() && !s->receive.empty() && !s->owner && !s->connectPending &&
           !s->webSocketPending && !s->handshakeInProgress;
}

// The socket whose address an event of the entry tells: its own, or its
// server's listening socket.
const zzSocket* Speaker(int32_t id) {
    if (!InTable(id) || !g_SocketTable[id].used) return nullptr;
    const SocketTableEntry& e = g_SocketTable[id];
    if (e.socket) return e.socket;
    return e.server ? e.server->listening : nullptr;
}

void FreeEntry(SocketTableEntry& e) {
    e.used = false;
    if (e.server) {
        for (SocketTableEntry& client : g_SocketTable) {
            if (!client.used || client.owner != e.server) continue;
            client.used = false;
            if (client.socket) {
                client.socket->Close();
                delete client.socket;
            }
            client = SocketTableEntry{};
        }
        e.server->Close();
        delete e.server;
    }
    if (e.socket) {
        if (e.socket->owner) e.socket->owner->RemoveClient(e.socket);
        e.socket->CloseSocket();
        e.socket->state = kSocketClosed;
        e.socket->Close();
        delete e.socket;
    }
    e = SocketTableEntry{};
}

}  // namespace

void SocketMutex_Lock() { Mutex_Lock(SocketMutexHolder()); }
void SocketMutex_Unlock() { Mutex_Unlock(SocketMutexHolder()); }

int32_t SocketTable_Alloc() {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (g_SocketTable[i].used) continue;
        g_SocketTable[i] = SocketTableEntry{};
        g_SocketTable[i].used = true;
        if (i > g_highestUsed) g_highestUsed = i;
        return i;
    }
    return -1;
}

void FreeSocketIndex(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!InTable(id)) {
        SystemConsole.Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    SocketMutexScope lock;
    if (g_SocketTable[id].used) FreeEntry(g_SocketTable[id]);
}

int32_t FreeSocket(zzSocket* socket) {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (!g_SocketTable[i].used || g_SocketTable[i].socket != socket) continue;
        FreeEntry(g_SocketTable[i]);
        return i;
    }
    return -1;
}

void Network_FreeAllSockets() {
    KV_ASSERT(Thread_IsMain());
    for (SocketTableEntry& e : g_SocketTable) {
        SocketMutexScope lock;
        if (e.used) FreeEntry(e);
    }
    SocketMutexScope lock;
    ReliableUDP_Reset();
    Network_ResetInterfaces();
    g_Network = NetworkSettings{};
    g_highestUsed = -1;
}

void Network_ProcessServers() {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    for (int32_t i = 0; i < g_highestUsed + 1; ++i)
        if (g_SocketTable[i].used && g_SocketTable[i].server) g_SocketTable[i].server->Process();
}

void Network_Tick() {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    // One poll for every client socket that reads from its own system
    // socket, and for the interface watch: only those with something to read
    // are read.
    std::vector<PlatformPollEntry>& polled = g_polled;
    std::vector<int32_t>& owners = g_polledIds;
    polled.clear();
    owners.clear();
    const PlatformSocket watch = PlatformSocket_InterfaceWatch();
    if (watch != kNoSocket) polled.push_back({watch, kPollRead, 0});
    for (int32_t i = 0; i < g_highestUsed + 1; ++i) {
        const SocketTableEntry& e = g_SocketTable[i];
        if (!e.used || !Readable(e.socket)) continue;
        polled.push_back({e.socket->system, kPollRead, 0});
        owners.push_back(i);
    }
    if (!polled.empty()) PlatformSocket_Poll(polled.data(), polled.size(), 0);
    const size_t first = watch != kNoSocket ? 1 : 0;
    const bool rebuilt = Network_RefreshInterfaces(watch != kNoSocket && (polled[0].ready & kPollRead));
    size_t next = 0;
    for (int32_t i = 0; i < g_highestUsed + 1; ++i) {
        SocketTableEntry& e = g_SocketTable[i];
        if (!e.used) continue;
        if (zzSocket* s = e.socket) {
            if (rebuilt && s->multicast) s->SyncMulticastGroups(Network_InterfaceSet());
            s->ProcessConnect();
        }
        if (zzServer* server = e.server) {
            if (rebuilt && server->listening && server->listening->multicast)
                server->listening->SyncMulticastGroups(Network_InterfaceSet());
            server->Process();
            continue;
        }
        zzSocket* s = e.socket;
        if (!s || s->receive.empty() || s->owner || s->connectPending || s->webSocketPending || s->handshakeInProgress)
            continue;
        // Polled above: read only when the poll found bytes (a socket whose
        // connect finished in this tick is read from the next).
        bool ready = !s->HasSystemSocket();
        while (next < owners.size() && owners[next] < i) ++next;
        if (next < owners.size() && owners[next] == i) ready = polled[first + next].ready & kPollRead;
        else if (s->HasSystemSocket()) continue;
        if (s->IsStream()) {
            s->FlushOutgoing();
            if (ready) s->ProcessStream(nullptr);
        } else if (ready) {
            s->ProcessUDP();
        }
    }
    ReliableUDP_Tick();
}

// ---- events ----------------------------------------------------------------------------------

void Network_PostConnectEvent(int32_t type, int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                              const char* ip) {
    KV_ASSERT(Thread_IsMain());
    const int32_t map = CreateDsMap(0, nullptr);
    DsMap_AddRealByIndex(map, "type", type);
    DsMap_AddRealByIndex(map, "id", serverId);
    DsMap_AddRealByIndex(map, "socket", clientId);
    DsMap_AddRealByIndex(map, "port", port);
    DsMap_AddRealByIndex(map, "other_port", otherPort);
    DsMap_AddStringByIndex(map, "ip", ip ? ip : "");
    AsyncEvent_Post(map, ASYNC_EVENT_NETWORKING);
}

void Network_PostDataEvent(int32_t id, int32_t buffer, uint32_t size, int32_t messageType) {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    const zzSocket* speaker = Speaker(id);
    const int32_t map = CreateDsMap(0, nullptr);
    DsMap_AddRealByIndex(map, "type", kNetworkData);
    DsMap_AddRealByIndex(map, "id", id);
    DsMap_AddRealByIndex(map, "size", size);
    if (InTable(id) && g_SocketTable[id].owner) DsMap_AddRealByIndex(map, "server", g_SocketTable[id].owner->id);
    RValue reference;
    RValue_InitRef(&reference, REFTYPE_BUFFER, buffer);
    DsMap_AddStringKeyValue(map, "buffer", &reference);
    DsMap_AddStringByIndex(map, "ip", speaker ? speaker->addressText : "");
    DsMap_AddRealByIndex(map, "port", speaker ? speaker->port : 0);
    if (messageType >= 0) DsMap_AddRealByIndex(map, "message_type", messageType);
    AsyncEvent_PostWithBuffer(map, buffer, ASYNC_EVENT_NETWORKING);
}

void Network_PostConnectResultEvent(int32_t id, bool succeeded) {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    const zzSocket* speaker = Speaker(id);
    const int32_t map = CreateDsMap(0, nullptr);
    DsMap_AddRealByIndex(map, "type", kNetworkNonBlockingConnect);
    DsMap_AddRealByIndex(map, "socket", id);
    DsMap_AddRealByIndex(map, "id", id);
    DsMap_AddRealByIndex(map, "succeeded", succeeded ? 1 : 0);
    DsMap_AddStringByIndex(map, "ip", speaker ? speaker->addressText : "");
    DsMap_AddRealByIndex(map, "port", speaker ? speaker->port : 0);
    AsyncEvent_Post(map, ASYNC_EVENT_NETWORKING);
}
