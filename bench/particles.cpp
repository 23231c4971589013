// Particle systems, per frame.
//
// Update: one step of a system of 1e3, 1e4 and 1e5 live particles that move
// with speed, gravity and both wiggles, change colour over three colours and
// alpha over three values; the reference, in turn with it, is the same
// arithmetic in one plain loop over a std::vector of plain structs. The
// counter "allocations" is the number of blocks and pool bytes that changed
// over the timed steps after warm-up (0 expected). Goal: at most 2 x.
//
// Draw: 1e5 built-in shape particles drawn into the recording device; the
// reference is a memcpy of the 144 bytes (six 24-byte vertices) each quad
// writes, the bandwidth floor.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/draw/colour.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/builtin_images.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_draw.h"
#include "runner/particle/particle_update.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t MakeType() {
    const int32_t pt = ParticleType_Create();
    CParticleType* t = ParticleType_Get(pt);
    t->shape = 2;
    t->lifeMin = t->lifeMax = 1 << 30;
    t->speedMin = 1, t->speedMax = 2, t->speedWiggle = 0.5f;
    t->dirMin = 0, t->dirMax = 360, t->dirWiggle = 10;
    t->gravAmount = 0.01f;
    t->sizeXMin = t->sizeXMax = t->sizeYMin = t->sizeYMax = 0.1f;
    t->colourMode = 2;
    t->colour[0] = 0x0000FF, t->colour[1] = 0x00FF00, t->colour[2] = 0xFF0000;
    t->alpha[0] = 1, t->alpha[1] = 0.5f, t->alpha[2] = 0;
    return pt;
}

struct SystemOfOne {
    int32_t system, emitter, type;
};
// Empty tables, a seeded generator, one system with one emitter and the type.
SystemOfOne NewSystem() {
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
    Random_SetSeed(1);
    const int32_t ps = ParticleSystem_Create(-1, true, nullptr, -1);
    return {ps, ParticleEmitter_Create(ps), MakeType()};
}

// The plain reference: the same fields and the same arithmetic per step.
struct Plain {
    int32_t age, life, seed;
    float x, y, speed, direction, xsize, ysize, alpha;
    uint32_t colour;
};

inline float Fold(float x) { return (x > 2.0f ? 4.0f - x : x) - 1.0f; }

void PlainStep(std::vector<Plain>& v, const CParticleType& t) {
    for (Plain& p : v) {
        ++p.age;
        if (p.age >= p.life) continue;
        p.speed += t.speedIncr;
        if (p.speed < 0) p.speed = 0;
        p.direction += t.dirIncr;
        const double d = p.direction * kPi / 180, g = t.gravDir * kPi / 180;
        const float vx = float(std::cos(d) * p.speed + std::cos(g) * t.gravAmount);
        const float vy = float(-(std::sin(d) * p.speed + std::sin(g) * t.gravAmount));
        const float a = float(std::atan2(double(vy), double(vx)) * 180 / kPi);
        p.direction = a <= 0 ? -a : 360.0f - a;
        p.direction -= 360.0f * std::floor(p.direction / 360.0f);
        p.speed = std::sqrt(vx * vx + vy * vy);
        const float speed = p.speed + Fold(float((p.age + 4 * p.seed) % 20) / 5.0f) * t.speedWiggle;
        const float dir = p.direction + Fold(float((p.age + 3 * p.seed) % 24) / 6.0f) * t.dirWiggle;
        p.x += float(std::cos(dir * kPi / 180) * speed);
        p.y -= float(std::sin(dir * kPi / 180) * speed);
        p.xsize += t.sizeXIncr;
        p.ysize += t.sizeYIncr;
        const float m = std::fmin(2.0f, 2.0f * float(p.age) / float(p.life));
        p.colour = m < 1 ? Colour_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), m)
                         : Colour_Merge(uint32_t(t.colour[1]), uint32_t(t.colour[2]), m - 1);
        const float q = 2.0f * float(p.age) / float(p.life);
        p.alpha = q < 1 ? (1 - q) * t.alpha[0] + q * t.alpha[1] : (q - 1) * t.alpha[2] + (2 - q) * t.alpha[1];
    }
}

void Update(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const auto [ps, em, pt] = NewSystem();
    CParticleSystem* s = ParticleSystem_Find(ps);
    Particle_Create(s, s->emitters[size_t(em)], 100, 100, pt, n, false, 0);
    std::vector<Plain> plain(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const CParticle& p = s->emitters[size_t(em)]->particles[i];
        plain[size_t(i)] = {p.age, p.life, p.seed, p.x, p.y, p.speed, p.direction, p.xsize, p.ysize, p.alpha, p.colour};
    }
    const CParticleType type = *ParticleType_Get(pt);
    for (int k = 0; k < 3; ++k) ParticleSystem_Update(ps);  // warm-up
    std::vector<double> updated, reference;
    int64_t allocations = 0;
    for (auto _ : state) {
        // Blocks made and pool bytes taken by the step alone.
        const MemoryStatistics before = MemoryManager_GetStatistics();
        const uint64_t poolFree = MemoryManager_PoolBytesFree();
        const double nanos = BenchNanos([&] { ParticleSystem_Update(ps); });
        allocations += int64_t(MemoryManager_GetStatistics().blockCount != before.blockCount) +
                       int64_t(MemoryManager_PoolBytesFree() != poolFree);
        updated.push_back(nanos);
        reference.push_back(BenchNanos([&] { PlainStep(plain, type); }));
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    SetMedianRatioCounters(state, "particles_ns", updated, "reference_ns", reference);
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
}

void Draw(benchmark::State& state) {
    constexpr int32_t kCount = 100000;
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    Draw_ResetStateForTests();
    BuiltinImage_SetTable(g_BuiltinImageTable);
    ParticleShapes_CreateTextures();
    const auto [ps, em, pt] = NewSystem();
    CParticleSystem* s = ParticleSystem_Find(ps);
    CParticleEmitter* e = s->emitters[size_t(em)];
    e->xmax = e->ymax = 256;
    ParticleEmitter_Burst(ps, em, pt, float(kCount));
    ParticleSystem_Update(ps);
    std::vector<uint8_t> source(size_t(kCount) * 144, 1), target(source.size());
    std::vector<double> drawn, copied;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            ParticleSystem_Draw(ps, 0xFFFFFF, 1);
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        device->ClearLog();
        copied.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kCount; ++i) std::memcpy(&target[size_t(i) * 144], &source[size_t(i) * 144], 144);
            benchmark::DoNotOptimize(target.data());
        }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    SetMedianRatioCounters(state, "particles_ns", drawn, "reference_ns", copied);
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
    ParticleShapes_FreeTextures();
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(Draw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("particle update (per system step) and drawing of 1e5 particles", "particles_ns",
                                "reference_ns", "plain loop / memcpy of 144 bytes a particle", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
