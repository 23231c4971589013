// The bytes the socket layer puts on the wire: the 12-byte framing header in
// front of every message of a non-raw stream and of every framed datagram,
// the records of the connect handshake between a client and a non-raw
// server, and WebSocket frames as a server writes them.
//
// Framing header (32-bit little-endian words): magic 0xDEADC0DE, header size
// 12, payload length (signed), then the payload. Handshake: the server greets
// with "KV:Studio-Connect" and a NUL (18 bytes), the client logs in with its
// two signature words, 16 and a reserved word (16 bytes), the server confirms
// with its two words and 12 (12 bytes), or refuses with "KV:BYE" (6 bytes, no
// NUL) when it is full.
#pragma once
#include <cstddef>
#include <cstdint>

class zzSocket;

constexpr uint32_t kFrameMagic = 0xDEADC0DEu;
constexpr uint32_t kFrameHeaderSize = 12;
// A remote debugger's packets pass through the same sockets.
constexpr uint32_t kDebuggerMagic = 0xBE11C0DEu;
constexpr uint32_t kDebuggerHeaderSize = 44;

constexpr char kHandshakeGreeting[] = "KV:Studio-Connect";  // sent with its NUL
constexpr uint32_t kHandshakeGreetingSize = 18;
constexpr char kHandshakeRefusal[] = "KV:BYE";  // sent without a NUL
constexpr uint32_t kHandshakeRefusalSize = 6;
// The signature words: they show the server a client of this system, and the
// client its server.
constexpr uint32_t kLoginWord1 = 0x4B564C47u;  // "GLVK"
constexpr uint32_t kLoginWord2 = 0x6E69676Cu;  // "lgin"
constexpr uint32_t kLoginSize = 16;
constexpr uint32_t kConfirmWord1 = 0x4B564F4Bu;  // "KOVK"
constexpr uint32_t kConfirmWord2 = 0x6D726663u;  // "cfrm"
constexpr uint32_t kConfirmSize = 12;

inline uint32_t Frame_Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Frame_Write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The header of a message of `length` bytes.
void Frame_WriteHeader(uint8_t* out, uint32_t length);
// The login record and the confirmation.
void Frame_LoginRecord(uint8_t out[kLoginSize]);
void Frame_Confirmation(uint8_t out[kConfirmSize]);

// One unmasked WebSocket frame with FIN set (opcode 1 text, 2 binary): false
// with the size needed in *size when the output is too small, else the frame
// written and its size in *size.
bool WebSocket_EncodeFrame(uint8_t* output, size_t* size, const uint8_t* data, size_t length, bool mask, bool text);
// The same for any opcode (a pong).
bool WebSocket_EncodeFrameOp(uint8_t* output, size_t* size, const uint8_t* data, size_t length, uint8_t opcode);

// The Sec-WebSocket-Accept value of a key (RFC 6455): Base64 of the SHA-1 of
// the key and the protocol's GUID.
void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[32]);

// One step of the client's side of the handshake: 0 failed, 1 in progress, 2
// completed.
int32_t ProcessKVSHandshake(zzSocket* socket);
