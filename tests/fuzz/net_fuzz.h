// Fuzz targets for what the socket layer reads from peers: the unpacker of
// framed streams and datagrams, the server's WebSocket frame decoder, and
// reliable UDP's unwrap. Each input's first byte picks the socket's kind,
// state and message limit and how the rest is cut into reads (or, for
// reliable UDP, into datagrams: one length byte before each). Nothing may
// crash, read outside the bytes, hang, or yield a message over the limit or
// outside the bytes a read could have brought together.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetFuzz_Counts {
    int64_t messages = 0;
    int64_t bytes = 0;
};

// False when a yield breaks the rules above.
bool UnpackFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts);
bool WebSocketFrameFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts);
bool ReliableUdpFuzz_OneInput(const uint8_t* data, size_t size, NetFuzz_Counts* counts);
