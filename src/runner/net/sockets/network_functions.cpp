#include "runner/net/sockets/network_functions.h"

#include <algorithm>

#include "platform/socket/socket.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_table.h"
#include "runner/net/sockets/reliable_udp.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

bool RefusedInWallpaper(const char* name) {
    if (!g_RunSettings.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

void StartNetwork() {
    if (g_Network.started) return;
    Network_Startup();
    g_Network.started = true;
}

bool InTable(int32_t id) { return id >= 0 && id < kSocketTableSize; }

SocketTableEntry* UsedEntry(int32_t id) { return InTable(id) && g_SocketTable[id].used ? &g_SocketTable[id] : nullptr; }

// The socket of an entry, or its server's listening socket.
zzSocket* TargetOf(SocketTableEntry* e) {
    if (!e) return nullptr;
    if (e->socket) return e->socket;
    return e->server ? e->server->listening : nullptr;
}

// The bytes of a buffer argument: null when it names no buffer. *size is
// held to the buffer's own size.
const uint8_t* BufferBytes(RValue* args, int32_t index, int32_t* size) {
    const int32_t id = RefValue_Index(ZZGRefIndex(args, index, REFTYPE_BUFFER, true));
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) return nullptr;
    *size = std::clamp<int32_t>(*size, 0, int32_t(std::min<uint32_t>(buffer->size, 0x7FFFFFFF)));
    return buffer->data;
}

// A connect builtin's socket: a client socket of the table. Anything else
// (past the table, a free entry, a server or a server's client) is refused.
zzSocket* ConnectTarget(RValue* args) {
    const int32_t id = ZZGI32(args, 0);
    SocketTableEntry* e = UsedEntry(id);
    if (id < 0 || !e || !e->socket || e->owner) {
        Error_Raise("Illegal socket index");
        return nullptr;
    }
    return e->socket;
}

int32_t CreateSocket(int32_t type, bool bound, int32_t port) {
    if (type == kSocketBluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (type < 0 || type > kSocketWss) {
        SystemConsole.Output("Error: unknown socket type %d\n", type);
        return -1;
    }
    if (Socket_IsWebSocketKind(type) && !Network_WebSocketAvailable()) {
        SystemConsole.Output("WebSocket is only available on Windows 8 and newer");
        return -1;
    }
    const int32_t id = SocketTable_Alloc();
    if (id < 0) {
        Error_Raise("Cannot allocate any more sockets");
        return -1;
    }
    auto* s = new zzSocket(type, kSocketMaxMessage);
    g_SocketTable[id].socket = s;
    s->id = id;
    s->AllocBuffer(0x10000);
    if (bound) {
        s->Create();
        if (type != 3 && s->Bind(port) != 0) {
            FreeSocketIndex(id);
            return -1;
        }
    } else if (Socket_IsDatagramKind(type)) {
        s->Create();
    }
    return id;
}

void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_create_socket")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    SocketMutexScope lock;
    Builtin_SetReal(result, CreateSocket(ZZGI32(args, 0), false, 0));
}

void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_create_socket_ext")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    Builtin_SetReal(result, CreateSocket(ZZGI32(args, 0), true, ZZGI32(args, 1)));
}

void CreateServer(RValue& result, RValue* args, bool raw) {
    const int32_t type = ZZGI32(args, 0);
    const int32_t port = ZZGI32(args, 1);
    const int32_t maxClients = ZZGI32(args, 2);
    SocketMutexScope lock;
    if (maxClients > kServerClientLimit) {
        Error_Raise("Maximum number of clients for server must be less than %d on this platform", kServerClientLimit);
        return;
    }
    if (maxClients < 1) {
        Error_Raise("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (type == kSocketBluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return;
    }
    if (type == kSocketWss) {
        Error_Raise("Error: WSS not yet implemented");
        return;
    }
    const int32_t id = SocketTable_Alloc();
    if (id < 0) {
        Error_Raise("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new zzServer(raw);
    g_SocketTable[id].server = server;
    if (server->Start(type, port, maxClients, false) != 0) {
        server->Close();
        delete server;
        g_SocketTable[id] = SocketTableEntry{};
        return;
    }
    server->SetId(id);
    Builtin_SetReal(result, id);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_create_server")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    CreateServer(result, args, false);
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_create_server_raw")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    CreateServer(result, args, true);
}

void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("network_connect")) return;
    Builtin_SetReal(result, 0);
    StartNetwork();
    if (argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    SocketMutexScope lock;
    zzSocket* s = ConnectTarget(args);
    if (!s) return;
    s->raw = false;
    Builtin_SetReal(result, s->ConnectWrap(ZZGS(args, 1), ZZGI32(args, 2), true));
}

// A connect that returns at once; its outcome comes as an event of type 4.
void ConnectAsync(RValue& result, RValue* args, bool raw) {
    SocketMutexScope lock;
    zzSocket* s = ConnectTarget(args);
    if (!s) return;
    s->raw = raw;
    const bool was = g_Network.nonBlockingConnect;
    g_Network.nonBlockingConnect = true;
    const int32_t r = s->ConnectWrap(ZZGS(args, 1), ZZGI32(args, 2), !raw);
    g_Network.nonBlockingConnect = was;
    Builtin_SetReal(result, r >= 0 ? s->id : -1);
}

void F_NetworkConnectAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("network_connect_async")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    if (argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    ConnectAsync(result, args, false);
}

void F_NetworkConnectRawAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_connect_raw_async")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    ConnectAsync(result, args, true);
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_connect_raw")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    SocketMutexScope lock;
    zzSocket* s = ConnectTarget(args);
    if (!s) return;
    s->raw = true;
    const char* url = ZZGS(args, 1);
    const int32_t port = ZZGI32(args, 2);
    Builtin_SetReal(result, Socket_IsWebSocketKind(s->kind) ? s->ConnectWrap(url, port, false) : s->Connect(url, port));
}

void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_send_packet")) return;
    Builtin_SetReal(result, -1);
    SocketMutexScope lock;
    SocketTableEntry* e = UsedEntry(ZZGI32(args, 0));
    if (!e) return;
    if (e->server) {
        SystemConsole.Output("network_send_packet() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    zzSocket* s = e->socket;
    if (!s->IsStream()) {
        SystemConsole.Output("network_send_packet() - can only be used on TCP sockets\n");
        return;
    }
    if (s->raw)
        SystemConsole.Output("WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw "
                             "APIs.\n");
    int32_t size = ZZGI32(args, 2);
    const uint8_t* data = BufferBytes(args, 1, &size);
    if (!data) return;
    if (Socket_IsWebSocketKind(s->kind)) Builtin_SetReal(result, s->SendWebSocket(data, uint32_t(size), true, false));
    else Builtin_SetReal(result, s->SendPacket(data, uint32_t(size)));
}

void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("network_send_raw")) return;
    Builtin_SetReal(result, -1);
    const int32_t options = argc >= 4 ? ZZGI32(args, 3) : 0;
    if ((options & 3) == 3) {
        Error_Raise("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options > 3 || options < 0) {
        Error_Raise("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    SocketMutexScope lock;
    SocketTableEntry* e = UsedEntry(ZZGI32(args, 0));
    if (!e) return;
    if (e->server) {
        SystemConsole.Output("network_send_raw() - can only be used on TCP sockets (not servers)\n");
        return;
    }
    zzSocket* s = e->socket;
    if (!s->IsStream()) {
        SystemConsole.Output("network_send_raw() - can only be used on TCP sockets\n");
        return;
    }
    if (!s->raw)
        SystemConsole.Output("WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw "
                             "APIs.\n");
    int32_t size = ZZGI32(args, 2);
    const uint8_t* data = BufferBytes(args, 1, &size);
    if (!data) return;
    if (Socket_IsWebSocketKind(s->kind)) {
        Builtin_SetReal(result, s->SendWebSocket(data, uint32_t(size), false, options & 2));
        return;
    }
    if (options & 1) {
        Error_Raise("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (options & 2) {
        Error_Raise("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    Builtin_SetReal(result, double(s->Write(data, size_t(size))));
}

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("network_send_broadcast")) return;
    Builtin_SetReal(result, -1);
    StartNetwork();
    SocketMutexScope lock;
    if (argc < 4) {
        Error_Raise("Illegal argument count");
        return;
    }
    int32_t size = ZZGI32(args, 3);
    const uint8_t* data = BufferBytes(args, 2, &size);
    if (!data) {
        Error_Raise("Illegal Buffer ID");
        return;
    }
    const int32_t id = ZZGI32(args, 0);
    zzSocket* s = TargetOf(UsedEntry(id));
    if (!s) {
        SystemConsole.Output("network_send_broadcast - invalid socket ID specified (%d)\n", id);
        return;
    }
    if (s->IsStream()) {
        SystemConsole.Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    const int32_t r = s->SendBroadcast(ZZGI32(args, 1), data, size_t(size));
    Builtin_SetReal(result, r < 0 ? r : size);
}

void SendUdp(RValue& result, RValue* args, bool framed, const char* name) {
    if (RefusedInWallpaper(name)) return;
    Builtin_SetReal(result, -1);
    int32_t size = ZZGI32(args, 4);
    const uint8_t* data = BufferBytes(args, 3, &size);
    if (!data) return;
    Builtin_SetReal(result, Network_SendUDP(ZZGI32(args, 0), ZZGS(args, 1), ZZGI32(args, 2), data, uint32_t(size),
                                            framed, name));
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SendUdp(result, args, true, "network_send_udp");
}

void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SendUdp(result, args, false, "network_send_udp_raw");
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_resolve")) return;
    const char* name = ZZGS(args, 0);
    char text[64] = "";
    {
        SocketMutexScope lock;
        StartNetwork();
        PlatformAddress address;
        if (PlatformAddress_Resolve(name, &address)) PlatformAddress_ToText(address, text, sizeof text);
    }
    RValue_SetStringCopy(&result, text);
}

void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_destroy")) return;
    FreeSocketIndex(ZZGI32(args, 0));
}

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("network_set_timeout")) return;
    Builtin_SetReal(result, 0);
    const int32_t id = ZZGI32(args, 0);
    if (!UsedEntry(id)) return;
    SocketMutexScope lock;
    if (zzSocket* s = TargetOf(UsedEntry(id))) Builtin_SetReal(result, s->SetTimeouts(ZZGI32(args, 1), ZZGI32(args, 2)));
}

void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("network_set_config")) return;
    Builtin_SetReal(result, 0);
    SocketMutexScope lock;
    // Registered with any number of arguments: only those passed are read.
    auto need = [&](int n) {
        if (argc >= n) return true;
        Error_Raise("Illegal argument count");
        return false;
    };
    if (!need(1)) return;
    const int32_t option = ZZGI32(args, 0);
    if (option < 0 || option > 8) {
        Builtin_SetReal(result, -1);
        Error_Raise("network_set_config : unknown parameter");
        return;
    }
    if (!need(2)) return;
    if (option == 0) {
        g_Network.connectTimeoutMs = ZZGI32(args, 1);
        return;
    }
    if (option == 1) {
        g_Network.nonBlockingConnect = ZZGB(args, 1);
        return;
    }
    SocketTableEntry* e = UsedEntry(ZZGI32(args, 1));
    if (!e) return;
    zzSocket* target = TargetOf(e);
    switch (option) {
        case 2:
            if (e->server) Error_Raise("unable to enable reliable UDP on a server it must be a socket");
            else e->socket->reliable = true;
            break;
        case 3:
            if (e->server) Error_Raise("unable to disable reliable UDP on a server it must be a socket");
            else e->socket->reliable = false;
            break;
        case 4:
            if (target) Builtin_SetReal(result, target->SetAbortiveClose());
            break;
        case 5:
            if (e->server) {
                Error_Raise("unable to set WS Protocol on a server it must be a socket");
            } else if (need(3)) {
                e->socket->protocol = ZZGS(args, 2);
            }
            break;
        case 6:
            if (target) target->SetMulticast(true);
            break;
        case 7:
            if (target) target->SetMulticast(false);
            break;
        case 8:
            if (target && need(3)) target->maxMessageSize = ZZGI32(args, 2);
            break;
    }
}

}  // namespace

int32_t Network_SendUDP(int32_t socketId, const char* url, int32_t port, const uint8_t* data, uint32_t size,
                        bool framed, const char* name) {
    KV_ASSERT(Thread_IsMain());
    SocketMutexScope lock;
    SocketTableEntry* e = UsedEntry(socketId);
    zzSocket* s = TargetOf(e);
    if (!s) return -1;
    if (framed && e->socket && s->reliable) return ReliableUDP_Send(socketId, name, url, port, data, size);
    if (s->IsStream()) {
        SystemConsole.Output("%s() - can only send UDP on UDP sockets\n", name);
        return -1;
    }
    return s->SendTo(url, port, data, size, framed);
}

void InitNetworkingFunctions() {
    KV_ASSERT(Thread_IsMain());
    {
        SocketMutexScope lock;
        for (SocketTableEntry& e : g_SocketTable) e = SocketTableEntry{};
    }
    Function_Add("network_create_socket", F_NetworkCreateSocket, 1, 0);
    Function_Add("network_create_socket_ext", F_NetworkCreateSocketExt, 2, 0);
    Function_Add("network_create_server", F_NetworkCreateServer, 3, 0);
    Function_Add("network_create_server_raw", F_NetworkCreateServerRaw, 3, 0);
    Function_Add("network_connect", F_NetworkConnect, 3, 0);
    Function_Add("network_connect_raw", F_NetworkConnectRaw, 3, 0);
    Function_Add("network_connect_async", F_NetworkConnectAsync, 3, 0);
    Function_Add("network_connect_raw_async", F_NetworkConnectRawAsync, 3, 0);
    Function_Add("network_send_packet", F_NetworkSendPacket, 3, 0);
    Function_Add("network_send_raw", F_NetworkSendRaw, 3, 0);
    Function_Add("network_send_broadcast", F_NetworkSendBroadcast, 3, 0);
    Function_Add("network_send_udp", F_NetworkSendUdp, 5, 0);
    Function_Add("network_send_udp_raw", F_NetworkSendUdpRaw, 5, 0);
    Function_Add("network_resolve", F_NetworkResolve, 1, 0);
    Function_Add("network_destroy", F_NetworkDestroy, 1, 0);
    Function_Add("network_set_timeout", F_NetworkSetTimeout, 3, 0);
    Function_Add("network_set_config", F_NetworkSetConfig, -1, 0);
}
