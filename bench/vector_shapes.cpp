// A vector shape of about 50 000 triangles (a 160 x 160 grid, one solid fill,
// a fringe along its outline) drawn with anti-aliasing into the recording
// device, each figure beside a reference measured in turn with it:
//   direct: VectorShape_Draw with the cache off, against a raw loop that
//     transforms the same vertices and writes the same 16-byte vertices;
//   cached: VectorShape_Draw from the render cache, against a memcpy of the
//     cached buffer's vertex bytes (goal: within 2x);
//   churn: one insert (a miss that builds a small shape's buffer and evicts
//     the least recently used entry) with 500 entries in the cache, against
//     the same with 16: flat when eviction never scans the list.
#include <cstring>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/vector_cache.h"
#include "runner/draw/vector_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/sprite/vector_data.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kGrid = 160;

// A grid of n x n vertices cut into triangles, its outline fringed.
VectorShape* Grid(int32_t n, uint32_t colour) {
    auto* shape = new VectorShape();
    shape->subshapes.resize(1);
    VectorSubshape& sub = shape->subshapes[0];
    sub.fills.resize(1);
    sub.fills[0].type = VECTOR_FILL_SOLID;
    sub.fills[0].colour = colour;
    VectorMesh m;
    m.fillStyle = 0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            m.vertices.push_back(float(x));
            m.vertices.push_back(float(y));
            m.fringeOffsets.push_back(x == 0 ? -1.0f : x == n - 1 ? 1.0f : 0.0f);
            m.fringeOffsets.push_back(y == 0 ? -1.0f : y == n - 1 ? 1.0f : 0.0f);
        }
    const auto at = [n](int32_t x, int32_t y) { return uint16_t(y * n + x); };
    for (int32_t y = 0; y + 1 < n; ++y)
        for (int32_t x = 0; x + 1 < n; ++x)
            for (uint16_t i : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)})
                m.triangles.push_back(i);
    for (int32_t k = 0; k + 1 < n; ++k)
        for (uint16_t i : {at(k, 0), at(k + 1, 0), at(n - 1, k), at(n - 1, k + 1), at(k + 1, n - 1), at(k, n - 1),
                           at(0, k + 1), at(0, k)})
            m.fringeEdges.push_back(i);
    m.vertexCount = uint32_t(n * n);
    sub.meshes.push_back(std::move(m));
    VectorShape_CountVertices(shape);
    return shape;
}

struct Device {
    RecordDevice* device;
    Device() {
        device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
        device->KeepDrawnBytes(false);
        GR_D3D_Device = device;
        BenchGfx_StartDeviceState();
        Graphics_ResetMatrices();
        VectorSpriteCache_Clear();
        VectorSpriteCache_Settings() = VectorSpriteCacheSettings{};
    }
    ~Device() {
        VectorSpriteCache_Clear();
        VectorSpriteCache_Settings() = VectorSpriteCacheSettings{};
        BenchGfx_EndDeviceState(device);
    }
    void EndFrame() {
        Graphics_Flush();
        Graphics_EndFrameBatch();
        Graphics_ResetBatchCount();
        device->ClearLog();
    }
};

VectorDrawArgs Args(const VectorShape* shape, const float* M, const float* G) {
    VectorDrawArgs a;
    a.shape = shape;
    a.M = M;
    a.G = G;
    a.s = 0.5f;
    a.antialias = true;
    return a;
}

void Direct(benchmark::State& state) {
    Device d;
    VectorShape* shape = Grid(kGrid, 0xFF336699u);
    float M[16], G[16];
    Matrix_Identity(M);
    M[0] = M[5] = 0.75f;
    M[12] = 3, M[13] = 4;
    Matrix_Identity(G);
    VectorSpriteCache_Settings().limit = 0;
    const VectorMesh& m = shape->subshapes[0].meshes[0];
    std::vector<float> points(m.vertices.size());
    std::vector<VertexPC> out(shape->fullVertexCount);
    std::vector<double> drawn, raw;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            benchmark::DoNotOptimize(VectorShape_Draw(Args(shape, M, G)));
            d.EndFrame();
        }));
        raw.push_back(BenchNanos([&] {
            const size_t n = m.vertices.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                const float x = m.vertices[2 * i], y = m.vertices[2 * i + 1];
                points[2 * i] = x * M[0] + y * M[4] + M[12];
                points[2 * i + 1] = x * M[1] + y * M[5] + M[13];
            }
            VertexPC* v = out.data();
            for (uint16_t i : m.triangles) *v++ = {points[2 * i], points[2 * i + 1], 0, 0xFF336699u};
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }));
    }
    SetMedianRatioCounters(state, "vector_ns", drawn, "reference_ns", raw);
    delete shape;
}

void Cached(benchmark::State& state) {
    Device d;
    VectorShape* shape = Grid(kGrid, 0xFF336699u);
    float M[16], G[16];
    Matrix_Identity(M);
    Matrix_Identity(G);
    VectorShape_Draw(Args(shape, M, G));  // builds the entry
    d.EndFrame();
    const size_t bytes = size_t(shape->fullVertexCount) * sizeof(VertexPC);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    std::vector<double> drawn, copied;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            benchmark::DoNotOptimize(VectorShape_Draw(Args(shape, M, G)));
            d.EndFrame();
        }));
        copied.push_back(BenchNanos([&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }));
    }
    SetMedianRatioCounters(state, "vector_ns", drawn, "reference_ns", copied);
    VectorSpriteCache_ReleaseShape(shape);
    delete shape;
}

// 200 shapes drawn in 3 colours in turn, one draw a frame, so that every draw
// misses and evicts the entry drawn longest ago. The time of `inserts` draws
// with room for `entries` entries.
double Churn(Device& d, const std::vector<VectorShape*>& shapes, int32_t entries, int32_t inserts, int64_t* frame) {
    float M[16], G[16];
    Matrix_Identity(M);
    Matrix_Identity(G);
    const int32_t each = int32_t(shapes[0]->fullVertexCount) * 16 + kVectorCacheEntryOverhead;
    VectorSpriteCache_Clear();
    VectorSpriteCache_Settings().limit = entries * each;
    const uint32_t colours[3] = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u};
    int32_t turn = 0;
    const auto draw = [&] {
        VectorSpriteCache_Update(++*frame);
        VectorDrawArgs a = Args(shapes[size_t(turn % 200)], M, G);
        a.colour = colours[(turn / 200) % 3];
        ++turn;
        VectorShape_Draw(a);
    };
    for (int32_t i = 0; i < entries + 8; ++i) draw();  // filled
    d.EndFrame();
    const double t = BenchNanos([&] {
        for (int32_t i = 0; i < inserts; ++i) draw();
        d.EndFrame();
    });
    return t / inserts;
}

void CacheChurn(benchmark::State& state) {
    Device d;
    std::vector<VectorShape*> shapes;
    for (int32_t i = 0; i < 200; ++i) shapes.push_back(Grid(3, 0xFF000000u | uint32_t(i)));
    int64_t frame = 0;
    std::vector<double> many, few;
    for (auto _ : state) {
        many.push_back(Churn(d, shapes, 500, 400, &frame));
        few.push_back(Churn(d, shapes, 16, 400, &frame));
    }
    SetMedianRatioCounters(state, "vector_ns", many, "reference_ns", few);
    VectorSpriteCache_Clear();
    for (VectorShape* s : shapes) {
        VectorSpriteCache_ReleaseShape(s);
        delete s;
    }
}

BENCHMARK(Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Cached)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CacheChurn)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter(
        "vector shapes (Direct: 50k-triangle mesh / raw transform; Cached: / memcpy of its vertex bytes; "
        "CacheChurn: an insert with 500 entries / with 16)",
        "vector_ns", "reference_ns", "reference", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
