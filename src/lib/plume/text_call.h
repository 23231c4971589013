// What the text readers' script functions share: the buffer's bytes, found
// once a buffer builtin has accepted the id (which raises the buffer errors
// for one that names no buffer), and the seek bases.
#pragma once
#include <cstdint>

#include "kvl/kvl.h"
#include "runner/io/buffer_table.h"

namespace plume {

constexpr int kSeekStart = 0;

// The bytes of the buffer a script value names (a buffer reference or its
// number), null for none; *size (buffer_get_size's answer) is kept within
// them.
inline const uint8_t* BufferBytes(const kvl::Value& buffer, int64_t* size) {
    const IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer.AsReal()));
    if (!b) {
        *size = 0;
        return nullptr;
    }
    if (*size > int64_t(b->size)) *size = int64_t(b->size);
    if (*size < 0) *size = 0;
    return b->data;
}

}  // namespace plume
