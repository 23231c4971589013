// A small HTTP/1.1 server on 127.0.0.1 for tests: a port of its own, one
// thread per connection, every response closing its connection.
//
// Paths it answers:
//   /text          "hello", with "X-Dup" sent twice ("first", then "second")
//   /zero          "ab", a zero byte, "cd"
//   /bytes/N       N bytes (byte i = i % 251) with a Content-Length
//   /stream/N      the same bytes without a length, ended by the close
//   /slow          Content-Length 10: "01234", then, once released, "56789"
//   /hold          "held", once released
//   /echo          the request back: "METHOD PATH\n", its header lines
//                  ("name: value\n", as received), "\n", then its body
//   /status/N      status N, body "status N"
//   /redirect      a 302 to /text
//   /endless       bytes that never end: no length, no chunks
//   /endless-chunked  chunks that never end
//   /huge          Content-Length 10 GiB, its bytes as long as they are read
//   /halves/N      Content-Length 2N: N bytes, then, once released, N more
//   /cut           Content-Length 10: "01234", then the connection closes
// The endless answers stop when the client stops reading, when the server
// ends, or after 8 GiB.
//   a path given to Serve(): its bytes, with a Content-Length
// Every request is kept (Requests()) in the order it was read.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        const std::string* Header(const char* name) const {
            for (const auto& h : headers)
                if (strcasecmp(h.first.c_str(), name) == 0) return &h.second;
            return nullptr;
        }
    };

    LoopbackHttpServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 64);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackHttpServer() {
        ending = true;
        Release();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        shutdown(listener, SHUT_RDWR);
        close(listener);
        acceptor.join();
        for (std::thread& t : connections) t.join();
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int Port() const { return port; }

    // Lets n waiting /slow or /hold answers finish; with no count, every
    // one, now and from now on.
    void Release(int n = -1) {
        std::lock_guard<std::mutex> lock(mutex);
        if (n < 0) released = true;
        else permits += n;
        wake.notify_all();
    }

    // From now on /slow and /hold wait this long instead of for a release.
    void SetHoldTime(int milliseconds) {
        std::lock_guard<std::mutex> lock(mutex);
        holdMs = milliseconds;
    }

    // From now on `path` answers 200 with these bytes.
    void Serve(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        served[path] = body;
    }

    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

    // Requests read so far, for a test waiting on the server.
    size_t RequestCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }

    static std::string Bytes(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char(i % 251);
        return s;
    }

private:
    // Made once per size: large bodies are asked for again and again.
    const std::string& CachedBytes(size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = cache.find(n);
        if (found == cache.end()) found = cache.emplace(n, Bytes(n)).first;
        return found->second;
    }

    void AcceptLoop() {
        for (;;) {
            const int fd = accept(listener, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(mutex);
            if (fd < 0 || stopping) {
                if (fd >= 0) close(fd);
                if (stopping) return;
                continue;
            }
            connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static bool SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    // Sends the head, then pieces (in chunks when asked) until the client
    // stops reading, the server ends, or 8 GiB have gone.
    void SendEndless(int fd, const std::string& head, bool chunked) {
        const timeval patience{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        std::string piece = CachedBytes(65536);
        if (chunked) piece = "10000\r\n" + piece + "\r\n";
        if (!SendAll(fd, head)) return;
        for (long long sent = 0; sent < (8LL << 30) && !ending; sent += 65536)
            if (!SendAll(fd, piece)) return;
    }

    static std::string Head(int status, const std::string& extra, long long length) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n" + extra;
        if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
        return head + "\r\n";
    }

    void WaitForRelease() {
        std::unique_lock<std::mutex> lock(mutex);
        if (holdMs > 0) {
            wake.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return released; });
            return;
        }
        wake.wait(lock, [this] { return released || permits > 0; });
        if (!released) --permits;
    }

    bool ReadRequest(int fd, Request* request) {
        std::string data;
        char chunk[4096];
        size_t end;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            data.append(chunk, size_t(n));
        }
        const std::string head = data.substr(0, end);
        std::string body = data.substr(end + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t space = first.find(' ');
        request->method = first.substr(0, space);
        request->path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
        size_t contentLength = 0;
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            request->headers.emplace_back(line.substr(0, colon), value);
            if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0)
                contentLength = size_t(std::strtoull(value.c_str(), nullptr, 10));
        }
        while (body.size() < contentLength) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            body.append(chunk, size_t(n));
        }
        request->body = body;
        return true;
    }

    void Serve(int fd) {
        Request request;
        if (ReadRequest(fd, &request)) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(request);
            }
            Answer(fd, request);
        }
        shutdown(fd, SHUT_WR);
        char sink[256];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        close(fd);
    }

    void Answer(int fd, const Request& r) {
        const std::string& p = r.path;
        std::string servedBody;
        bool isServed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = served.find(p);
            if (it != served.end()) servedBody = it->second, isServed = true;
        }
        if (isServed) {
            SendAll(fd, Head(200, "", (long long)servedBody.size()) + servedBody);
        } else if (p == "/text") {
            SendAll(fd, Head(200, "X-Dup: first\r\nX-Dup: second\r\nContent-Type: text/plain\r\n", 5) + "hello");
        } else if (p == "/zero") {
            SendAll(fd, Head(200, "", 5) + std::string("ab\0cd", 5));
        } else if (p.rfind("/bytes/", 0) == 0) {
            const std::string& body = CachedBytes(std::strtoull(p.c_str() + 7, nullptr, 10));
            SendAll(fd, Head(200, "", (long long)body.size()) + body);
        } else if (p.rfind("/stream/", 0) == 0) {
            const std::string& body = CachedBytes(std::strtoull(p.c_str() + 8, nullptr, 10));
            SendAll(fd, Head(200, "", -1));
            for (size_t at = 0; at < body.size(); at += 10000) SendAll(fd, body.substr(at, 10000));
        } else if (p == "/slow") {
            SendAll(fd, Head(200, "", 10) + "01234");
            WaitForRelease();
            SendAll(fd, "56789");
        } else if (p == "/hold") {
            WaitForRelease();
            SendAll(fd, Head(200, "", 4) + "held");
        } else if (p == "/echo") {
            std::string body = r.method + " " + r.path + "\n";
            for (const auto& h : r.headers) body += h.first + ": " + h.second + "\n";
            body += "\n" + r.body;
            SendAll(fd, Head(200, "", (long long)body.size()) + body);
        } else if (p.rfind("/status/", 0) == 0) {
            const int status = std::atoi(p.c_str() + 8);
            const std::string body = "status " + std::to_string(status);
            SendAll(fd, Head(status, "", (long long)body.size()) + body);
        } else if (p == "/endless") {
            SendEndless(fd, Head(200, "", -1), false);
        } else if (p == "/endless-chunked") {
            SendEndless(fd, Head(200, "Transfer-Encoding: chunked\r\n", -1), true);
        } else if (p == "/huge") {
            SendEndless(fd, Head(200, "", 10LL << 30), false);
        } else if (p.rfind("/halves/", 0) == 0) {
            const std::string& half = CachedBytes(std::strtoull(p.c_str() + 8, nullptr, 10));
            SendAll(fd, Head(200, "", 2 * (long long)half.size()) + half);
            WaitForRelease();
            SendAll(fd, half);
        } else if (p == "/cut") {
            SendAll(fd, Head(200, "", 10) + "01234");
        } else if (p == "/redirect") {
            SendAll(fd, Head(302, "Location: /text\r\n", 0));
        } else {
            SendAll(fd, Head(404, "", 0));
        }
    }

    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::vector<std::thread> connections;  // guarded by mutex until the acceptor ends
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    int permits = 0;
    int holdMs = 0;
    bool stopping = false;
    std::atomic<bool> ending{false};  // read by the endless answers without the lock
    std::vector<Request> requests;
    std::map<std::string, std::string> served;
    std::map<size_t, std::string> cache;  // entries never move once made
};
