// One network endpoint: a client socket a script made (TCP, UDP or
// WebSocket), the listening socket of a server, or a client a server
// accepted. It owns its system socket (or its WebSocket client), its
// buffers, its connect and handshake progress and its per-tick reading, and
// hands every message it receives to the game as a networking data event.
//
// Invariants:
// - Buffers only grow: the receive buffer by what a read needs plus 16 KB
//   (stream) or by 32 KB at a time (datagram), the pending blocks to what
//   they hold.
// - A stream keeps the bytes of a message that has not arrived whole
//   (`unpackPending`) and skips the rest of an oversize one across reads
//   (`unpackDiscard`); a datagram stands alone and carries nothing over.
// - A write on a stream never cuts it: what the system does not take now
//   waits (`outgoing`) and goes out, in order, before anything newer.
// - Client sockets never report a disconnection; servers report their
//   clients'.
// Main thread only, with SocketMutex held by the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/socket/socket.h"

class WebSocketClient;
struct WebSocketURL;
class zzServer;

// Socket types (the create builtins' `type`).
enum : int32_t {
    kSocketTcp = 0,
    kSocketUdp = 1,
    kSocketBluetooth = 2,
    kSocketWs = 6,
    kSocketWss = 7,  // eSocketType_wss
};
inline bool Socket_IsStreamKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 6 || kind == 7; }
inline bool Socket_IsDatagramKind(int32_t kind) { return kind == 1 || kind == 4 || kind == 5; }
inline bool Socket_IsWebSocketKind(int32_t kind) { return kind == 6 || kind == 7; }

// States of a socket; 1 and 4 only on a server's client.
enum : int32_t {
    kSocketIdle = 0,
    kSocketWaitingLogin = 1,
    kSocketConnected = 2,
    kSocketClosed = 3,
    kSocketWaitingUpgrade = 4,
};

// The largest message a created socket takes, and a server's (and its
// clients').
constexpr int32_t kSocketMaxMessage = 0x4000000;
constexpr int32_t kServerMaxMessage = 0x400000;

// Bytes kept between reads: saving grows the block when needed (it never
// shrinks) and copies the bytes unless they start it already.
struct PendingBytes {
    std::vector<uint8_t> block;
    size_t kept = 0;
    void Save(const uint8_t* bytes, size_t n);
    void Clear() { kept = 0; }
};

// What a stream read came to.
enum class StreamResult { Nothing, Taken, Freed };

class zzSocket {
public:
    zzSocket(int32_t kind, int32_t maxMessageSize);
    // A socket a server accepted, with a 4096-byte receive buffer when asked.
    zzSocket(PlatformSocket accepted, int32_t kind, int32_t maxMessageSize, bool withBuffer);
    ~zzSocket();
    zzSocket(const zzSocket&) = delete;
    zzSocket& operator=(const zzSocket&) = delete;

    void AllocBuffer(size_t size);
    // The WebSocket client, the buffers and the protocol text go.
    void FreeBuffers();
    // FreeBuffers, the system socket closed, the groups left, the URL and the
    // pending blocks freed.
    void Close();

    // ---- connecting -----------------------------------------------------------------------
    // The builtins' connect: 0, or a negative code.
    int32_t ConnectWrap(const char* url, int32_t port, bool handshake);
    void StartWebSocket();
    // The tick's step of a pending connect, WebSocket connect or handshake.
    void ProcessConnect();

    // ---- receiving ------------------------------------------------------------------------
    // Reads a stream (a server's client when `server` is given).
    StreamResult ProcessStream(zzServer* server);
    // Reads every waiting datagram.
    void ProcessUDP();
    // n bytes exactly (one message of a WebSocket client): 2 when they came,
    // 1 when not yet, 0 when something else came or the read failed.
    int32_t ReadExact(uint8_t* buffer, uint32_t n);
    // Posts the message as a data event (messageType -1: none).
    void DeliverMessage(uint32_t length, const uint8_t* data, int32_t messageType);

    // ---- framing (framing.cpp) ------------------------------------------------------------
    // Takes one message out of the bytes at [cursor, end), moving the cursor;
    // false when there is none (yet).
    bool UnpackKVS(uint8_t*& cursor, uint8_t*& end, uint8_t** message, uint32_t* length);
    // The same for a server's WebSocket client: one message out of its frames.
    bool DecodeWebSocketFrames(uint8_t*& cursor, uint8_t*& end, uint8_t** payload, uint32_t* length, bool* text);
    // One framed message written whole: the bytes with the header, or -1.
    int32_t SendPacket(const uint8_t* data, uint32_t length);
    // One WebSocket message (framed: with the header inside): length or -1.
    int32_t SendWebSocket(const uint8_t* data, uint32_t length, bool framed, bool text);
    // One datagram, framed or not: its length, or a negative code.
    int32_t SendTo(const char* host, int32_t port, const uint8_t* data, uint32_t length, bool framed);

    // ---- multicast ------------------------------------------------------------------------
    void SetMulticast(bool on);

    // ---- system operations (socket_system.cpp) --------------------------------------------
    int32_t Create();
    int32_t Bind(int32_t port);
    int32_t Listen(int32_t backlog);
    PlatformSocket Accept();
    void CloseSocket();
    int32_t SetTimeouts(int32_t readMs, int32_t writeMs);
    int32_t SetAbortiveClose();
    int32_t BytesAvailable();
    int64_t Read(uint8_t* buffer, size_t size);
    // All the bytes, now or (what the system does not take now) later: the
    // length, or -1 when the socket failed or too much waits already.
    int64_t Write(const uint8_t* data, size_t length);
    // The same for two blocks, one after the other (a header and its payload).
    int64_t WriteTwo(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength);
    // Sends what waits, never waiting itself; false when the socket failed.
    bool FlushOutgoing();
    int64_t ReceiveFrom(uint8_t* buffer, size_t size, const char** address, int32_t* port);
    int32_t SendDatagram(const char* host, int32_t port, const uint8_t* data, size_t length);
    void UpdatePeerName();
    int32_t PollConnect();
    int32_t Connect(const char* host, int32_t port);
    int32_t SendBroadcast(int32_t port, const uint8_t* data, size_t length);
    void SyncMulticastGroups(const std::vector<uint32_t>& interfaces);

    bool HasSystemSocket() const { return system != kNoSocket; }
    bool IsStream() const { return Socket_IsStreamKind(kind); }
    bool IsDatagram() const { return Socket_IsDatagramKind(kind); }

    PlatformSocket system = kNoSocket;
    int32_t kind;
    PlatformAddress acceptAddress;
    int32_t state = kSocketIdle;
    bool debugger = false;
    bool connectPending = false;
    bool webSocketPending = false;
    bool handshakeWanted = false;
    bool handshakeInProgress = false;
    bool reliable = false;
    bool raw = false;
    bool multicast = false;
    bool broadcastEnabled = false;
    int32_t handshakeStep = 0;
    int64_t handshakeStepStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> receive;  // its size is the receive buffer's
    std::vector<uint8_t> sendBuffer;
    PendingBytes unpackPending;
    uint64_t unpackDiscard = 0;
    PendingBytes framePending;
    uint64_t frameDiscard = 0;
    int32_t id = -1;
    char addressText[64] = {};
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t readTimeout = 120;
    int32_t writeTimeout = 120;
    std::string protocol;  // the WebSocket sub-protocol; empty: none
    int32_t maxMessageSize;
    std::unique_ptr<WebSocketURL> webSocketUrl;
    WebSocketClient* webSocket = nullptr;
    zzServer* owner = nullptr;
    std::vector<uint8_t> reassembly;
    size_t reassemblyLength = 0;
    bool messageIsText = false;
    bool discardingFragments = false;
    std::set<uint32_t> joinedInterfaces;
    std::string outgoing;
};

// The bytes of a message as rows of 16 on the debug console: "%08x :: ",
// " %02x" per byte, a tab, " %c" per byte (anything but a letter or digit as
// "."), a line feed.
void Console_HexDump(const uint8_t* data, uint32_t length);
