// Fuzz target for the data-format library's readers of untrusted records:
// CSV, the binary value format, MessagePack, KVL literal text and tilemap
// records (onto a layer the room lacks: the head, the tileset's name and the
// cells' count are read before the layer is looked for). The input's first byte picks
// the reader and where in the buffer it starts, the rest is the buffer. Each
// read must return or raise its error, never crash, hang, read past the
// buffer, allocate what the bytes cannot hold or change the caller's buffer.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlumeFuzz_Counts {
    int32_t reads = 0;
    int32_t raised = 0;
};

// Loads the library once (the first call) in this process.
bool PlumeFuzz_Start();
// Forgets the load (the runtime was reset): the next input loads again.
void PlumeFuzz_Forget();
void PlumeFuzz_OneInput(const uint8_t* data, size_t size, PlumeFuzz_Counts* counts);
