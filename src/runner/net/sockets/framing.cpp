#include "runner/net/sockets/framing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "platform/websocket/websocket.h"
#include "runner/base/console.h"
#include "runner/base/digest.h"
#include "runner/base/support.h"
#include "runner/data/command_line.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"

namespace {

constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void Discarding(uint64_t length, int32_t id) {
    SystemConsole.Output("WARNING: Discarding %llu byte message on socket %d - use network_set_config() to increase "
                         "message size limit\n",
                         static_cast<unsigned long long>(length), id);
}

// Skips what is still to be discarded, then puts kept bytes in front of the
// new ones (the cursor and end then point into the kept block).
void Resume(PendingBytes& pending, uint64_t& discard, uint8_t*& cursor, uint8_t*& end) {
    if (discard > 0) {
        const uint64_t skip = std::min<uint64_t>(discard, uint64_t(end - cursor));
        cursor += skip;
        discard -= skip;
    }
    if (pending.kept > 0) {
        const size_t add = size_t(end - cursor);
        const size_t total = pending.kept + add;
        if (pending.block.size() < total) pending.block.resize(total);
        if (add) std::memmove(pending.block.data() + pending.kept, cursor, add);
        cursor = pending.block.data();
        end = cursor + total;
        pending.kept = 0;
    }
}

bool TimedOut(int64_t since, int64_t now) { return (now - since) / 1000 > g_Network.connectTimeoutMs; }

}  // namespace

void Frame_WriteHeader(uint8_t* out, uint32_t length) {
    Frame_Write32(out, kFrameMagic);
    Frame_Write32(out + 4, kFrameHeaderSize);
    Frame_Write32(out + 8, length);
}

void Frame_LoginRecord(uint8_t out[kLoginSize]) {
    Frame_Write32(out, kLoginWord1);
    Frame_Write32(out + 4, kLoginWord2);
    Frame_Write32(out + 8, kLoginSize);
    Frame_Write32(out + 12, 0);
}

void Frame_Confirmation(uint8_t out[kConfirmSize]) {
    Frame_Write32(out, kConfirmWord1);
    Frame_Write32(out + 4, kConfirmWord2);
    Frame_Write32(out + 8, kConfirmSize);
}

bool WebSocket_EncodeFrameOp(uint8_t* output, size_t* size, const uint8_t* data, size_t length, uint8_t opcode) {
    const size_t header = length <= 125 ? 2 : length <= 0xFFFF ? 4 : 10;
    if (!output || *size < header + length) {
        *size = header + length;
        return false;
    }
    output[0] = uint8_t(0x80 | opcode);
    if (header == 2) {
        output[1] = uint8_t(length);
    } else if (header == 4) {
        output[1] = 126;
        output[2] = uint8_t(length >> 8);
        output[3] = uint8_t(length);
    } else {
        output[1] = 127;
        for (int i = 0; i < 8; ++i) output[2 + i] = uint8_t(uint64_t(length) >> (56 - 8 * i));
    }
    if (length) std::memcpy(output + header, data, length);
    *size = header + length;
    return true;
}

bool WebSocket_EncodeFrame(uint8_t* output, size_t* size, const uint8_t* data, size_t length, bool, bool text) {
    // Servers never mask; every caller here asks for an unmasked frame.
    return WebSocket_EncodeFrameOp(output, size, data, length, text ? 0x1 : 0x2);
}

void WebSocket_AcceptValue(const char* key, size_t keyLength, char out[32]) {
    SHA1Context sha;
    SHA1_Init(&sha);
    SHA1_Update(&sha, key, uint32_t(keyLength));
    SHA1_Update(&sha, kWebSocketGuid, uint32_t(sizeof kWebSocketGuid - 1));
    SHA1_Final(&sha);
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(sha.digest[i] >> 24);
        digest[4 * i + 1] = uint8_t(sha.digest[i] >> 16);
        digest[4 * i + 2] = uint8_t(sha.digest[i] >> 8);
        digest[4 * i + 3] = uint8_t(sha.digest[i]);
    }
    Base64_Encode(digest, sizeof digest, out, 32);
}

// ---- unpacking -------------------------------------------------------------------------------

bool zzSocket::UnpackKVS(uint8_t*& cursor, uint8_t*& end, uint8_t** message, uint32_t* length) {
    const bool datagram = IsDatagram();
    // A datagram stands alone: nothing of one is kept for the next.
    if (!datagram) Resume(unpackPending, unpackDiscard, cursor, end);
    auto yield = [&](uint8_t* at, uint32_t n) {
        *message = at;
        *length = n;
        return true;
    };
    if (owner && state == kSocketWaitingUpgrade) {
        if (cursor == end) return false;
        uint8_t* at = cursor;
        cursor = end;
        return yield(at, uint32_t(end - at));
    }
    if (owner && state == kSocketWaitingLogin) {
        if (end - cursor < int64_t(kLoginSize)) {
            unpackPending.Save(cursor, size_t(end - cursor));
            cursor = end;
            return false;
        }
        uint8_t* at = cursor;
        cursor += kLoginSize;
        return yield(at, kLoginSize);
    }
    if (raw && !datagram) {
        if (cursor == end) return false;
        uint8_t* at = cursor;
        cursor = end;
        return yield(at, uint32_t(end - at));
    }
    while (end - cursor >= int64_t(kFrameHeaderSize)) {
        const uint32_t magic = Frame_Read32(cursor);
        const uint32_t headerSize = Frame_Read32(cursor + 4);
        const int32_t n = int32_t(Frame_Read32(cursor + 8));
        const bool frame = magic == kFrameMagic && headerSize == kFrameHeaderSize && n >= 0;
        // A debugger packet's length counts its own 44-byte header: anything
        // shorter is no packet (and would never move the cursor on).
        const bool debug = magic == kDebuggerMagic && headerSize == kDebuggerHeaderSize && n >= int32_t(kDebuggerHeaderSize);
        if (!frame && !debug) {
            if (datagram) break;
            SystemConsole.Output("WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network "
                                 "APIs?\n",
                                 id);
            cursor = end;
            unpackPending.Clear();
            return false;
        }
        const uint64_t total = frame ? uint64_t(kFrameHeaderSize) + uint32_t(n) : uint64_t(uint32_t(n));
        const uint64_t have = uint64_t(end - cursor);
        if (n > maxMessageSize) {
            Discarding(uint64_t(uint32_t(n)), id);
            if (total <= have) {
                cursor += total;
                continue;
            }
            if (!datagram) unpackDiscard = total - have;
            cursor = end;
            return false;
        }
        if (total > have) break;
        uint8_t* at = cursor;
        cursor += total;
        return frame ? yield(at + kFrameHeaderSize, uint32_t(n)) : yield(at, uint32_t(n));
    }
    if (datagram) {
        if (cursor == end) return false;
        uint8_t* at = cursor;
        cursor = end;
        return yield(at, uint32_t(end - at));
    }
    unpackPending.Save(cursor, size_t(end - cursor));
    cursor = end;
    return false;
}

bool zzSocket::DecodeWebSocketFrames(uint8_t*& cursor, uint8_t*& end, uint8_t** payload, uint32_t* length, bool* text) {
    if (state == kSocketWaitingUpgrade) {
        if (cursor == end) return false;
        *payload = cursor;
        *length = uint32_t(end - cursor);
        *text = false;
        cursor = end;
        return true;
    }
    Resume(framePending, frameDiscard, cursor, end);
    while (cursor < end) {
        const uint64_t left = uint64_t(end - cursor);
        uint8_t* frame = cursor;
        auto keep = [&] {
            framePending.Save(frame, size_t(end - frame));
            cursor = end;
            return false;
        };
        if (left < 2) return keep();
        const bool fin = frame[0] & 0x80;
        const uint8_t opcode = frame[0] & 0x0F;
        const bool masked = frame[1] & 0x80;
        uint64_t n = frame[1] & 0x7F;
        uint64_t header = 2;
        if (n == 126) {
            if (left < 4) return keep();
            n = uint64_t(frame[2]) << 8 | frame[3];
            header = 4;
        } else if (n == 127) {
            if (left < 10) return keep();
            n = 0;
            for (int i = 0; i < 8; ++i) n = n << 8 | frame[2 + i];
            header = 10;
        }
        const uint64_t keyAt = header;
        if (masked) header += 4;
        if (left < header) return keep();
        const bool data = opcode <= 2;
        // Control frames carry at most 125 bytes: a longer one is no frame
        // of this protocol, and holding it would take whatever it claims.
        if (!data && n > 125) {
            SystemConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode,
                                 frame[0], int(left));
            cursor = end;
            framePending.Clear();
            return false;
        }
        if (data) {
            const uint64_t collected = opcode == 0 ? uint64_t(reassemblyLength) + n : n;
            if (n > uint64_t(maxMessageSize) || collected > uint64_t(maxMessageSize) || discardingFragments) {
                if (!discardingFragments) Discarding(collected, id);
                // The rest of a fragmented message goes with it.
                discardingFragments = !fin;
                reassemblyLength = 0;
                const uint64_t here = std::min<uint64_t>(header + n, left);
                cursor += here;
                if (here < header + n) {
                    frameDiscard = header + n - here;
                    framePending.Clear();
                    return false;
                }
                continue;
            }
        }
        if (left - header < n) return keep();
        uint8_t* body = frame + header;
        if (masked) {
            const uint8_t* key = frame + keyAt;
            for (uint64_t i = 0; i < n; ++i) body[i] ^= key[i & 3];
        }
        cursor = body + n;
        switch (opcode) {
            case 0x0:
            case 0x1:
            case 0x2: {
                if (opcode == 1) messageIsText = true;
                else if (opcode == 2) messageIsText = false;
                if (fin && opcode != 0) {
                    *payload = body;
                    *length = uint32_t(n);
                    *text = messageIsText;
                    return true;
                }
                if (opcode != 0) reassemblyLength = 0;
                if (reassembly.size() < reassemblyLength + n) reassembly.resize(reassemblyLength + size_t(n));
                if (n) std::memcpy(reassembly.data() + reassemblyLength, body, size_t(n));
                reassemblyLength += size_t(n);
                if (!fin) continue;
                *payload = reassembly.data();
                *length = uint32_t(reassemblyLength);
                *text = messageIsText;
                reassemblyLength = 0;
                return true;
            }
            case 0x8:
                if (n >= 2) SystemConsole.Output("Socket(%d): Connection closed, error code %d.\n", id, body[0] << 8 | body[1]);
                else SystemConsole.Output("Socket(%d): Connection closed, no error.\n", id);
                cursor = end;
                framePending.Clear();
                return false;
            case 0x9: {
                uint8_t pong[2 + 125];
                size_t size = sizeof pong;
                WebSocket_EncodeFrameOp(pong, &size, body, size_t(n), 0xA);
                Write(pong, size);
                continue;
            }
            case 0xA: continue;
            default:
                SystemConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id,
                                     opcode, frame[0], int(left));
                cursor = end;
                framePending.Clear();
                return false;
        }
    }
    return false;
}

// ---- sending ---------------------------------------------------------------------------------

int32_t zzSocket::SendPacket(const uint8_t* data, uint32_t length) {
    if (g_RunSettings.networkDebug) {
        SystemConsole.Output("WRI : ");
        Console_HexDump(data, length);
    }
    // One send of the header and the payload as they stand: the payload is
    // not copied.
    uint8_t header[kFrameHeaderSize];
    Frame_WriteHeader(header, length);
    return int32_t(WriteTwo(header, kFrameHeaderSize, data, length));
}

int32_t zzSocket::SendWebSocket(const uint8_t* data, uint32_t length, bool framed, bool text) {
    if (!owner && !webSocket) return -1;
    std::vector<uint8_t> block;
    const uint8_t* bytes = data;
    size_t n = length;
    if (framed) {
        block.resize(size_t(length) + kFrameHeaderSize);
        Frame_WriteHeader(block.data(), length);
        if (length) std::memcpy(block.data() + kFrameHeaderSize, data, length);
        bytes = block.data();
        n = block.size();
    }
    bool ok;
    if (owner) {
        size_t size = sendBuffer.size();
        if (!WebSocket_EncodeFrame(sendBuffer.empty() ? nullptr : sendBuffer.data(), &size, bytes, n, false, text)) {
            sendBuffer.resize(size);
            WebSocket_EncodeFrame(sendBuffer.data(), &size, bytes, n, false, text);
        }
        ok = Write(sendBuffer.data(), size) == int64_t(size);
    } else {
        ok = webSocket->Send(bytes, n, text);
    }
    return ok ? int32_t(length) : -1;
}

// ---- the handshake ---------------------------------------------------------------------------

int32_t ProcessKVSHandshake(zzSocket* s) {
    const int64_t now = Timing_GetMicros();
    switch (s->handshakeStep) {
        case 0:
            s->handshakeStepStart = now;
            if (!s->handshakeWanted) {
                SystemConsole.Output("ProcessKVSHandshake shouldn't happen %d\n", s->id);
                return 2;
            }
            SystemConsole.Output("Starting KVS handshake for socket(%d) at t=%lld\n", s->id, static_cast<long long>(now));
            s->handshakeStep = 1;
            return 1;
        case 1: {
            uint8_t greeting[kHandshakeGreetingSize];
            const int32_t r = s->ReadExact(greeting, kHandshakeGreetingSize);
            if (r == 2 && std::memcmp(greeting, kHandshakeGreeting, kHandshakeGreetingSize) == 0) {
                uint8_t login[kLoginSize];
                Frame_LoginRecord(login);
                if (!Socket_IsWebSocketKind(s->kind)) s->Write(login, kLoginSize);
                else s->SendWebSocket(login, kLoginSize, false, false);
                SystemConsole.Output("Socket(%d): Handshake step 1 completed.\n", s->id);
                s->handshakeStepStart = now;
                s->handshakeStep = 3;
                return 1;
            }
            if (r != 1) {
                SystemConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
                return 0;
            }
            if (TimedOut(s->handshakeStepStart, now)) {
                SystemConsole.Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", s->id,
                                     static_cast<long long>(s->handshakeStepStart), static_cast<long long>(now));
                return 0;
            }
            return 1;
        }
        case 3: {
            uint8_t confirmation[kConfirmSize];
            const int32_t r = s->ReadExact(confirmation, kConfirmSize);
            if (r == 2) {
                const uint32_t w1 = Frame_Read32(confirmation), w2 = Frame_Read32(confirmation + 4),
                               size = Frame_Read32(confirmation + 8);
                if (w1 == kConfirmWord1 && w2 == kConfirmWord2 && size == kConfirmSize) {
                    SystemConsole.Output("ProcessKVSHandshakeData2 returning true %d\n", s->id);
                    SystemConsole.Output("Socket(%d): Handshake completed.\n", s->id);
                    return 2;
                }
                SystemConsole.Output("ProcessKVSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(w1), int32_t(w2),
                                     int32_t(size));
            }
            if (r != 1) {
                SystemConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->id);
                return 0;
            }
            if (TimedOut(s->handshakeStepStart, now)) {
                SystemConsole.Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", s->id,
                                     static_cast<long long>(s->handshakeStepStart), static_cast<long long>(now));
                return 0;
            }
            return 1;
        }
        default: return 1;
    }
}

// ---- the server's side of the WebSocket opening handshake ------------------------------------

bool zzServer::WebSocketUpgrade(zzSocket* client, const uint8_t* data, uint32_t length) {
    auto drop = [&](const char* reason) {
        SystemConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
        RemoveClient(client);
        FreeSocket(client);
        return false;
    };
    if (length < 4 || std::memcmp(data, "GET", 3) != 0) {
        SystemConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        for (uint32_t i = 0; i < length; ++i) {
            char b[8];
            std::snprintf(b, sizeof b, data[i] > 31 ? " %c" : " %02x", data[i]);
            dump += b;
        }
        SystemConsole.Output("%s\n", dump.c_str());
        RemoveClient(client);
        FreeSocket(client);
        return false;
    }
    const char* text = reinterpret_cast<const char*>(data);
    bool upgrade = false, connection = false, haveKey = false;
    std::string key;
    for (uint32_t at = 0; at < length;) {
        uint32_t stop = at;
        while (stop < length && text[stop] != '\n' && text[stop] != '\r') ++stop;
        const std::string_view line(text + at, stop - at);
        at = stop + (stop + 1 < length && text[stop] == '\r' && text[stop + 1] == '\n' ? 2 : 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        // The value starts two characters after the colon, or at the line's
        // end when the line ends first.
        const std::string_view value = line.substr(std::min(colon + 2, line.size()));
        if (name == "Upgrade") {
            if (value.substr(0, 9) != "websocket") return drop("'Upgrade' is not 'websocket'");
            upgrade = true;
        } else if (name == "Connection") {
            if (value.find("Upgrade") == std::string_view::npos) return drop("'Connection' does not contain 'Upgrade'");
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            key = std::string(value);
            haveKey = true;
        }
    }
    if (!haveKey) return drop("'Sec-WebSocket-Key' was not sent");
    if (!connection) return drop("'Connection' was not sent");
    if (!upgrade) return drop("'Upgrade' was not sent");
    char accept[32];
    WebSocket_AcceptValue(key.data(), key.size(), accept);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                           "Upgrade\r\nSec-WebSocket-Accept: ") +
                               accept + "\r\n\r\n";
    client->Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    SystemConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    if (raw) {
        client->state = kSocketConnected;
        Network_PostConnectEvent(kNetworkConnect, id, client->id, client->port, client->otherPort, client->addressText);
    } else {
        client->state = kSocketWaitingLogin;
        client->SendWebSocket(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize, false, false);
    }
    return true;
}
