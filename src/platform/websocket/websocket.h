// WebSocket clients (RFC 6455) for the ws and wss schemes: the connection,
// the opening handshake and whole messages both ways. A client is polled by
// its owner, who never waits on it unless it asks to (WaitForConnection):
// each call does what the system allows at once and returns.
//
// Invariants:
// - The opening handshake's answer must be 101 with the Sec-WebSocket-Accept
//   value of the key sent; anything else fails the connection, the server's
//   status and body told to the log.
// - wss checks the server's certificate and name (or address) against the
//   system's trust store, or the trust file a test named; there is no way to
//   turn the check off.
// - A received message is handed out whole, fragments joined, in the order
//   the server sent it; a message (or a single frame) above the client's
//   size limit is skipped with a warning, never held.
// - Frames the client sends are masked; pings are answered with pongs; the
//   server's close (or the end of the stream) closes the client, and the
//   messages that came before it are still handed out.
// One thread per client at a time; nothing here starts a thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct WebSocketURL {
    int32_t secure = 0;  // 0 ws, 1 wss
    std::string host;    // without the brackets of an IPv6 address
    bool bracketedIPv6 = false;
    uint16_t port = 0;
    std::string path;  // from its "/", the query included
};

// Parses "ws://host:port/path" (the scheme and the port optional); a url
// without a scheme is secure when defaultSecure. False, with "Invalid
// WebSocket URL '<url>'" in *error, when it cannot be read.
bool ParseWebSocketURL(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error);

// Where the client's lines go (each ends in a line feed).
using WebSocketLog = void (*)(const char* text);

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 1 connected, 2 failed, 0 still connecting.
    virtual int32_t PollConnection() = 0;
    // The same after waiting at most ms (negative: without limit) for the
    // connection to be made or to fail; 0 when the time passed.
    virtual int32_t WaitForConnection(int32_t ms) = 0;
    // Queues one message and sends what the system takes now; false when the
    // connection is not made yet, was closed (said in the log) or failed, or
    // when more than the size limit still waits to be sent.
    virtual bool Send(const void* data, size_t length, bool text) = 0;
    // The next whole message, if one has arrived: its bytes stay valid until
    // the next call. Also sends what waits to be sent.
    virtual bool Receive(const uint8_t** data, size_t* length, bool* text) = 0;
    // Whether the server closed the connection (or it ended).
    virtual bool IsClosed() = 0;
};

// Starts a connection to the url; never null (a connection that cannot even
// start fails at its first poll). `protocol` (may be null) is sent as the
// Sec-WebSocket-Protocol header, `socketId` names the client in its lines,
// `maxMessage` is the size limit of a received message.
WebSocketClient* WebSocket_Connect(int32_t socketId, const WebSocketURL& url, const char* protocol,
                                   int32_t maxMessage, WebSocketLog log);

// Tests: a file of certificates wss trusts in place of the system's store;
// null goes back to the system's.
void WebSocket_SetTrustFile(const char* path);
