// A 1000 x 1000 tilemap of 16-pixel tiles drawn through a 1920 x 1080 view
// (TilemapElement_Draw: the cells in the view culled, each written as six
// vertices into the batcher) into the recording device. The reference, frame
// by frame in turn with it: a raw loop writing six vertices per visible cell
// into a plain buffer. Each figure is the median time of one frame; "ratio" is
// the tilemap draw over the raw loop.
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/memory.h"
#include "runner/draw/tilemap_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kMapSide = 1000, kTile = 16;
constexpr float kView[4] = {4000, 4000, 4000 + 1920, 4000 + 1080};
// Cells the view meets: 1920 / 16 + 1 columns, 1080 / 16 + 1 rows (the view
// starts on a cell edge, so the last of each is one past it).
constexpr int32_t kColumns = 1920 / kTile + 1, kRows = 1080 / kTile + 1;

inline void WriteCell(VertexPCT* q, int32_t column, int32_t row) {
    const float x = float(column * kTile), y = float(row * kTile), s = float(kTile);
    const uint32_t c = 0xFFFFFFFFu;
    q[0] = {0, 0, c, x, y, 0};
    q[1] = {0.25f, 0, c, x + s, y, 0};
    q[2] = {0, 1, c, x, y + s, 0};
    q[3] = q[2];
    q[4] = q[1];
    q[5] = {0.25f, 1, c, x + s, y + s, 0};
}

void Tilemap(benchmark::State& state) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    LayerPools_Init();

    const uint32_t frames[4] = {0, 1, 2, 3};
    CBackground tileset;
    tileset.textureId = Texture_CreateEmpty(64, 16, false, false, 6);
    tileset.width = 64;
    tileset.height = 16;
    tileset.tileWidth = tileset.tileHeight = kTile;
    tileset.tileColumns = 4;
    tileset.tileCount = 4;
    tileset.frameCount = 1;
    tileset.frames = reinterpret_cast<const uint8_t*>(frames);
    std::vector<uint32_t> cells(size_t(kMapSide) * kMapSide);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint32_t(1 + i % 3) | (i % 7 == 0 ? TILE_MIRROR : 0);
    CLayerTilemapElement map;
    map.width = map.height = kMapSide;
    map.cells = cells.data();
    std::vector<VertexPCT> plain(size_t(kColumns) * kRows * 6);

    std::vector<double> drawn, raw;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            TilemapElement_Draw(kView, &tileset, &map, 0, 0, 0, true);
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        Graphics_ResetBatchCount();
        device->ClearLog();
        raw.push_back(BenchNanos([&] {
            VertexPCT* p = plain.data();
            for (int32_t r = 0; r < kRows; ++r)
                for (int32_t c = 0; c < kColumns; ++c, p += 6) WriteCell(p, c, r);
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kColumns * kRows * 6);
    SetMedianRatioCounters(state, "tilemap_ns", drawn, "raw_ns", raw);

    map.cells = nullptr;
    tileset.frames = nullptr;
    Texture_FreeAll();
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Tilemap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("1000 x 1000 tilemap through a 1080p view into the recording device", "tilemap_ns",
                                "raw_ns", "raw six-vertex loop", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
