#include "runner/net/sockets/zz_server.h"

#include <cerrno>
#include <cstring>

#include "runner/base/console.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_socket.h"

// ---- the set -------------------------------------------------------------------------------

bool SocketSet::Add(zzSocket* socket, bool read, bool write, bool error) {
    if (Count() >= kMaxMembers) return false;
    members_.push_back(socket);
    entries_.push_back({socket->system, uint8_t((read ? kPollRead : 0) | (write ? kPollWrite : 0) | (error ? kPollError : 0)), 0});
    return true;
}

bool SocketSet::Remove(zzSocket* socket) {
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i] != socket) continue;
        members_[i] = members_.back();
        entries_[i] = entries_.back();
        members_.pop_back();
        entries_.pop_back();
        return true;
    }
    return false;
}

int32_t SocketSet::Select(int32_t ms) {
    // A member's socket may have been closed or replaced since it was added.
    for (size_t i = 0; i < members_.size(); ++i) entries_[i].socket = members_[i]->system;
    return PlatformSocket_Poll(entries_.data(), entries_.size(), ms);
}

bool SocketSet::IsSet(int32_t i, uint8_t which) const {
    if (i < 0 || i >= Count()) return false;
    return entries_[size_t(i)].ready & which;
}

// ---- the server ------------------------------------------------------------------------------

zzServer::zzServer(bool isRaw) : receive(65536), raw(isRaw) {
    if (!g_Network.started) {
        Network_Startup();
        g_Network.started = true;
    }
}

zzServer::~zzServer() { Close(); }

int32_t zzServer::Start(int32_t serverKind, int32_t listenPort, int32_t maximum, bool debugger) {
    maxClients = maximum;
    kind = serverKind;
    if (kind == kSocketBluetooth || kind >= 8 || kind < 0) return -1;
    delete listening;
    listening = nullptr;
    auto* s = new zzSocket(kind, kServerMaxMessage);
    s->debugger = debugger;
    s->Create();
    auto fail = [&](int32_t result) {
        s->Close();
        delete s;
        return result;
    };
    if (!s->HasSystemSocket()) {
        SystemConsole.Output("Error: Can't open main server socket\n");
        return fail(-1);
    }
    if (const int32_t e = s->Bind(listenPort); e != 0) {
        SystemConsole.Output("cannot bind port \n");
        return fail(-e);
    }
    if (Socket_IsStreamKind(kind)) {
        if (const int32_t e = s->Listen(5); e != 0) {
            SystemConsole.Output("cannot listen on selected port\n");
            return fail(-e);
        }
    }
    listening = s;
    listening->port = listenPort;
    // Port 0 asks the system for one: the port it picked is the listening port.
    PlatformAddress local;
    if (listenPort == 0 && PlatformSocket_LocalAddress(s->system, &local)) listening->port = local.port;
    set = std::make_unique<SocketSet>();
    set->Add(listening, true, false, false);
    return 0;
}

void zzServer::SetId(int32_t serverId) {
    id = serverId;
    if (listening) listening->id = serverId;
}

bool zzServer::RemoveClient(zzSocket* client) {
    if (!set || !set->Remove(client)) return false;
    --clientCount;
    return true;
}

void zzServer::Close() {
    if (listening) {
        if (set) set->Remove(listening);
        listening->Close();
        delete listening;
        listening = nullptr;
    }
    set.reset();
    receive.clear();
    receive.shrink_to_fit();
}

void zzServer::Process() {
    if (!listening || !set) return;
    if (Socket_IsStreamKind(kind)) ProcessStreams();
    else ProcessDatagrams();
}

void zzServer::ProcessDatagrams() {
    if (set->Select(0) <= 0) return;
    for (int32_t i = 0; i < set->Count(); ++i) {
        if (!set->IsSet(i, SocketSet::kRead) || set->Member(i) != listening) continue;
        for (;;) {
            const int32_t readable = listening->BytesAvailable();
            while (size_t(readable) > receive.size()) receive.resize(receive.size() + 32768);
            const char* from = nullptr;
            int32_t fromPort = 0;
            const int64_t n = listening->ReceiveFrom(receive.data(), receive.size(), &from, &fromPort);
            if (n <= 0) break;
            std::snprintf(listening->addressText, sizeof listening->addressText, "%s", from);
            listening->port = fromPort;
            listening->otherPort = fromPort;
            ProcessClientData(listening, receive.data(), uint32_t(n), -1);
        }
    }
}

void zzServer::ProcessStreams() {
    SocketMutexScope lock;
    // What waits to be sent goes first, oldest bytes first.
    for (int32_t i = 0; i < set->Count(); ++i)
        if (set->Member(i) != listening) set->Member(i)->FlushOutgoing();
    const int32_t ready = set->Select(0);
    if (ready == 0) return;
    if (ready < 0) Network_PrintSocketError(errno);
    for (int32_t i = 0; i < set->Count(); ++i) {
        if (!set->IsSet(i, SocketSet::kRead)) continue;
        zzSocket* member = set->Member(i);
        if (member == listening) {
            Accept();
            continue;
        }
        const StreamResult r = member->ProcessStream(this);
        if (r == StreamResult::Taken) continue;
        // The member left the set (its place now the last member's, which
        // is visited next).
        --i;
        if (r == StreamResult::Freed) continue;
        SystemConsole.Output("Client(%d) Disconnected: %s\n", member->id, member->addressText);
        const int32_t keptState = member->state;
        const int32_t keptPort = member->port;
        const int32_t keptOtherPort = member->otherPort;
        char keptAddress[sizeof member->addressText];
        std::memcpy(keptAddress, member->addressText, sizeof keptAddress);
        const int32_t entry = FreeSocket(member);
        if (keptState >= kSocketConnected)
            Network_PostConnectEvent(kNetworkDisconnect, id, entry, keptPort, keptOtherPort, keptAddress);
    }
}

void zzServer::Refuse(zzSocket* client) {
    client->UpdatePeerName();
    SystemConsole.Output("Client Refused: %s\n", client->addressText);
    if (client->Write(reinterpret_cast<const uint8_t*>(kHandshakeRefusal), kHandshakeRefusalSize) !=
        int64_t(kHandshakeRefusalSize))
        SystemConsole.Output("send error\n");
    client->CloseSocket();
    client->Close();
    delete client;
}

void zzServer::Accept() {
    const PlatformSocket accepted = listening->Accept();
    // Nothing was waiting after all (another poll took it) or the system
    // refused: no client, nothing counted.
    if (accepted == kNoSocket) return;
    auto* client = new zzSocket(accepted, kind, kServerMaxMessage, true);
    client->owner = this;
    client->raw = raw;
    if (clientCount >= maxClients) {
        Refuse(client);
        return;
    }
    const int32_t entry = SocketTable_Alloc();
    if (entry < 0) {
        Refuse(client);
        return;
    }
    g_SocketTable[entry].socket = client;
    g_SocketTable[entry].owner = this;
    client->id = entry;
    ++clientCount;
    set->Add(client, true, false, false);
    client->UpdatePeerName();
    SystemConsole.Output("Client(%d) Connected: %s\n", entry, client->addressText);
    client->port = listening->port;
    if (!raw && kind != kSocketWs) {
        client->state = kSocketWaitingLogin;
        if (client->Write(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize) !=
            int64_t(kHandshakeGreetingSize)) {
            SystemConsole.Output("send error\n");
            // A client that cannot be greeted gives its entry and its place
            // back at once.
            FreeSocket(client);
            return;
        }
    }
    if (kind == kSocketWs) {
        client->state = kSocketWaitingUpgrade;
    } else if (raw) {
        client->state = kSocketConnected;
        Network_PostConnectEvent(kNetworkConnect, id, entry, client->port, client->otherPort, client->addressText);
    }
}

bool zzServer::ProcessClientData(zzSocket* client, const uint8_t* data, uint32_t length, int32_t messageType) {
    const bool datagram = Socket_IsDatagramKind(client->kind);
    if (!datagram) {
        if (client->state == kSocketWaitingUpgrade) return WebSocketUpgrade(client, data, length);
        if (client->state == kSocketWaitingLogin) {
            const bool login = length >= 12 && Frame_Read32(data) == kLoginWord1 && Frame_Read32(data + 4) == kLoginWord2 &&
                               Frame_Read32(data + 8) == kLoginSize;
            if (!login) {
                SystemConsole.Output("ERROR: login failed\n");
                RemoveClient(client);
                FreeSocket(client);
                return false;
            }
            uint8_t confirmation[kConfirmSize];
            Frame_Confirmation(confirmation);
            if (kind == kSocketWs) client->SendWebSocket(confirmation, kConfirmSize, false, false);
            else client->Write(confirmation, kConfirmSize);
            Network_PostConnectEvent(kNetworkConnect, id, client->id, client->port, client->otherPort, client->addressText);
            client->state = kSocketConnected;
            return true;
        }
        if (client->state != kSocketConnected) return true;
    }
    if (datagram && length >= kFrameHeaderSize && Frame_Read32(data) == kFrameMagic &&
        Frame_Read32(data + 4) == kFrameHeaderSize && uint64_t(Frame_Read32(data + 8)) + kFrameHeaderSize <= length) {
        const uint32_t n = Frame_Read32(data + 8);
        data += kFrameHeaderSize;
        length = n;
    }
    client->DeliverMessage(length, data, messageType);
    return true;
}
