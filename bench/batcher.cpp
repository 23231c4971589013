// 100 000 textured quads through the batcher into the recording device: each
// quad reserves six 24-byte vertices of kind 4 with one texture through
// Graphics_AllocVerts and writes them; the batch is drawn whenever its store is
// full and once at the end (copied into the ring, drawn by the recording
// device, which keeps no drawn bytes here).
// The reference, frame by frame in turn with it: a raw loop writing the same
// vertices into a plain buffer large enough for all of them. Each figure is
// the median time of one frame; "ratio" is batcher over raw loop.
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kQuads = 100000;

// Quad i as two triangles, in clip space; only the position moves.
inline void WriteQuad(VertexPCT* q, int32_t i) {
    const float x = float(i & 255) / 128.0f - 1.0f, y = float((i >> 8) & 255) / 128.0f - 1.0f, s = 1.0f / 128.0f;
    const uint32_t c = 0xFFFFFFFFu;
    q[0] = {0, 0, c, x, y + s, 0};
    q[1] = {1, 0, c, x + s, y + s, 0};
    q[2] = {0, 1, c, x, y, 0};
    q[3] = {1, 0, c, x + s, y + s, 0};
    q[4] = {1, 1, c, x + s, y, 0};
    q[5] = {0, 1, c, x, y, 0};
}

// The one place a texture is made here.
GR_Texture* MakeTexture(const uint32_t* texel) {
    return GR_Texture_CreateFromPixelData(texel, 4, 1, 1, nullptr, 6, kTextureCreate_CopyAsIs);
}

// Both forms in turn, frame by frame, so that both see the same load.
void Quads(benchmark::State& state) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    const uint32_t white = 0xFFFFFFFFu;
    GR_Texture* texture = MakeTexture(&white);
    std::vector<VertexPCT> plain(size_t(kQuads) * 6);

    std::vector<double> batcher, raw;
    int32_t draws = 0;
    for (auto _ : state) {
        batcher.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kQuads; ++i)
                WriteQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, texture, 24, 6)), i);
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        draws = Graphics_BatchesThisFrame();
        Graphics_ResetBatchCount();
        device->ClearLog();
        raw.push_back(BenchNanos([&] {
            VertexPCT* p = plain.data();
            for (int32_t i = 0; i < kQuads; ++i, p += 6) WriteQuad(p, i);
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
    SetMedianRatioCounters(state, "batcher_ns", batcher, "raw_ns", raw);
    state.counters["draws"] = draws;

    GR_Texture_Free(texture);
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Quads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("100 000 textured quads through Graphics_AllocVerts into the recording device",
                                "batcher_ns", "raw_ns", "raw vertex loop", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
