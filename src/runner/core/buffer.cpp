#include "runner/core/buffer.h"

#include <algorithm>
#include <cstring>

#include "runner/base/memory.h"

int32_t Buffer_RoundAlignment(int32_t requested) {
    int32_t a = 1;
    while (a < requested && a < 1024) a <<= 1;
    return a;
}

IBuffer::IBuffer() { scratch.kind = KIND_REAL; }

IBuffer::IBuffer(uint32_t sizeIn, int32_t typeIn, int32_t alignmentIn) {
    scratch.kind = KIND_REAL;
    type = typeIn;
    alignment = Buffer_RoundAlignment(alignmentIn);
    if (sizeIn > BUFFER_MAX_SIZE) return;
    rawBlock = static_cast<uint8_t*>(KV_ALLOC(uint64_t(sizeIn) + alignment, true));
    if (!rawBlock) return;
    rawSize = sizeIn + alignment;
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rawBlock) + alignment - 1) & ~uintptr_t(alignment - 1));
    size = sizeIn;
}

IBuffer::IBuffer(void* memory, uint32_t sizeIn, int32_t typeIn, int32_t alignmentIn, bool owns) {
    scratch.kind = KIND_REAL;
    type = typeIn;
    alignment = Buffer_RoundAlignment(alignmentIn);
    rawBlock = data = static_cast<uint8_t*>(memory);
    rawSize = size = memory ? sizeIn : 0;
    ownsMemory = owns;
}

IBuffer::~IBuffer() {
    if (ownsMemory && rawBlock) KV_FREE(rawBlock);
    rawBlock = data = nullptr;
    rawSize = size = 0;
}

void IBuffer::Resize(int64_t newSize) {
    if (newSize < 0 || newSize > BUFFER_MAX_SIZE) return;
    const uint32_t n = static_cast<uint32_t>(newSize);
    auto* block = static_cast<uint8_t*>(KV_ALLOC(uint64_t(n) + alignment, false));
    if (!block) return;
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~uintptr_t(alignment - 1));
    const uint32_t keep = std::min(n, size);
    if (keep) std::memcpy(aligned, data, keep);
    std::memset(aligned + keep, 0, n - keep);
    if (ownsMemory && rawBlock) KV_FREE(rawBlock);
    ownsMemory = true;
    rawBlock = block;
    rawSize = n + alignment;
    data = aligned;
    size = n;
    if (position >= size) position = 0, wrapOffset = 0;
    usedSize = std::min(std::max(usedSize, position), size);
}

uint32_t IBuffer::Seek(int32_t base, int64_t offset) {
    switch (base) {
    case 0:
        wrapOffset = 0;
        position = offset > 0 ? static_cast<uint32_t>(std::min<int64_t>(offset, UINT32_MAX)) : 0;
        break;
    case 1: {
        int64_t p = int64_t(position) + offset;
        if (type == BUFFER_WRAP && size > 0) {
            while (p < 0) {
                wrapOffset = (alignment + wrapOffset - int32_t(size % alignment)) % alignment;
                p += size;
            }
            while (p >= size) {
                p -= size;
                wrapOffset = int32_t((uint32_t(wrapOffset) + size) % uint32_t(alignment));
            }
        } else if (p < 0) {
            p = 0;
        }
        position = static_cast<uint32_t>(std::min<int64_t>(p, UINT32_MAX));
        break;
    }
    case 2:
        wrapOffset = 0;
        position = size - static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(offset, 0), size));
        break;
    default:
        break;
    }
    return position;
}

bool IBuffer::AlignPosition() {
    const uint64_t a = uint64_t(alignment);
    const int64_t shifted = int64_t(position) + wrapOffset;
    position = static_cast<uint32_t>(int64_t((uint64_t(shifted) + a - 1) / a * a) - wrapOffset);
    if (type != BUFFER_WRAP) return true;
    if (size == 0) return false;
    while (position >= size) {
        wrapOffset = int32_t((uint32_t(wrapOffset) + size) % uint32_t(alignment));
        position -= size;
    }
    return true;
}

int32_t IBuffer::WriteValueBytes(const void* bytes, uint32_t n) {
    if (!AlignPosition()) return BUFFER_NO_FIT;
    if (position >= size && type != BUFFER_GROW && type != BUFFER_WRAP) return BUFFER_NO_FIT;
    const auto* in = static_cast<const uint8_t*>(bytes);
    const uint64_t end = uint64_t(position) + n;
    if (end > size) {
        if (type == BUFFER_GROW) {
            if (end > BUFFER_MAX_SIZE) return BUFFER_INVALID;
            uint64_t grown = size ? size : 4;
            while (grown < end) grown *= 2;
            Resize(int64_t(std::min<uint64_t>(grown, BUFFER_MAX_SIZE)));
            if (end > size) return BUFFER_INVALID;  // the block could not be had
        } else if (type != BUFFER_WRAP) {
            return BUFFER_NO_FIT;
        }
    }
    if (type == BUFFER_WRAP) {
        bool reachedEnd = false;
        for (uint32_t i = 0; i < n; ++i) {
            data[position++] = in[i];
            if (position == size) {
                position = 0;
                wrapOffset = int32_t((uint32_t(wrapOffset) + size) % uint32_t(alignment));
                reachedEnd = true;
            }
        }
        usedSize = std::min(std::max(usedSize, reachedEnd ? size : position), size);
        return BUFFER_OK;
    }
    if (n) std::memcpy(data + position, in, n);
    position += n;
    usedSize = std::min(std::max(usedSize, position), size);
    return BUFFER_OK;
}

int32_t IBuffer::ReadValueBytes(void* bytes, uint32_t n) {
    if (!AlignPosition()) return BUFFER_INVALID;
    auto* out = static_cast<uint8_t*>(bytes);
    if (type == BUFFER_WRAP) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = data[position++];
            if (position == size) {
                position = 0;
                wrapOffset = int32_t((uint32_t(wrapOffset) + size) % uint32_t(alignment));
            }
        }
        return BUFFER_OK;
    }
    if (position >= size || uint64_t(position) + n > size) return BUFFER_INVALID;
    if (n) std::memcpy(out, data + position, n);
    position += n;
    return BUFFER_OK;
}

int32_t IBuffer::WriteBytes(const void* bytes, int32_t elementSize, int32_t count) {
    const int64_t n = int64_t(elementSize) * count;
    if (n <= 0) {
        usedSize = std::min(std::max(usedSize, position), size);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (type == BUFFER_WRAP) {
        if (size == 0) return 0;
        int64_t left = n;
        while (left > 0) {
            if (position >= size) position = 0;
            const uint32_t piece = uint32_t(std::min<int64_t>(left, size - position));
            std::memcpy(data + position, in, piece);
            in += piece, left -= piece, position += piece;
            usedSize = std::max(usedSize, position);
        }
        position %= size;
        return int32_t(n);
    }
    int64_t todo = n;
    if (type == BUFFER_GROW) {
        if (int64_t(position) + n > int64_t(BUFFER_MAX_SIZE)) return 0;
        if (int64_t(position) + n > int64_t(size)) Resize(int64_t(position) + n);
        if (int64_t(position) + n > int64_t(size)) return 0;  // the block could not be had
    } else {
        if (position >= size) return 0;
        todo = std::min<int64_t>(n, size - position);
    }
    std::memcpy(data + position, in, size_t(todo));
    position += uint32_t(todo);
    usedSize = std::min(std::max(usedSize, position), size);
    return int32_t(todo);
}
