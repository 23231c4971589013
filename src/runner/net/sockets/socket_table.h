// The socket table: scripts name client sockets, servers and the clients
// servers accept by their index in one table of 1024 entries. This header
// also holds the layer's settings, its lock, the per-frame service and the
// networking events (Other event 68) through which results reach the game.
//
// Invariants:
// - A new entry takes the lowest free index; an entry holds a socket or a
//   server, never both; a server's client entry names its server as owner.
// - Freeing a server frees its clients' entries first.
// - SocketMutex (recursive) is held for all work on the table and its
//   sockets; the events' maps are built under DsMutex, taken after it.
// - The settings go back to their defaults at Network_FreeAllSockets.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class zzServer;
class zzSocket;

constexpr int32_t kSocketTableSize = 1024;

struct SocketTableEntry {
    bool used = false;
    zzSocket* socket = nullptr;   // null for a server entry
    zzServer* server = nullptr;   // null for a socket entry
    zzServer* owner = nullptr;    // the server that accepted this client
};
extern SocketTableEntry g_SocketTable[kSocketTableSize];

struct NetworkSettings {
    bool started = false;             // Network_Startup has run
    int32_t connectTimeoutMs = 50000;  // connects and each handshake step
    bool nonBlockingConnect = false;
};
extern NetworkSettings g_Network;

// The table's lock: any thread that drives sockets takes it (unasserted).
void SocketMutex_Lock();
// Unasserted, as its Lock.
void SocketMutex_Unlock();
class SocketMutexScope {
public:
    SocketMutexScope() { SocketMutex_Lock(); }
    ~SocketMutexScope() { SocketMutex_Unlock(); }
    SocketMutexScope(const SocketMutexScope&) = delete;
    SocketMutexScope& operator=(const SocketMutexScope&) = delete;
};

// The lowest free entry, marked used with its pointers cleared; -1 when all
// are taken.
int32_t SocketTable_Alloc();
// Frees an entry (a server's clients first); an id outside the table prints
// "FreeSocket: Specified socket %d invalid\n".
void FreeSocketIndex(int32_t id);
// Frees the entry of that socket; its index, or -1 when none holds it.
int32_t FreeSocket(zzSocket* socket);
// Every entry freed, the settings back to their defaults (the end of a game).
void Network_FreeAllSockets();
// The frame's service: every socket and server in index order, then the
// reliable-UDP service.
void Network_Tick();
// Every server's service, for the synchronous waits of a connect (a game
// may connect to a server it runs itself).
void Network_ProcessServers();

// ---- events -------------------------------------------------------------------------------
enum : int32_t {
    kNetworkConnect = 1,
    kNetworkDisconnect = 2,
    kNetworkData = 3,
    kNetworkNonBlockingConnect = 4,
};
// A server's client connected (type 1) or left (type 2).
void Network_PostConnectEvent(int32_t type, int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                              const char* ip);
// A message: the buffer (freed after the event) goes with it; messageType -1
// for none (only WebSocket messages have one: 1 binary, 2 text).
void Network_PostDataEvent(int32_t id, int32_t buffer, uint32_t size, int32_t messageType);
// The end of a non-blocking connect, WebSocket connect or handshake.
void Network_PostConnectResultEvent(int32_t id, bool succeeded);

// ---- the system layer's services (socket_system.cpp) --------------------------------------
// Makes the layer ready once: the interface watch started (a failure said).
int32_t Network_Startup();
// Rebuilds the set of link-local IPv6 interfaces when a change was announced
// (and on the first call); true when it did. With `readWatch` false the
// caller saw the watch had nothing to say (its poll found it not readable).
bool Network_RefreshInterfaces(bool readWatch = true);
const std::vector<uint32_t>& Network_InterfaceSet();
// The interface watch stopped and the set forgotten (the end of a game).
void Network_ResetInterfaces();
// Prints the text of a socket errno (nothing for one outside the table).
void Network_PrintSocketError(int32_t error);
// WebSocket sockets work on every system this runs on.
inline bool Network_WebSocketAvailable() { return true; }

// A datagram through a socket or a server's listening socket, framed or not
// (a framed one on a client socket with reliable UDP on goes reliably):
// the bytes sent, or -1 (no such entry, a stream socket: "%s() - can only
// send UDP on UDP sockets\n" with `name`) or another negative code.
int32_t Network_SendUDP(int32_t socketId, const char* url, int32_t port, const uint8_t* data, uint32_t size,
                        bool framed, const char* name);
