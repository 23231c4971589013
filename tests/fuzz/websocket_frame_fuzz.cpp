// The server's WebSocket frame decoder's fuzz target (net_fuzz.h): first
// byte bits 2-3 the message limit; the client is connected (past its
// upgrade), and has no system socket, so pongs go nowhere.
#include <cstdlib>

#include "fuzz/net_fuzz_common.h"

#ifdef KORVANE_LIBFUZZER
#include "fuzz/fuzz_entry.h"
#endif

bool WebSocketFrameFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts) {
    if (size == 0) return true;
    const int32_t limit = net_fuzz::kLimits[(data[0] >> 2) & 3];
    zzSocket s(kSocketWs, limit);
    s.owner = reinterpret_cast<zzServer*>(&s);
    s.state = kSocketConnected;
    bool ok = true;
    for (std::vector<uint8_t>& read : net_fuzz::Reads(data + 1, size - 1)) {
        uint8_t* cursor = read.data();
        uint8_t* end = cursor + read.size();
        uint8_t* payload = nullptr;
        uint32_t n = 0;
        bool text = false;
        // A yield takes a whole frame of at least 2 bytes.
        const size_t bound = read.size() + s.framePending.kept + 2;
        size_t yields = 0;
        while (yields < bound && s.DecodeWebSocketFrames(cursor, end, &payload, &n, &text)) {
            ++yields;
            if (int64_t(n) > limit) ok = false;
            if (!net_fuzz::Inside(payload, n, {&read, &s.framePending.block, &s.reassembly})) ok = false;
            counts->messages += 1;
            counts->bytes += n;
        }
        if (yields >= bound) ok = false;
    }
    s.owner = nullptr;
    return ok;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (FuzzEntry_Start(), true);
    (void)started;
    NetFuzz_Counts counts;
    if (!WebSocketFrameFuzz_OneInput(data, size, &counts)) std::abort();
    return 0;
}
#endif
