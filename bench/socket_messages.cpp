// The socket layer's data path on loopback TCP: messages of 64 bytes and of
// 64 KB sent with network_send_packet from a client socket to the game's own
// server and taken by Network_Tick into data events (each message framed,
// unpacked, copied into a buffer and posted with its map, the events
// delivered), against a plain send/recv loop of the same messages over a
// loopback socket pair, in the same run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ratio_reporter.h"
#include "support/socket_bench.h"

#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"

namespace {

using namespace socket_bench;

constexpr int kMessages = 64;

void Messages(benchmark::State& state, bool network) {
    const size_t size = size_t(state.range(0));
    const std::string payload(size, 'm');
    if (network) {
        Pair& p = Sockets();
        const int32_t id = Buffer_Create(int32_t(size), BUFFER_FIXED, 1);
        std::memcpy(Buffer_Get(id)->data, payload.data(), size);
        RValue buffer{};
        RValue_InitRef(&buffer, REFTYPE_BUFFER, id);
        const int32_t send = Builtin("network_send_packet");
        // Each message sent and then taken, as the reference does.
        for (auto _ : state) {
            g_delivered = 0;
            for (int i = 0; i < kMessages; ++i) {
                Bench_CallBuiltin(send, {Number(p.client), buffer, Number(double(size))});
                while (g_delivered <= i) {
                    Network_Tick();
                    HandleHttpEvents();
                }
            }
        }
        Buffer_Free(id);
    } else {
        RawPair& r = Raw();
        std::vector<char> in(size * kMessages);
        for (auto _ : state) {
            for (int i = 0; i < kMessages; ++i) {
                for (size_t at = 0; at < size;) {
                    const ssize_t n = send(r.a, payload.data() + at, size - at, 0);
                    if (n <= 0) state.SkipWithError("send failed");
                    at += size_t(n);
                }
                for (size_t at = 0; at < size;) {
                    const ssize_t n = recv(r.b, in.data() + at, size - at, 0);
                    if (n <= 0) state.SkipWithError("recv failed");
                    at += size_t(n);
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
void Messages_network(benchmark::State& state) { Messages(state, true); }
void Messages_raw(benchmark::State& state) { Messages(state, false); }

BENCHMARK(Messages_network)->Arg(64)->Arg(65536)->Repetitions(5);
BENCHMARK(Messages_raw)->Arg(64)->Arg(65536)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_network", "_raw", "socket messages time / raw send+recv time");
    reporter.Goal("Messages/64", "<= 4");
    reporter.Goal("Messages/65536", "<= 2");
    const int rc = RunRatioBenchmarks(argc, argv, reporter);
    Network_FreeAllSockets();
    AsyncRequests_Shutdown();
    return rc;
}
