// The HTTP layer over libcurl: one easy handle per exchange, on the caller's
// thread.
#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/http/http.h"

namespace {

std::once_flag g_openOnce;
std::atomic<bool> g_opened{false};

bool IsContentLengthLine(const char* line, size_t length) {
    static const char kName[] = "content-length:";
    const size_t n = sizeof kName - 1;
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

// The caller's header block as a list, without a "Content-Length" line.
curl_slist* HeaderList(const char* block) {
    curl_slist* list = nullptr;
    // curl would add these itself: an Expect pause before large bodies.
    list = curl_slist_append(list, "Expect:");
    if (!block) return list;
    const char* p = block;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        const size_t length = size_t(end - p);
        if (length > 0 && !IsContentLengthLine(p, length)) {
            std::string line(p, length);
            if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
        }
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
    return list;
}

struct Transfer {
    CURL* curl;
    HttpReceiver* receiver;
    const std::atomic<bool>* abort;
    std::string headers;  // the current response's header lines
    bool responded = false;
    bool refused = false;  // the receiver stopped the body

    void Respond() {
        if (responded) return;
        responded = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
        receiver->OnResponse(int32_t(status), headers, int64_t(length));
    }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Each response (a redirect, an interim 100) starts its own block: the
    // last one is the response's.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->headers.clear();
    t->headers.append(data, n);
    return n;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->Respond();
    if (!t->receiver->OnBody(reinterpret_cast<const uint8_t*>(data), n)) {
        t->refused = true;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(user);
    return t->abort && t->abort->load(std::memory_order_relaxed) ? 1 : 0;
}

const char* OperationOf(CURLcode code, bool responded) {
    if (responded) return "InternetReadFile";
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return "InternetConnect";
        default:
            return "HttpSendRequest";
    }
}

// The URL to ask for: an http URL that names port 443 goes over TLS.
std::string EffectiveUrl(const char* url) {
    HttpUrlParts parts;
    if (Http_SplitUrl(url, &parts) && parts.scheme == "http" && parts.port == 443)
        return "https" + std::string(url + 4);
    return url;
}

}  // namespace

bool Http_Open() {
    std::call_once(g_openOnce, [] { g_opened.store(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK); });
    return g_opened.load();
}

HttpOutcome Http_Perform(const HttpExchange& exchange, HttpReceiver& receiver) {
    HttpOutcome outcome;
    CURL* curl = g_opened.load() ? curl_easy_init() : nullptr;
    if (!curl) {
        outcome.operation = "InternetOpen";
        outcome.message = "the HTTP library could not be started";
        return outcome;
    }
    Transfer t{curl, &receiver, exchange.abort, {}, false, false};
    const std::string url = EffectiveUrl(exchange.url ? exchange.url : "");
    curl_slist* headers = HeaderList(exchange.headers);
    const char* method = exchange.method ? exchange.method : "GET";

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, exchange.userAgent ? exchange.userAgent : "Korvane HTTP");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(exchange.connectTimeoutMs > 0 ? exchange.connectTimeoutMs : 1));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (exchange.caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, exchange.caFile);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 262144L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    if (exchange.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange.bodyLength));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body);
        if (std::strcmp(method, "POST") != 0) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    } else if (std::strcmp(method, "GET") == 0) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (std::strcmp(method, "HEAD") == 0) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (std::strcmp(method, "POST") == 0) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A response with no body is heard at its end.
    if (status != 0) t.Respond();
    if (code == CURLE_OK) {
        outcome.ok = true;
    } else {
        outcome.operation = t.refused ? "InternetReadFile" : OperationOf(code, t.responded);
        outcome.message = curl_easy_strerror(code);
    }
    outcome.responded = t.responded;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

bool Http_SplitUrl(const char* url, HttpUrlParts* parts) {
    *parts = HttpUrlParts{};
    if (!url) return false;
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    auto take = [&](CURLUPart part, std::string* out, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return false;
        *out = text;
        curl_free(text);
        return true;
    };
    std::string port, query, fragment;
    if (ok) ok = take(CURLUPART_SCHEME, &parts->scheme, 0) && take(CURLUPART_HOST, &parts->host, 0);
    if (ok) {
        take(CURLUPART_PATH, &parts->path, 0);
        if (take(CURLUPART_QUERY, &query, 0)) parts->path += "?" + query;
        if (take(CURLUPART_FRAGMENT, &fragment, 0)) parts->path += "#" + fragment;
        if (take(CURLUPART_PORT, &port, CURLU_DEFAULT_PORT)) parts->port = std::atoi(port.c_str());
    }
    curl_url_cleanup(u);
    return ok;
}
