// One HTTP or HTTPS exchange, carried out on the calling thread.
//
// The engine runs each request on a thread of its own and decides what to do
// with the outcome; this layer only talks to the server. Its rules, the same
// for every backend:
// - only the http and https schemes, also after redirects;
// - no cache and no cookie store: a request carries exactly the headers its
//   caller gives (plus host, user agent, accept and the body's length);
// - TLS for the https scheme and for any URL naming port 443;
// - the body's length is the backend's: a caller's "Content-Length" line is
//   dropped, so the announced and the sent length cannot disagree.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct HttpExchange {
    const char* url = nullptr;
    const char* method = "GET";  // sent as given
    // Extra request header lines, each ending in "\r\n"; may be null.
    const char* headers = nullptr;
    const uint8_t* body = nullptr;  // null: no body
    size_t bodyLength = 0;
    int32_t connectTimeoutMs = 60000;
    const char* userAgent = "Korvane HTTP";
    // Checked between reads: once true, the exchange ends with an error soon.
    const std::atomic<bool>* abort = nullptr;
    // A file of certificates to trust instead of the system's; null: the
    // system's store. The peer and its name are checked either way.
    const char* caFile = nullptr;
};

// What the caller hears, in this order: the response's start once (before
// its first body bytes, or at the end when there are none), then the body in
// pieces.
class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // status: the response's HTTP status; rawHeaders: the final response's
    // header lines (status line included), each ending in "\r\n";
    // contentLength: the announced length, -1 when none.
    virtual void OnResponse(int32_t status, const std::string& rawHeaders, int64_t contentLength) = 0;
    // False stops the exchange (an error "InternetReadFile" follows).
    virtual bool OnBody(const uint8_t* bytes, size_t count) = 0;
};

struct HttpOutcome {
    bool ok = false;         // the exchange ran to the end of the body
    bool responded = false;  // a response's start was heard
    // On failure: the step that failed ("InternetConnect", "HttpSendRequest",
    // "InternetReadFile", ...) and the library's message.
    std::string operation;
    std::string message;
};

// Prepares the library once per process; false when it cannot be used. Call
// on the main thread before the first exchange.
bool Http_Open();
HttpOutcome Http_Perform(const HttpExchange& exchange, HttpReceiver& receiver);

// The parts of a URL; false when it cannot be split (no scheme or host).
struct HttpUrlParts {
    std::string scheme;
    std::string host;
    int32_t port = 0;  // the scheme's default when none is written
    std::string path;  // path, query and fragment
};
bool Http_SplitUrl(const char* url, HttpUrlParts* parts);
