// 100 000 sprite draws (CSprite::DrawExt of a bitmap sprite whose frame lies
// on a texture page) through the page-entry drawer and the batcher into the
// recording device, culling off. The reference, frame by frame in turn with
// it: a raw loop writing the same six vertices per sprite into a plain buffer
// large enough for all of them. Each figure is the median time of one frame;
// "ratio" is the sprite draws over the raw loop.
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/memory.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/sprite_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kSprites = 100000;

// Sprite i's quad as two triangles at its place, as the page drawer lays them.
inline void WriteQuad(VertexPCT* q, int32_t i) {
    const float x = float(i & 255), y = float((i >> 8) & 255), s = 16.0f;
    const uint32_t c = 0xFFFFFFFFu;
    q[0] = {0, 0, c, x, y, 0};
    q[1] = {1, 0, c, x + s, y, 0};
    q[2] = {1, 1, c, x + s, y + s, 0};
    q[3] = {1, 1, c, x + s, y + s, 0};
    q[4] = {0, 1, c, x, y + s, 0};
    q[5] = {0, 0, c, x, y, 0};
}

void Sprites(benchmark::State& state) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    Graphics_SetSpriteCull(false);  // on at start; this row measures the draw without the sphere test
    std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
    const int32_t page = Texture_CreateFromPixels(16, 16, pixels.data(), 16 * 16 * 4, 6, 0);
    TexturePageEntry entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
    Sprite_Init();
    CSprite* sprite = Sprite_Get(Sprite_CreateNew("spr_bench"));
    sprite->width = sprite->height = 16;
    sprite->numFrames = 1;
    sprite->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
    sprite->pageEntries[0] = &entry;
    sprite->pageEntryCount = 1;
    std::vector<VertexPCT> plain(size_t(kSprites) * 6);

    std::vector<double> drawn, raw;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kSprites; ++i)
                Sprite_DrawExt(sprite, 0, float(i & 255), float((i >> 8) & 255), 1, 1, 0, 0xFFFFFF, 1);
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        Graphics_ResetBatchCount();
        device->ClearLog();
        raw.push_back(BenchNanos([&] {
            VertexPCT* p = plain.data();
            for (int32_t i = 0; i < kSprites; ++i, p += 6) WriteQuad(p, i);
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
    SetMedianRatioCounters(state, "sprites_ns", drawn, "raw_ns", raw);

    Graphics_SetSpriteCull(true);
    Sprite_Init();
    Texture_FreeAll();
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Sprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("100 000 sprite draws (CSprite::DrawExt) into the recording device", "sprites_ns",
                                "raw_ns", "raw vertex loop", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
