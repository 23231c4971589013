#include "runner/gfx/pixel_value.h"

#include <cstring>

#include "platform/gpu/gpu.h"
#include "runner/core/array.h"
#include "runner/core/value.h"

namespace {

void SetReal(RValue* result, double value) {
    result->real = value;
    result->flags = 0;
    result->kind = KIND_REAL;
}

template <typename T>
T Load(const uint8_t* p, int32_t index = 0) {
    T v;
    std::memcpy(&v, p + size_t(index) * sizeof(T), sizeof(T));
    return v;
}

// A 4-bit field widened to a byte the way the device reads it back.
uint32_t Widen4(uint32_t field) {
    const uint32_t v = uint32_t(double(field) / 15.0 * 255.0);
    return v > 255 ? 255 : v;
}

}  // namespace

int32_t Pixel_ToValue(RValue* result, const void* pixel, int32_t format) {
    RValue_Release(result);
    SetReal(result, 0.0);
    if (!pixel) return 0;
    const auto* p = static_cast<const uint8_t*>(pixel);
    switch (format) {
        case kGpuFormat_RGBA8: SetReal(result, double(Load<uint32_t>(p))); return 1;
        case kGpuFormat_R16F:
            RValue_CreateRealArray(result, 4, double(GpuHalf_ToFloat(Load<uint16_t>(p))), 0.0, 0.0, 0.0);
            return 1;
        case kGpuFormat_R32F: RValue_CreateRealArray(result, 4, double(Load<float>(p)), 0.0, 0.0, 0.0); return 1;
        case kGpuFormat_RGBA4: {
            // Stored blue 0-3, green 4-7, red 8-11, alpha 12-15; answered as a
            // colour word with red in the low byte.
            const uint32_t w = Load<uint16_t>(p);
            const uint32_t colour = Widen4((w >> 8) & 15) | Widen4((w >> 4) & 15) << 8 | Widen4(w & 15) << 16 |
                                    Widen4((w >> 12) & 15) << 24;
            SetReal(result, double(colour));
            return 1;
        }
        case kGpuFormat_R8: SetReal(result, double(p[0])); return 1;
        case kGpuFormat_RG8: SetReal(result, double(Load<uint16_t>(p))); return 1;
        case kGpuFormat_RGBA16F:
            RValue_CreateRealArray(
                result, 4, double(GpuHalf_ToFloat(Load<uint16_t>(p, 0))), double(GpuHalf_ToFloat(Load<uint16_t>(p, 1))),
                double(GpuHalf_ToFloat(Load<uint16_t>(p, 2))), double(GpuHalf_ToFloat(Load<uint16_t>(p, 3))));
            return 1;
        case kGpuFormat_RGBA32F:
            RValue_CreateRealArray(result, 4, double(Load<float>(p, 0)), double(Load<float>(p, 1)),
                                   double(Load<float>(p, 2)), double(Load<float>(p, 3)));
            return 1;
        default: return -1;
    }
}
