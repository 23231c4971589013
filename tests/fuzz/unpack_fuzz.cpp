// The unpacker's fuzz target (net_fuzz.h): first byte bits 0-1 the socket
// (framed stream, raw stream, datagram, a server's client waiting for its
// login), bits 2-3 the message limit.
#include <cstdlib>

#include "fuzz/net_fuzz_common.h"

#ifdef KORVANE_LIBFUZZER
#include "fuzz/fuzz_entry.h"
#endif

bool UnpackFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts) {
    if (size == 0) return true;
    const uint8_t pick = data[0];
    const int32_t limit = net_fuzz::kLimits[(pick >> 2) & 3];
    const int32_t variant = pick & 3;
    zzSocket s(variant == 2 ? kSocketUdp : kSocketTcp, limit);
    s.raw = variant == 1;
    zzServer* anyServer = reinterpret_cast<zzServer*>(&s);
    if (variant == 3) {
        s.owner = anyServer;
        s.state = kSocketWaitingLogin;
    }
    bool ok = true;
    for (std::vector<uint8_t>& read : net_fuzz::Reads(data + 1, size - 1)) {
        uint8_t* cursor = read.data();
        uint8_t* end = cursor + read.size();
        uint8_t* message = nullptr;
        uint32_t n = 0;
        // Every yield but a raw one takes at least a header's worth of bytes
        // or ends the read, so this many yields means one never moved on.
        const size_t bound = read.size() + s.unpackPending.kept + 2;
        size_t yields = 0;
        const int calls = s.IsDatagram() ? 1 : int(bound);
        for (int i = 0; i < calls && s.UnpackKVS(cursor, end, &message, &n); ++i) {
            ++yields;
            const bool framed = !s.raw && !s.owner && n > 0;
            if (framed && !s.IsDatagram() && int64_t(n) > limit) ok = false;
            if (!net_fuzz::Inside(message, n, {&read, &s.unpackPending.block})) ok = false;
            counts->messages += 1;
            counts->bytes += n;
            // After its login a client reads framed messages.
            if (variant == 3) s.state = kSocketConnected;
        }
        if (!s.IsDatagram() && yields >= bound) ok = false;
    }
    s.owner = nullptr;
    return ok;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (FuzzEntry_Start(), true);
    (void)started;
    NetFuzz_Counts counts;
    if (!UnpackFuzz_OneInput(data, size, &counts)) std::abort();
    return 0;
}
#endif
