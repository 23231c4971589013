// The WebSocket client over the platform's sockets, TLS by OpenSSL. One
// non-blocking connection driven by whoever polls it: each poll makes what
// progress the system allows (connect, TLS handshake, the opening request,
// its answer, then frames both ways) and returns.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/socket/socket.h"
#include "platform/websocket/websocket.h"

namespace {

std::string g_trustFile;

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The most bytes of an answer's headers, and of a refused answer's body that
// is read to be told.
constexpr size_t kMaxHeaders = 64 * 1024;
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kReadChunk = 16 * 1024;

std::string Base64(const uint8_t* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(n));
    out.resize(size_t(written));
    return out;
}

std::string AcceptFor(const std::string& key) {
    const std::string joined = key + kAcceptGuid;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha1(), nullptr);
    return Base64(digest, length);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

class Rfc6455Client final : public WebSocketClient {
public:
    Rfc6455Client(int32_t id, const WebSocketURL& url, const char* protocol, int32_t maxMessage, WebSocketLog log)
        : id_(id), url_(url), maxMessage_(maxMessage > 0 ? size_t(maxMessage) : 0), log_(log) {
        Start(protocol);
    }
    ~Rfc6455Client() override { CloseHandles(); }

    int32_t PollConnection() override {
        Advance();
        if (connected_) return 1;
        if (failed_) {
            CloseHandles();
            return 2;
        }
        return 0;
    }

    int32_t WaitForConnection(int32_t ms) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
        for (;;) {
            Advance();
            if (connected_) return 1;
            if (failed_) {
                CloseHandles();
                return 2;
            }
            int32_t wait = -1;
            if (ms >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0) return 0;
                wait = int32_t(left.count());
            }
            PlatformPollEntry entry{socket_, uint8_t(wantWrite_ ? kPollWrite : kPollRead), 0};
            PlatformSocket_Poll(&entry, 1, wait);
        }
    }

    bool Send(const void* data, size_t length, bool text) override {
        if (closed_) {
            Log("Attempted to send packet on closed WebSocket\n");
            return false;
        }
        if (!connected_ || failed_) return false;
        // A server that reads nothing would otherwise have everything ever
        // sent held here.
        if (out_.size() > maxMessage_ + kReadChunk) {
            Log("Socket(%d): WebSocket send refused: %zu bytes still wait for the server\n", id_, out_.size());
            return false;
        }
        AppendFrame(text ? 0x1 : 0x2, static_cast<const uint8_t*>(data), length);
        if (!Flush()) {
            Log("Socket(%d): WebSocket send failed (error code %u)\n", id_, unsigned(lastError_));
            return false;
        }
        return true;
    }

    bool Receive(const uint8_t** data, size_t* length, bool* text) override {
        handed_.clear();
        if (connected_ && !closed_) {
            Flush();
            const bool open = ReadAvailable();
            Decode();
            Flush();
            if (!open) Closed();
        }
        if (messages_.empty()) return false;
        handed_ = std::move(messages_.front());
        messages_.pop_front();
        *data = handed_.bytes.data();
        *length = handed_.bytes.size();
        *text = handed_.text;
        return true;
    }

    bool IsClosed() override { return closed_; }

private:
    enum class Phase { Connecting, Tls, Request, Answer, Body, Open, Done };
    struct Message {
        std::vector<uint8_t> bytes;
        bool text = false;
        void clear() {
            bytes.clear();
            text = false;
        }
    };

    void Log(const char* format, ...) {
        if (!log_) return;
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log_(line);
    }

    void Fail() {
        failed_ = true;
        phase_ = Phase::Done;
    }

    void Start(const char* protocol) {
        PlatformAddress to;
        if (!PlatformAddress_Resolve(url_.host.c_str(), &to)) {
            Log("Socket(%d): Error opening WebSocket connection to %s (the host is not known)\n", id_, url_.host.c_str());
            Fail();
            return;
        }
        to.port = url_.port;
        int32_t error = 0;
        socket_ = PlatformSocket_Open(false, &error);
        if (socket_ != kNoSocket) {
            PlatformSocket_SetV6Only(socket_, false);
            PlatformSocket_SetNoDelay(socket_, true);
            error = PlatformSocket_SetNonBlocking(socket_, true);
            if (error == 0) error = PlatformSocket_Connect(socket_, to);
            if (error == EINPROGRESS) error = 0;
        }
        if (socket_ == kNoSocket || error != 0) {
            Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", id_, unsigned(error));
            Fail();
            return;
        }
        uint8_t nonce[16];
        RAND_bytes(nonce, sizeof nonce);
        key_ = Base64(nonce, sizeof nonce);
        std::string host = url_.bracketedIPv6 || url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
        const bool defaultPort = url_.port == (url_.secure ? 443 : 80);
        if (!defaultPort) {
            host.push_back(':');
            host.append(std::to_string(url_.port));
        }
        out_ = "GET " + url_.path + " HTTP/1.1\r\nHost: " + host +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
               "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Korvane\r\n";
        if (protocol && *protocol) {
            // One header line of at most 512 characters: a line break in the
            // text cannot start a header of its own.
            std::string p(protocol, std::min<size_t>(std::strcspn(protocol, "\r\n"), 512));
            out_ += "Sec-WebSocket-Protocol: " + p + "\r\n";
        }
        out_ += "\r\n";
        phase_ = Phase::Connecting;
        wantWrite_ = true;
    }

    bool StartTls() {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) return false;
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        const bool trusted = g_trustFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                                                 : SSL_CTX_load_verify_locations(ctx_, g_trustFile.c_str(), nullptr) == 1;
        if (!trusted) return false;
        ssl_ = SSL_new(ctx_);
        if (!ssl_ || SSL_set_fd(ssl_, socket_) != 1) return false;
        // An address is checked against the certificate's addresses, a name
        // against its names (and sent, so the server can pick its certificate).
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), url_.host.c_str()) != 1) {
            SSL_set_tlsext_host_name(ssl_, url_.host.c_str());
            if (SSL_set1_host(ssl_, url_.host.c_str()) != 1) return false;
        }
        SSL_set_connect_state(ssl_);
        return true;
    }

    void Advance() {
        while (!failed_ && !connected_) {
            const Phase before = phase_;
            switch (phase_) {
                case Phase::Connecting: StepConnect(); break;
                case Phase::Tls: StepTls(); break;
                case Phase::Request: StepRequest(); break;
                case Phase::Answer: StepAnswer(); break;
                case Phase::Body: StepBody(); break;
                default: return;
            }
            if (phase_ == before) return;  // waiting on the system
        }
    }

    void StepConnect() {
        int32_t pending = 0;
        const int32_t r = PlatformSocket_WaitConnected(socket_, 0, &pending);
        if (r == 0) return;
        if (r < 0) {
            Log("Socket(%d): WebSocket connection failed (error code %u)\n", id_, unsigned(pending));
            Fail();
            return;
        }
        if (url_.secure) {
            if (!StartTls()) {
                Log("Socket(%d): Error starting TLS (%s)\n", id_, ERR_reason_error_string(ERR_get_error()));
                Fail();
                return;
            }
            phase_ = Phase::Tls;
        } else {
            phase_ = Phase::Request;
        }
    }

    void StepTls() {
        const int r = SSL_connect(ssl_);
        if (r == 1) {
            phase_ = Phase::Request;
            wantWrite_ = true;
            return;
        }
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            wantWrite_ = e == SSL_ERROR_WANT_WRITE;
            return;
        }
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK)
            Log("Socket(%d): TLS handshake failed (%s)\n", id_, X509_verify_cert_error_string(verify));
        else
            Log("Socket(%d): TLS handshake failed (%s)\n", id_, ERR_reason_error_string(ERR_get_error()));
        Fail();
    }

    void StepRequest() {
        if (!Flush()) {
            Log("Socket(%d): WebSocket connection failed (error code %u)\n", id_, unsigned(lastError_));
            Fail();
            return;
        }
        if (out_.empty()) {
            phase_ = Phase::Answer;
            wantWrite_ = false;
        }
    }

    void StepAnswer() {
        const bool ended = !ReadAvailable();
        const size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (ended || in_.size() > kMaxHeaders) {
                Log("Socket(%d): Bad response (error code %u)\n", id_, unsigned(lastError_));
                Fail();
            }
            return;
        }
        const std::string head = in_.substr(0, end + 2);
        in_.erase(0, end + 4);
        unsigned status = 0;
        std::sscanf(head.c_str(), "HTTP/%*u.%*u %u", &status);
        std::string upgrade, connection, accept, length;
        for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next - at - 2);
            at = next;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string value = Trim(line.substr(colon + 1));
            if (name == "upgrade") upgrade = value;
            else if (name == "connection") connection = value;
            else if (name == "sec-websocket-accept") accept = value;
            else if (name == "content-length") length = value;
        }
        if (status != 101) {
            Log("Socket(%d): Bad HTTP response code from server (%u)\n", id_, status);
            bodyLength_ = length.empty() ? -1 : std::strtoll(length.c_str(), nullptr, 10);
            if (bodyLength_ < 0 || bodyLength_ > int64_t(kMaxBody)) bodyLength_ = int64_t(kMaxBody);
            phase_ = Phase::Body;
            StepBody();
            return;
        }
        if (Lower(upgrade) != "websocket" || Lower(connection).find("upgrade") == std::string::npos ||
            accept != AcceptFor(key_)) {
            Log("Socket(%d): WebSocket upgrade failed (the answer does not accept the key)\n", id_);
            Fail();
            return;
        }
        Log("Socket(%d): WebSocket connection established\n", id_);
        phase_ = Phase::Open;
        connected_ = true;
        // Frames the server sent right behind its answer are the first messages.
        Decode();
    }

    void StepBody() {
        const bool ended = !ReadAvailable();
        if (!ended && int64_t(in_.size()) < bodyLength_) return;
        std::string body = in_.substr(0, size_t(std::min<int64_t>(int64_t(in_.size()), bodyLength_)));
        for (size_t at = 0; at < body.size();) {
            size_t next = body.find('\n', at);
            if (next == std::string::npos) next = body.size();
            std::string line = body.substr(at, next - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Log("Socket(%d): %s\n", id_, line.c_str());
            at = next + 1;
        }
        Fail();
    }

    // Reads what the system has; false once the stream has ended or failed.
    bool ReadAvailable() {
        char chunk[kReadChunk];
        for (int i = 0; i < 256; ++i) {
            int64_t n;
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_read(ssl_, chunk, int(sizeof chunk));
                if (r > 0) {
                    n = r;
                } else {
                    const int e = SSL_get_error(ssl_, r);
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
                    lastError_ = e == SSL_ERROR_SYSCALL ? errno : 0;
                    return false;
                }
            } else {
                int32_t error = 0;
                n = PlatformSocket_Receive(socket_, chunk, sizeof chunk, &error);
                if (n < 0 && error == EAGAIN) return true;
                if (n <= 0) {
                    lastError_ = n < 0 ? error : 0;
                    return false;
                }
            }
            in_.append(chunk, size_t(n));
            // Enough to go on with; the rest waits for the next call.
            if (in_.size() > maxMessage_ + kReadChunk && phase_ == Phase::Open) return true;
        }
        return true;
    }

    // Sends what waits; false when the connection failed.
    bool Flush() {
        while (!out_.empty()) {
            int64_t n;
            if (ssl_) {
                ERR_clear_error();
                const int r = SSL_write(ssl_, out_.data(), int(std::min<size_t>(out_.size(), 1 << 20)));
                if (r > 0) {
                    n = r;
                } else {
                    const int e = SSL_get_error(ssl_, r);
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
                    lastError_ = e == SSL_ERROR_SYSCALL ? errno : 0;
                    return false;
                }
            } else {
                int32_t error = 0;
                n = PlatformSocket_Send(socket_, out_.data(), out_.size(), &error);
                if (n < 0 && error == EAGAIN) return true;
                if (n < 0) {
                    lastError_ = error;
                    return false;
                }
            }
            out_.erase(0, size_t(n));
        }
        return true;
    }

    void AppendFrame(uint8_t opcode, const uint8_t* data, size_t length) {
        uint8_t header[14];
        size_t n = 0;
        header[n++] = uint8_t(0x80 | opcode);
        if (length <= 125) {
            header[n++] = uint8_t(0x80 | length);
        } else if (length <= 0xFFFF) {
            header[n++] = 0x80 | 126;
            header[n++] = uint8_t(length >> 8);
            header[n++] = uint8_t(length);
        } else {
            header[n++] = 0x80 | 127;
            for (int shift = 56; shift >= 0; shift -= 8) header[n++] = uint8_t(uint64_t(length) >> shift);
        }
        uint8_t mask[4];
        RAND_bytes(mask, sizeof mask);
        std::memcpy(header + n, mask, 4);
        n += 4;
        out_.append(reinterpret_cast<const char*>(header), n);
        const size_t start = out_.size();
        out_.resize(start + length);
        for (size_t i = 0; i < length; ++i) out_[start + i] = char(data[i] ^ mask[i & 3]);
    }

    void Closed() {
        if (closed_) return;
        closed_ = true;
        Log("Socket(%d) - Lost connection to %s\n", id_, url_.host.c_str());
    }

    // Takes every whole frame out of the received bytes.
    void Decode() {
        size_t at = 0;
        while (!closed_) {
            if (discard_ > 0) {
                const size_t skip = size_t(std::min<uint64_t>(discard_, in_.size() - at));
                at += skip;
                discard_ -= skip;
                if (discard_ > 0) break;
            }
            const size_t left = in_.size() - at;
            if (left < 2) break;
            const auto* b = reinterpret_cast<const uint8_t*>(in_.data() + at);
            const bool fin = b[0] & 0x80;
            const uint8_t opcode = b[0] & 0x0F;
            const bool masked = b[1] & 0x80;
            uint64_t length = b[1] & 0x7F;
            size_t header = 2;
            if (length == 126) {
                if (left < 4) break;
                length = uint64_t(b[2]) << 8 | b[3];
                header = 4;
            } else if (length == 127) {
                if (left < 10) break;
                length = 0;
                for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
                header = 10;
            }
            if (masked) header += 4;
            if (left < header) break;
            const bool data = opcode <= 2;
            if (!data && length > 125) {
                Log("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id_, opcode, b[0],
                    int(left));
                Closed();
                break;
            }
            const uint64_t total = message_.bytes.size() + length;
            if (data && (length > maxMessage_ || (opcode == 0 && total > maxMessage_) || skipping_)) {
                // Too big to hold: this frame goes, and with it the rest of
                // its message.
                if (!skipping_)
                    Log("WARNING: Discarding %lld byte message on socket %d - use network_set_config() to increase "
                        "message size limit\n",
                        static_cast<long long>(opcode == 0 ? total : length), id_);
                skipping_ = !fin;
                message_.clear();
                at += header;
                const uint64_t here = std::min<uint64_t>(length, in_.size() - at);
                at += size_t(here);
                discard_ = length - here;
                continue;
            }
            if (left - header < length) break;
            uint8_t* payload = reinterpret_cast<uint8_t*>(in_.data() + at + header);
            if (masked) {
                const uint8_t* key = payload - 4;
                for (uint64_t i = 0; i < length; ++i) payload[i] ^= key[i & 3];
            }
            at += header + size_t(length);
            switch (opcode) {
                case 0x0:
                case 0x1:
                case 0x2:
                    if (opcode != 0) {
                        message_.clear();
                        message_.text = opcode == 1;
                    }
                    message_.bytes.insert(message_.bytes.end(), payload, payload + length);
                    if (fin) {
                        messages_.push_back(std::move(message_));
                        message_.clear();
                    }
                    break;
                case 0x8: {
                    // Echo the close, as the protocol asks, then stop.
                    AppendControl(0x8, payload, std::min<uint64_t>(length, 2));
                    Flush();
                    Closed();
                    break;
                }
                case 0x9: AppendControl(0xA, payload, length); break;
                case 0xA: break;
                default:
                    Log("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id_, opcode, b[0],
                        int(left));
                    Closed();
                    break;
            }
        }
        in_.erase(0, std::min(at, in_.size()));
        if (closed_) in_.clear();
    }

    void AppendControl(uint8_t opcode, const uint8_t* payload, uint64_t length) {
        AppendFrame(opcode, payload, size_t(length));
    }

    void CloseHandles() {
        if (ssl_) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (ctx_) {
            SSL_CTX_free(ctx_);
            ctx_ = nullptr;
        }
        PlatformSocket_Close(socket_);
        socket_ = kNoSocket;
    }

    int32_t id_;
    WebSocketURL url_;
    size_t maxMessage_;
    WebSocketLog log_;
    PlatformSocket socket_ = kNoSocket;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    Phase phase_ = Phase::Done;
    bool wantWrite_ = false;
    bool connected_ = false;
    bool failed_ = false;
    bool closed_ = false;
    int32_t lastError_ = 0;
    std::string key_;
    std::string out_;
    std::string in_;
    int64_t bodyLength_ = 0;
    uint64_t discard_ = 0;
    bool skipping_ = false;
    Message message_;
    std::deque<Message> messages_;
    Message handed_;
};

}  // namespace

WebSocketClient* WebSocket_Connect(int32_t socketId, const WebSocketURL& url, const char* protocol,
                                   int32_t maxMessage, WebSocketLog log) {
    return new Rfc6455Client(socketId, url, protocol, maxMessage, log);
}

void WebSocket_SetTrustFile(const char* path) { g_trustFile = path ? path : ""; }
