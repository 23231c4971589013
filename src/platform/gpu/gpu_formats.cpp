#include "platform/gpu/gpu.h"

const char* GpuResult_Text(int32_t result) {
    switch (result) {
        case kGpu_Ok: return "success";
        case kGpu_Occluded: return "the window is occluded";
        case kGpu_ErrorFailed: return "the driver refused the call";
        case kGpu_ErrorInvalidArg: return "an argument is invalid";
        case kGpu_ErrorOutOfMemory: return "out of memory";
        case kGpu_ErrorUnsupported: return "not supported by this device";
        case kGpu_ErrorDeviceLost: return "the device was lost";
        case kGpu_ErrorCompile: return "a shader did not compile";
        case kGpu_ErrorLink: return "a program did not link";
        default: return result < 0 ? "failure" : "success";
    }
}

int32_t GpuFormat_PixelBytes(int32_t format) {
    switch (format) {
        case kGpuFormat_RGBA8: case kGpuFormat_Depth24Stencil8: case kGpuFormat_R32F: return 4;
        case kGpuFormat_R16F: case kGpuFormat_RGBA4: case kGpuFormat_RG8: return 2;
        case kGpuFormat_R8: return 1;
        case kGpuFormat_RGBA16F: return 8;
        case kGpuFormat_RGBA32F: return 16;
        default: return 0;
    }
}

int32_t GpuFormat_BlockBytes(int32_t format) {
    switch (format) {
        case kGpuFormat_BC1: return 8;
        case kGpuFormat_BC2: case kGpuFormat_BC3: case kGpuFormat_BC7: return 16;
        default: return 0;
    }
}

int64_t GpuFormat_RowBytes(int32_t format, int32_t width) {
    if (width <= 0) return 0;
    if (const int32_t block = GpuFormat_BlockBytes(format)) return int64_t((width + 3) / 4) * block;
    return int64_t(width) * GpuFormat_PixelBytes(format);
}

int64_t GpuFormat_LevelBytes(int32_t format, int32_t width, int32_t height) {
    if (height <= 0) return 0;
    const int64_t rows = GpuFormat_BlockBytes(format) ? (int64_t(height) + 3) / 4 : height;
    return GpuFormat_RowBytes(format, width) * rows;
}
