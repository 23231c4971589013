// The typed little-endian writes of the debugger's replies, shared by the
// link and the code information: values, the debug string (u32 length with
// the NUL, the bytes, the NUL) and a u32 count patched once it is known.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/buffer.h"

template <typename T>
inline void DebugWire_Put(IBuffer* b, T v) {
    b->WriteValueBytes(&v, sizeof v);
}
inline void DebugWire_PutU32(IBuffer* b, uint32_t v) { DebugWire_Put(b, v); }
inline void DebugWire_PutS32(IBuffer* b, int32_t v) { DebugWire_Put(b, v); }

// An absent text is sent as "<null>".
inline void DebugWire_String(IBuffer* b, const char* text) {
    if (!text) text = "<null>";
    const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    DebugWire_PutU32(b, n);
    b->WriteBytes(text, 1, static_cast<int32_t>(n));
}

// A u32 count written as 0 and patched once it is known.
struct DebugWireCount {
    IBuffer* b;
    uint32_t at;
    uint32_t count = 0;
    explicit DebugWireCount(IBuffer* buffer) : b(buffer), at(buffer->position) { DebugWire_PutU32(b, 0); }
    void Patch() {
        const uint32_t end = b->position;
        b->Seek(0, at);
        DebugWire_PutU32(b, count);
        b->Seek(0, end);
    }
};
