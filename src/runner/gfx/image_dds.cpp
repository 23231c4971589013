// DDS: a validated header and the payload as stored.
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_internal.h"

using image_internal::Word;

namespace {

constexpr uint32_t kPlainHeader = 128;     // magic and the 124-byte header
constexpr uint32_t kExtendedHeader = 148;  // and the 20-byte "DX10" extension
constexpr uint32_t kFourCC = 4;
constexpr uint32_t kDxgiBC7 = 98;

bool Code(const uint8_t* p, const char* code) { return std::memcmp(p, code, 4) == 0; }

// Where the payload starts, or 0 when the header is refused. Every offset read
// lies inside the image.
uint32_t PayloadStart(const uint8_t* image, uint32_t length) {
    if (!image || length < kPlainHeader || !Code(image, "DDS ")) return 0;
    if (Word(image + 4) != 124 || Word(image + 76) != 32 || Word(image + 80) != kFourCC) return 0;
    const uint8_t* code = image + 84;
    if (Code(code, "DX10")) return length >= kExtendedHeader ? kExtendedHeader : 0;
    if (Code(code, "DXT5") || Word(code) == 0xFFFFFFFFu) return kPlainHeader;
    return 0;
}

}  // namespace

bool DDS_ReadHeader(const void* bytes, uint32_t length, int32_t* width, int32_t* height, int32_t* mipCount,
                    uint32_t* format, uint32_t* reserved1, uint32_t* reserved2) {
    const uint8_t* image = static_cast<const uint8_t*>(bytes);
    if (!PayloadStart(image, length)) {
        StartupConsole->Output("DDS_ReadHeader :: not a DDS image this runner reads\n");
        return false;
    }
    *height = int32_t(Word(image + 12));
    *width = int32_t(Word(image + 16));
    *mipCount = int32_t(Word(image + 28));
    const uint8_t* code = image + 84;
    if (Code(code, "DXT5")) {
        *format = 5;
    } else if (Code(code, "DX10")) {
        if (Word(image + 128) == kDxgiBC7) *format = 16;
    } else {
        *format = 17;
        if (reserved1) *reserved1 = Word(image + 32);
        if (reserved2) *reserved2 = Word(image + 36);
    }
    return true;
}

uint8_t* DDS_CopyPayload(const void* bytes, uint32_t length, uint64_t* size) {
    const uint8_t* image = static_cast<const uint8_t*>(bytes);
    const uint32_t start = PayloadStart(image, length);
    *size = 0;
    if (!start) {
        StartupConsole->Output("DDS_CopyPayload :: not a DDS image this runner reads\n");
        return nullptr;
    }
    const uint32_t count = length - start;
    // An empty payload still gets a block of its own, so that null means refused.
    auto* block = static_cast<uint8_t*>(KV_ALLOC(count ? count : 1, false));
    if (!block) return nullptr;
    if (count) std::memcpy(block, image + start, count);
    *size = count;
    return block;
}
