#include "runner/net/sockets/zz_socket.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/time/timing.h"
#include "platform/websocket/websocket.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_table.h"
#include "runner/net/sockets/framing.h"
#include "runner/net/sockets/reliable_udp.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_server.h"

namespace {

void WebSocketLine(const char* text) { SystemConsole.Output("%s", text); }

bool TimedOut(int64_t since) { return Timing_GetMicros() - since > int64_t(g_Network.connectTimeoutMs) * 1000; }

}  // namespace

void PendingBytes::Save(const uint8_t* bytes, size_t n) {
    if (n == 0) {
        kept = 0;
        return;
    }
    const uint8_t* start = block.data();
    const bool inside = !block.empty() && bytes >= start && bytes < start + block.size();
    if (inside) {
        if (bytes != start) std::memmove(block.data(), bytes, n);
    } else {
        if (block.size() < n) block.resize(n);
        std::memcpy(block.data(), bytes, n);
    }
    kept = n;
}

void Console_HexDump(const uint8_t* data, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    for (uint32_t row = 0; row < length; row += 16) {
        const uint32_t n = std::min<uint32_t>(16, length - row);
        char line[16 * 3 + 16 * 2 + 32];
        int at = std::snprintf(line, sizeof line, "%08x :: ", row);
        for (uint32_t i = 0; i < n; ++i) at += std::snprintf(line + at, sizeof line - size_t(at), " %02x", data[row + i]);
        line[at++] = '\t';
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = data[row + i];
            at += std::snprintf(line + at, sizeof line - size_t(at), " %c", std::isalnum(c) ? char(c) : '.');
        }
        SystemConsole.Output("%.*s\n", at, line);
    }
}

zzSocket::zzSocket(int32_t socketKind, int32_t maxMessage) : kind(socketKind), maxMessageSize(maxMessage) {}

zzSocket::zzSocket(PlatformSocket accepted, int32_t socketKind, int32_t maxMessage, bool withBuffer)
    : zzSocket(socketKind, maxMessage) {
    system = accepted;
    if (withBuffer) AllocBuffer(4096);
}

zzSocket::~zzSocket() { Close(); }

void zzSocket::AllocBuffer(size_t size) { receive.assign(size, 0); }

void zzSocket::FreeBuffers() {
    delete webSocket;
    webSocket = nullptr;
    receive.clear();
    receive.shrink_to_fit();
    reassembly.clear();
    reassembly.shrink_to_fit();
    reassemblyLength = 0;
    protocol.clear();
}

void zzSocket::Close() {
    FreeBuffers();
    CloseSocket();
    joinedInterfaces.clear();
    webSocketUrl.reset();
    unpackPending = PendingBytes{};
    framePending = PendingBytes{};
}

// ---- connecting ------------------------------------------------------------------------------

void zzSocket::StartWebSocket() {
    delete webSocket;
    webSocket = WebSocket_Connect(id, *webSocketUrl, protocol.empty() ? nullptr : protocol.c_str(), maxMessageSize,
                                  WebSocketLine);
    webSocketPending = true;
}

int32_t zzSocket::ConnectWrap(const char* url, int32_t toPort, bool handshake) {
    const bool ws = Socket_IsWebSocketKind(kind);
    const char* host = url;
    if (ws) {
        auto parsed = std::make_unique<WebSocketURL>();
        std::string error;
        if (!ParseWebSocketURL(url, kind == kSocketWss, parsed.get(), &error)) {
            SystemConsole.Output("Unable to parse WebSocket URL '%s'\n", url);
            return -1;
        }
        if (kind == kSocketWss && !parsed->secure) {
            SystemConsole.Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", url);
            parsed->secure = 1;
            if (parsed->port == 80) parsed->port = 443;
        }
        if (toPort != 0) parsed->port = uint16_t(toPort);
        webSocketUrl = std::move(parsed);
        host = webSocketUrl->host.c_str();
        toPort = webSocketUrl->port;
        port = toPort;
        std::snprintf(addressText, sizeof addressText, "%s", host);
    }
    handshakeWanted = handshake;
    connectStart = Timing_GetMicros();
    if (ws) {
        StartWebSocket();
    } else if (const int32_t r = Connect(host, toPort); r != 0) {
        SystemConsole.Output("Socket ConnectWrap failed error:%d\n", r);
        return r > 0 ? -1 : r;
    }
    if (g_Network.nonBlockingConnect) {
        SystemConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                             handshakeWanted ? 1 : 0, id);
        return 0;
    }
    if (ws) {
        SystemConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", id, host);
        int32_t r = 0;
        while (r == 0 && !TimedOut(connectStart)) {
            r = webSocket->WaitForConnection(50);
            Network_ProcessServers();
        }
        webSocketPending = false;
        if (r != 1) {
            delete webSocket;
            webSocket = nullptr;
            return -1;
        }
    }
    if (handshakeWanted) {
        handshakeStep = 0;
        for (;;) {
            const int32_t r = ProcessKVSHandshake(this);
            if (r == 2) break;
            if (r == 0) {
                delete webSocket;
                webSocket = nullptr;
                webSocketPending = false;
                CloseSocket();
                return -1;
            }
            Network_ProcessServers();
            // The peer's answer takes a moment; the runner's clock decides
            // when it is too late.
            Timing_Sleep(1000, false);
        }
    }
    SystemConsole.Output("Socket(%d): Synchronous connection completed\n", id);
    return 0;
}

void zzSocket::ProcessConnect() {
    if (connectPending) {
        const int32_t r = PollConnect();
        if (r == 0) {
            if (!TimedOut(connectStart)) return;
            SystemConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", id,
                                 static_cast<long long>(connectStart), static_cast<long long>(Timing_GetMicros()));
            connectPending = false;
            CloseSocket();
            Network_PostConnectResultEvent(id, false);
            return;
        }
        connectPending = false;
        if (r < 0) {
            CloseSocket();
            Network_PostConnectResultEvent(id, false);
            return;
        }
        if (Socket_IsWebSocketKind(kind)) {
            StartWebSocket();
        } else if (handshakeWanted) {
            handshakeStep = 0;
            handshakeInProgress = true;
        } else {
            Network_PostConnectResultEvent(id, true);
        }
    }
    if (webSocketPending && webSocket) {
        int32_t r = webSocket->PollConnection();
        if (r == 0 && TimedOut(connectStart)) {
            SystemConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", id,
                                 static_cast<long long>(connectStart), static_cast<long long>(Timing_GetMicros()));
            r = 2;
        }
        if (r == 1) {
            webSocketPending = false;
            if (handshakeWanted) {
                handshakeStep = 0;
                handshakeInProgress = true;
            } else {
                Network_PostConnectResultEvent(id, true);
            }
        } else if (r == 2) {
            delete webSocket;
            webSocket = nullptr;
            webSocketPending = false;
            Network_PostConnectResultEvent(id, false);
        }
    }
    if (handshakeInProgress) {
        const int32_t r = ProcessKVSHandshake(this);
        if (r == 0) {
            delete webSocket;
            webSocket = nullptr;
            webSocketPending = false;
            CloseSocket();
            handshakeInProgress = false;
            Network_PostConnectResultEvent(id, false);
        } else if (r == 2) {
            handshakeInProgress = false;
            Network_PostConnectResultEvent(id, true);
        }
    }
}

// ---- receiving -------------------------------------------------------------------------------

namespace {

// Hands one message on: to the server when there is one (false when the
// client went with it), else as a data event.
bool Hand(zzSocket* s, zzServer* server, uint8_t* message, uint32_t length, int32_t messageType) {
    if (server) return server->ProcessClientData(s, message, length, messageType);
    s->DeliverMessage(length, message, messageType);
    return true;
}

}  // namespace

StreamResult zzSocket::ProcessStream(zzServer* server) {
    if (Socket_IsWebSocketKind(kind) && !owner) {
        bool any = false;
        const uint8_t* data = nullptr;
        size_t length = 0;
        bool text = false;
        while (webSocket && webSocket->Receive(&data, &length, &text)) {
            any = true;
            // The client's bytes stay its own until its next Receive; the
            // unpacker may unmask or keep them, so it works on a copy.
            std::vector<uint8_t> copy(data, data + length);
            uint8_t* cursor = copy.data();
            uint8_t* end = cursor + copy.size();
            uint8_t* message = nullptr;
            uint32_t n = 0;
            if (UnpackKVS(cursor, end, &message, &n)) {
                if (!Hand(this, server, message, n, text ? 2 : 1)) return StreamResult::Freed;
            } else {
                SystemConsole.Output("Got a WebSocket message, but UnpackKVS() didn't like it, dropping!\n");
            }
        }
        return any ? StreamResult::Taken : StreamResult::Nothing;
    }
    const int32_t announced = BytesAvailable();
    if (announced <= 0 || receive.empty()) return StreamResult::Nothing;
    size_t got = 0;
    while (got < size_t(announced)) {
        const size_t want = size_t(announced) - got;
        if (want > receive.size() - got) receive.resize(got + want + 16 * 1024);
        const int64_t n = Read(receive.data() + got, want);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got == 0) return StreamResult::Nothing;
    uint8_t* cursor = receive.data();
    uint8_t* end = cursor + got;
    uint8_t* message = nullptr;
    uint32_t n = 0;
    if (owner && kind == kSocketWs) {
        uint8_t* payload = nullptr;
        uint32_t payloadLength = 0;
        bool text = false;
        while (DecodeWebSocketFrames(cursor, end, &payload, &payloadLength, &text)) {
            uint8_t* at = payload;
            uint8_t* stop = payload + payloadLength;
            while (UnpackKVS(at, stop, &message, &n))
                if (!Hand(this, server, message, n, text ? 2 : 1)) return StreamResult::Freed;
        }
        return StreamResult::Taken;
    }
    while (UnpackKVS(cursor, end, &message, &n))
        if (!Hand(this, server, message, n, -1)) return StreamResult::Freed;
    return StreamResult::Taken;
}

void zzSocket::ProcessUDP() {
    for (;;) {
        const int32_t readable = BytesAvailable();
        if (size_t(readable) > receive.size()) receive.resize(receive.size() + 32768 * ((size_t(readable) - receive.size()) / 32768 + 1));
        const char* from = nullptr;
        int32_t fromPort = 0;
        const int64_t n = ReceiveFrom(receive.data(), receive.size(), &from, &fromPort);
        if (n <= 0) return;
        std::snprintf(addressText, sizeof addressText, "%s", from);
        port = fromPort;
        uint8_t* cursor = receive.data();
        uint8_t* end = cursor + n;
        if (reliable) {
            const int32_t at = ReliableUDP_Unwrap(id, cursor, uint32_t(n), addressText, port);
            if (at < 0) continue;
            cursor += at;
        }
        uint8_t* message = nullptr;
        uint32_t length = 0;
        if (UnpackKVS(cursor, end, &message, &length)) DeliverMessage(length, message, -1);
        else SystemConsole.Output("Got a UDP packet, but UnpackKVS() didn't like it, dropping!\n");
    }
}

int32_t zzSocket::ReadExact(uint8_t* buffer, uint32_t n) {
    if (Socket_IsWebSocketKind(kind) && !owner) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        bool text = false;
        if (!webSocket || !webSocket->Receive(&data, &length, &text)) return 1;
        if (length != n) return 0;
        std::memcpy(buffer, data, n);
        return 2;
    }
    if (BytesAvailable() < int32_t(n)) return 1;
    return Read(buffer, n) == int64_t(n) ? 2 : 0;
}

void zzSocket::DeliverMessage(uint32_t length, const uint8_t* data, int32_t messageType) {
    if (g_RunSettings.networkDebug) {
        SystemConsole.Output("RCV : ");
        Console_HexDump(data, length);
    }
    // A fixed buffer of exactly the message, over a block filled once (not
    // cleared first: every byte is the message's).
    void* block = KV_ALLOC(length ? length : 1, false);
    if (length) std::memcpy(block, data, length);
    const int32_t buffer = Buffer_CreateFromMemory(block, int32_t(length), true, BUFFER_FIXED, 1);
    if (buffer < 0) return;
    Network_PostDataEvent(id, buffer, length, messageType);
}

// ---- sending ---------------------------------------------------------------------------------

int32_t zzSocket::SendTo(const char* host, int32_t toPort, const uint8_t* data, uint32_t length, bool framed) {
    const size_t total = size_t(length) + (framed ? kFrameHeaderSize : 0);
    if (sendBuffer.size() < total) sendBuffer.resize(total);
    uint8_t* at = sendBuffer.data();
    if (framed) {
        Frame_WriteHeader(at, length);
        at += kFrameHeaderSize;
    }
    if (length) std::memcpy(at, data, length);
    const int32_t r = SendDatagram(host, toPort, sendBuffer.data(), total);
    return r < 0 ? r : int32_t(total);
}

void zzSocket::SetMulticast(bool on) {
    multicast = on;
    if (kind == kSocketUdp) SyncMulticastGroups(on ? Network_InterfaceSet() : std::vector<uint32_t>{});
}
