// Fuzz target for the data-format library's readers of untrusted records:
// CSV, the binary value format, MessagePack, KVL literal text, tilemap
// records and the QML-like notation. The input's first byte picks the reader
// (its low three bits, modulo 6), a choice (bit 3: the tilemap record goes
// onto the room's layer "Ground" rather than onto a layer the room lacks; the
// QML-like reader uses its asset fallback) and where in the buffer reading
// starts (the bits above); the rest is the buffer. The QML-like reader's table
// names a constructor of the target's own. Each read must return or raise its
// error, never crash, hang, read past the buffer, allocate what the bytes
// cannot hold, change the caller's buffer or leave a tilemap on the layer
// when it raised. What a read gives goes on through the writers (binary,
// JSON in both forms, KVL literal text, CSV, NSV, YAML, VDF, XML, the
// QML-like notation, MessagePack, PlumeStringify): each must write it or
// raise its error; its binary form, read back and written again, must come
// out the same a second time, and what its MessagePack form reads back must
// read back as the same tree once more. The tree utilities walk it too
// (PlumeVisualize, PlumeDeepCopy, whose copy must picture as the value does,
// PlumeMerge, the reconstruction walks, PlumeDeepAdd), each walking it or
// raising its error.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlumeFuzz_Counts {
    int32_t reads = 0;
    int32_t raised = 0;
    int32_t writes = 0;  // values a read gave, written
};

// Loads the library once (the first call) in this process.
bool PlumeFuzz_Start();
// Forgets the load (the runtime was reset): the next input loads again.
void PlumeFuzz_Forget();
void PlumeFuzz_OneInput(const uint8_t* data, size_t size, PlumeFuzz_Counts* counts);
