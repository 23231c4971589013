// Eight 10 MB downloads at once from a loopback server: through the request
// threads and the delivery pass (records, response headers, the data block
// growing to the announced length) against eight `curl` programs fetching
// the same URLs to /dev/null, in the same run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/loopback_http.h"
#include "support/ratio_reporter.h"

#include <atomic>
#include <thread>

#include "runner/io/async_requests.h"
#include "runner/io/http_transport.h"

extern char** environ;

namespace {

constexpr int kDownloads = 8;
constexpr size_t kBytes = 10u << 20;

LoopbackHttpServer& Server() {
    static LoopbackHttpServer server;
    return server;
}

std::string Url() { return Server().Url("/bytes/" + std::to_string(kBytes)); }

int32_t g_finished = 0;
int64_t g_received = 0;

// Counts the bytes and delivers no event.
int32_t Count(HTTP_REQ_CONTEXT* record, void*, int32_t*) {
    ++g_finished;
    g_received += record->dataSize.load();
    return 0;
}

void Download_transport(benchmark::State& state) {
    const std::string url = Url();
    for (auto _ : state) {
        g_finished = 0;
        g_received = 0;
        for (int i = 0; i < kDownloads; ++i)
            LoadSave_HttpRequest(url.c_str(), "GET", "", nullptr, Count, nullptr, nullptr, 60000, -1, false);
        while (g_finished < kDownloads) {
            HandleHttpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (g_received != int64_t(kBytes) * kDownloads) state.SkipWithError("short download");
    }
}

void Download_curl(benchmark::State& state) {
    const std::string url = Url();
    for (auto _ : state) {
        pid_t children[kDownloads];
        for (pid_t& child : children) {
            const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
            if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                state.SkipWithError("no curl program");
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
}

BENCHMARK(Download_transport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Download_curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_transport", "_curl", "HTTP download time / curl program time");
    reporter.Goal("Download", "<= 1.2");
    const int rc = RunRatioBenchmarks(argc, argv, reporter);
    AsyncRequests_Shutdown();
    return rc;
}
