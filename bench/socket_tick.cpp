// Network_Tick over 1, 100 and 1000 idle connected client sockets of the
// table against one poll() over the same descriptors, in the same run.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <vector>

#include "support/ratio_reporter.h"
#include "support/socket_bench.h"

namespace {

using namespace socket_bench;

void Tick(benchmark::State& state, bool network) {
    Idle& idle = IdleSockets();
    const size_t count = size_t(state.range(0));
    idle.Grow(count);
    if (network) {
        for (auto _ : state) Network_Tick();
    } else {
        // The same descriptors the tick polls: the sockets and the interface watch.
        std::vector<pollfd> fds;
        for (size_t i = 0; i < count; ++i) fds.push_back({g_SocketTable[idle.sockets[i]].socket->system, POLLIN, 0});
        if (PlatformSocket_InterfaceWatch() != kNoSocket) fds.push_back({PlatformSocket_InterfaceWatch(), POLLIN, 0});
        for (auto _ : state) benchmark::DoNotOptimize(poll(fds.data(), nfds_t(fds.size()), 0));
    }
}
void Tick_network(benchmark::State& state) { Tick(state, true); }
void Tick_raw(benchmark::State& state) { Tick(state, false); }

// In this order: the table holds exactly `count` sockets while the tick of
// that count runs (it only grows).
BENCHMARK(Tick_network)->Arg(1)->Repetitions(5);
BENCHMARK(Tick_raw)->Arg(1)->Repetitions(5);
BENCHMARK(Tick_network)->Arg(100)->Repetitions(5);
BENCHMARK(Tick_raw)->Arg(100)->Repetitions(5);
BENCHMARK(Tick_network)->Arg(1000)->Repetitions(5);
BENCHMARK(Tick_raw)->Arg(1000)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_network", "_raw", "Network_Tick time / one poll() time");
    reporter.Goal("Tick", "<= 2");
    const int rc = RunRatioBenchmarks(argc, argv, reporter);
    Network_FreeAllSockets();
    AsyncRequests_Shutdown();
    return rc;
}
