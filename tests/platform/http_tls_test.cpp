// HTTPS against a TLS server the test starts on loopback (python3's ssl module
// with a certificate the test makes with openssl for 127.0.0.1): the exchange
// succeeds when the certificate is trusted, and fails at the connection when it
// is not or when the name asked for is not the certificate's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/http/http.h"

namespace {

constexpr const char* kServer = R"(import http.server, os, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"tls ok " + self.path.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
)";

class Collect : public HttpReceiver {
public:
    void OnResponse(int32_t s, const std::string&, int64_t) override { status = s; }
    bool OnBody(const uint8_t* bytes, size_t count) override {
        body.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    int32_t status = 0;
    std::string body;
};

class HttpsLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("korvane_tls_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::string d = dir_.string();
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                                 "subjectAltName=IP:127.0.0.1 -keyout " + d + "/key.pem -out " + d +
                                 "/cert.pem >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            why_ = "openssl could not make a certificate";
            return;
        }
        std::ofstream(dir_ / "server.py") << kServer;
        server_ = popen(("exec python3 " + d + "/server.py " + d + "/cert.pem " + d + "/key.pem").c_str(), "r");
        if (!server_ || std::fscanf(server_, "%d %d", &port_, &pid_) != 2) why_ = "python3 could not serve TLS";
    }
    static void TearDownTestSuite() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (server_) pclose(server_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << why_;
        ASSERT_TRUE(Http_Open());
    }
    static std::string Url(const char* host, const char* path) {
        return "https://" + std::string(host) + ":" + std::to_string(port_) + path;
    }

    static inline std::filesystem::path dir_;
    static inline FILE* server_ = nullptr;
    static inline int port_ = 0;
    static inline int pid_ = 0;
    static inline std::string why_;
};

TEST_F(HttpsLoopback, TrustedCertificateOnlyAndOnlyForItsName) {
    const std::string ca = (dir_ / "cert.pem").string();
    struct Case {
        const char* host;
        bool trusted;
        bool ok;
    };
    for (const Case& c : {Case{"127.0.0.1", true, true}, Case{"127.0.0.1", false, false},
                          Case{"localhost", true, false}}) {
        const std::string url = Url(c.host, "/hello");
        HttpExchange ex;
        ex.url = url.c_str();
        ex.connectTimeoutMs = 10000;
        ex.caFile = c.trusted ? ca.c_str() : nullptr;
        Collect got;
        const HttpOutcome out = Http_Perform(ex, got);
        EXPECT_EQ(out.ok, c.ok) << url << (c.trusted ? " trusted: " : " untrusted: ") << out.message;
        if (c.ok) {
            EXPECT_EQ(got.status, 200);
            EXPECT_EQ(got.body, "tls ok /hello");
        } else {
            EXPECT_EQ(out.operation, "InternetConnect") << url;
            EXPECT_FALSE(out.responded);
            EXPECT_TRUE(got.body.empty());
        }
    }
}

}  // namespace
