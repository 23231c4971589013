// Little-endian fields of a saved frame, written and read at a buffer's
// position without alignment. Reads are bounds-checked: a read past the end
// gives zeros and sets `failed`, which sticks.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/buffer.h"

namespace Rollback {

// A grow buffer grows to exactly what one write needs: a frame written field
// by field would copy itself at every field. Doubled here instead.
inline void PutBytes(IBuffer* buffer, const void* bytes, uint32_t n) {
    const uint64_t end = uint64_t(buffer->position) + n;
    if (buffer->type == BUFFER_GROW && end <= BUFFER_MAX_SIZE) {
        if (end > buffer->size) {
            uint64_t grown = buffer->size ? uint64_t(buffer->size) * 2 : 128;
            while (grown < end) grown *= 2;
            buffer->Resize(int64_t(grown < BUFFER_MAX_SIZE ? grown : BUFFER_MAX_SIZE));
        }
        if (end <= buffer->size) {
            std::memcpy(buffer->data + buffer->position, bytes, n);
            buffer->position = uint32_t(end);
            if (buffer->usedSize < buffer->position) buffer->usedSize = buffer->position;
            return;
        }
    }
    buffer->WriteBytes(bytes, 1, int32_t(n));
}
// Room for n more bytes at the position of a grow buffer, grown as PutBytes
// grows it, for a run of fields written at once and then committed; null
// when the buffer cannot give them in one piece (another type, the size
// limit), and the fields then go through Put.
inline uint8_t* Reserve(IBuffer* buffer, uint32_t n) {
    const uint64_t end = uint64_t(buffer->position) + n;
    if (buffer->type != BUFFER_GROW || end > BUFFER_MAX_SIZE) return nullptr;
    if (end > buffer->size) {
        uint64_t grown = buffer->size ? uint64_t(buffer->size) * 2 : 128;
        while (grown < end) grown *= 2;
        buffer->Resize(int64_t(grown < BUFFER_MAX_SIZE ? grown : BUFFER_MAX_SIZE));
        if (end > buffer->size) return nullptr;
    }
    return buffer->data + buffer->position;
}
// The fields written from Reserve's pointer up to `end` become the buffer's.
inline void Commit(IBuffer* buffer, const uint8_t* end) {
    buffer->position = uint32_t(end - buffer->data);
    if (buffer->usedSize < buffer->position) buffer->usedSize = buffer->position;
}
// One field at a cursor into reserved room.
template <typename T>
inline void PutAt(uint8_t*& at, T value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}
// A run of at most N bytes of fields, written by fill(cursor), which returns
// the run's end: into room reserved for it, or gathered first and put when the
// buffer gives no room in one piece. fill runs once.
template <uint32_t N, typename Fill>
inline void PutRun(IBuffer* buffer, Fill&& fill) {
    if (uint8_t* at = Reserve(buffer, N)) {
        Commit(buffer, fill(at));
        return;
    }
    uint8_t bytes[N];
    PutBytes(buffer, bytes, uint32_t(fill(bytes) - bytes));
}
template <typename T>
inline void Put(IBuffer* buffer, T value) {
    // Most fields land in room already grown: a copy of a known size.
    const uint64_t end = uint64_t(buffer->position) + sizeof value;
    if (buffer->type == BUFFER_GROW && end <= buffer->size) {
        std::memcpy(buffer->data + buffer->position, &value, sizeof value);
        buffer->position = uint32_t(end);
        if (buffer->usedSize < buffer->position) buffer->usedSize = buffer->position;
        return;
    }
    PutBytes(buffer, &value, uint32_t(sizeof value));
}
inline void PutText(IBuffer* buffer, const char* text) {
    // A missing text is the buffer's own form of one: 0x04 and a NUL.
    static const uint8_t kMissing[2] = {0x04, 0x00};
    if (!text) PutBytes(buffer, kMissing, 2);
    else PutBytes(buffer, text, uint32_t(std::strlen(text) + 1));
}

struct StateReader {
    IBuffer* buffer;
    bool failed = false;

    uint32_t Left() const { return buffer->position < buffer->size ? buffer->size - buffer->position : 0; }
    template <typename T>
    T Get() {
        T value{};
        if (failed || Left() < sizeof value) {
            failed = true;
            return value;
        }
        std::memcpy(&value, buffer->data + buffer->position, sizeof value);
        buffer->position += uint32_t(sizeof value);
        return value;
    }
    // A NUL-ended text inside the buffer (pointing into it), or null with
    // failed set when none ends before the end.
    const char* Text() {
        if (failed) return nullptr;
        const uint8_t* start = buffer->data + buffer->position;
        const void* nul = std::memchr(start, 0, Left());
        if (!nul) {
            failed = true;
            return nullptr;
        }
        buffer->position += uint32_t(static_cast<const uint8_t*>(nul) - start + 1);
        return reinterpret_cast<const char*>(start);
    }
    // A count read from the buffer that cannot be acted on unless each of its
    // items takes at least minBytes of what is left.
    bool CountFits(int32_t count, uint32_t minBytes) const {
        return count >= 0 && uint64_t(count) * minBytes <= Left();
    }
};

}  // namespace Rollback
