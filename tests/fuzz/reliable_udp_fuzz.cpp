// Reliable UDP's unwrap as a fuzz target (net_fuzz.h): the input after its
// first byte is a run of datagrams, each a length byte and that many bytes
// (a datagram cut by the input's end is taken as it is), unwrapped in order
// as they came from the sender the first byte names. Acknowledgements it
// sends go to a socket id that names nothing, so nothing leaves.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/net_fuzz.h"
#include "runner/net/sockets/reliable_udp.h"

#ifdef KORVANE_LIBFUZZER
#include "fuzz/fuzz_entry.h"
#endif

bool ReliableUdpFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts) {
    if (size == 0) return true;
    ReliableUDP_Reset();
    const int32_t port = 1000 + data[0];
    bool ok = true;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        // A copy of exactly the datagram's length, so a read past it is seen.
        std::string datagram(reinterpret_cast<const char*>(data + at + 1), n);
        at += 1 + n;
        const int32_t payload = ReliableUDP_Unwrap(-1, reinterpret_cast<const uint8_t*>(datagram.data()), uint32_t(n),
                                                   "192.0.2.7", port);
        if (payload > int32_t(n)) ok = false;
        if (payload >= 0) {
            counts->messages += 1;
            counts->bytes += int32_t(n) - payload;
        }
    }
    if (ReliableUDP_PeerCount() > kReliableMaxPeers) ok = false;
    ReliableUDP_Reset();
    return ok;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (FuzzEntry_Start(), true);
    (void)started;
    NetFuzz_Counts counts;
    if (!ReliableUdpFuzz_OneInput(data, size, &counts)) std::abort();
    return 0;
}
#endif
