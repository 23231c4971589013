// One pixel of the screen texture read as draw_getpixel reads it
// (Graphics_ReadPixel: a flush, a 1 x 1 read into a fresh block, the value
// made from it) against one read of the whole screen texture straight from the
// GPU layer (GpuDevice::ReadTexture, glReadPixels of every row), on the GL
// device, at two screen sizes. The ratio is the part of a whole-screen read
// one pixel costs; its inverse is how many pixels a frame can read one by one
// before a single whole read would have been cheaper. Nothing is drawn between
// reads, so neither figure waits for drawing to finish.
#include <cstdint>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/core/value.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/device_internal.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "support/gfx_state.h"
#include "support/ratio_reporter.h"

namespace {

// The graphics floor on a GL device with a screen texture of width x height,
// cleared to a colour so the reads have something to read.
bool Open(benchmark::State& state, int32_t width, int32_t height) {
    int32_t result = 0;
    GR_D3D_Device = GpuDevice_CreateGL(width, height, &result);
    if (!GR_D3D_Device) {
        state.SkipWithError(GpuResult_Text(result));
        return false;
    }
    g_Device.backBufferWidth = width;
    g_Device.backBufferHeight = height;
    BenchGfx_StartDeviceState();
    GR_Texture_RecreateBuiltins();
    GR_Texture* screen = GR_ScreenTexture();
    if (!screen || !GR_SetRenderTarget(0, screen, nullptr)) {
        state.SkipWithError("no screen texture");
        return false;
    }
    GR_D3D_SetViewport(0, 0, width, height);
    Graphics_Clear(0xFF336699u, 1.0f, 0, 1);
    GR_D3D_Device->Finish();
    return true;
}

void Close() {
    GR_ResetRenderTargets();
    GR_Texture_FreeBuiltins();
    Graphics_ReleaseBatchResources();
    GR_D3D_ReleaseStates();
    GR_Texture_ReleaseAllDevice();
    GR_ResetStageTextures();
    Graphics_ResetBatchCount();
    delete GR_D3D_Device;
    GR_D3D_Device = nullptr;
}

void Read_pixel(benchmark::State& state) {
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    if (!Open(state, w, h)) return;
    RValue value;
    RValue_InitUnset(&value);
    int32_t i = 0;
    for (auto _ : state) {
        ++i;
        if (!Graphics_ReadPixel(i % w, (i / w) % h, &value)) state.SkipWithError("nothing read");
        benchmark::DoNotOptimize(&value);
    }
    if (value.real != 4281558681.0) state.SkipWithError("the pixel read is not the cleared colour");
    Close();
}

void Read_whole(benchmark::State& state) {
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    if (!Open(state, w, h)) return;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    GpuTexture* screen = GR_Texture_ShaderObject(GR_ScreenTexture());
    for (auto _ : state) {
        if (GR_D3D_Device->ReadTexture(screen, 0, 0, w, h, pixels.data(), 0) != kGpu_Ok)
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    if (pixels[size_t(w) * size_t(h) - 1] != 0xFF336699u) state.SkipWithError("the screen is not the cleared colour");
    Close();
}

BENCHMARK(Read_pixel)->Args({256, 256})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_whole)->Args({256, 256})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_pixel", "_whole",
                           "one screen pixel by Graphics_ReadPixel / whole-screen GpuDevice::ReadTexture time");
    return RunRatioBenchmarks(argc, argv, reporter);
}
