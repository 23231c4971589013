// The physics world's frame and particles.
//
// World: a pile of 500 boxes settled in a bin until every box sleeps, and a
// row of 1 000 boxes side by side on a ground that are kept awake (about
// 2 000 contacts solved every step). Both start from the same state each
// round, whatever the number of iterations. The subject is the room's
// update (PhysicsWorldUpdate: the step, the write-back into every instance,
// the contact merge and the collision events, whose handler has no code);
// the reference is a bare b2World::Step loop over the same Box2D scene. Goal:
// at most 1.3 x. The merge: the same update with the contact records found
// by a hash of the fixture pair against a linear search of the records; the
// hash should stay flat as contacts grow (both scenes kept awake for it).
//
// Particles: 1 000 and 5 000 particles half a second after they were
// dropped into a bin: the room's update, ms per step against the 16.7 ms
// frame (goal under 4 ms at 1 000) and against the same particles as a small
// Box2D circle body each (as they once were) stepped in a bare world.
// physics_particle_get_data's and physics_particle_group_get_data's export
// of positions and velocities against memcpy of the same bytes (goal at
// most 3 x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/io/buffer_table.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_functions.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_world.h"
#include "runner/room/room.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "support/bench_row.h"
#include "support/ratio_reporter.h"

namespace {

enum Scene { BIN = 0, PILE = 500, ROW = 1000 };

// The static bin or ground and the boxes, as (centre, half size) in metres.
struct Layout {
    std::vector<b2Vec2> statics, statichalves, boxes;
};
Layout MakeLayout(int32_t scene) {
    Layout l;
    if (scene == PILE || scene == BIN) {
        l.statics = {{25, 50}, {0, 25}, {50, 25}};
        l.statichalves = {{26, 1}, {1, 26}, {1, 26}};
        for (int32_t k = 0; k < (scene == PILE ? PILE : 0); ++k)
            l.boxes.push_back({2.0f + float(k % 23) * 2.1f, 45.0f - float(k / 23) * 2.1f});
    } else {
        // Side by side: a contact with the ground and one with the next box each.
        l.statics = {{500, 10}};
        l.statichalves = {{600, 1}};
        for (int32_t k = 0; k < ROW; ++k) l.boxes.push_back({float(k) * 1.0f, 8.48f});
    }
    return l;
}

int SettleFrames(int32_t scene);

// The room: object 0 collides with itself and with the ground (object 1),
// every box an instance with its body, settled for a second first.
struct Room {
    CRoom room;
    CEvent handler{0};
    CPhysicsWorld* world = nullptr;

    // awake: no body sleeps, so that every contact is solved each step.
    explicit Room(int32_t scene, bool awake = false) {
        GC_Init();
        ObjectTable_Create();
        for (int32_t n : {0, 1}) {
            auto* o = new CObject();
            o->index = n;
            o->usesPhysics = true;
            ObjectTable_Insert(n, o);
        }
        g_ObjectCount = 2;
        Object_FindByIndex(0)->events.Insert(Event_Key(EVENT_COLLISION, 0), &handler);
        Object_FindByIndex(0)->events.Insert(Event_Key(EVENT_COLLISION, 1), &handler);
        CreateColPairs();
        Room_SetCurrent(&room, 0);
        world = new CPhysicsWorld(0.1f, 60);
        room.physicsWorld = world;
        const Layout l = MakeLayout(scene);
        for (size_t k = 0; k < l.statics.size(); ++k) Add(1, l.statics[k], l.statichalves[k], 0);
        for (const b2Vec2& p : l.boxes) Add(0, p, {0.5f, 0.5f}, 1);
        awake = awake || scene == ROW;
        world->world->SetAllowSleeping(!awake);
        if (scene != BIN)
            for (int f = 0; f < (awake ? 60 : SettleFrames(scene)); ++f) world->Update(60, false);
    }
    void Add(int32_t object, b2Vec2 at, b2Vec2 half, float density) {
        CInstance* i = room.CreateInstance(at.x / world->scale, at.y / world->scale, object);
        i->flags |= INSTANCE_FLAG_CREATED;
        CPhysicsFixture* f = CPhysicsFixture_Create();
        f->SetBox(half.x, half.y);
        f->density = density;
        world->BindFixture(f, i, 0, 0, false);
        CPhysicsFixture_Delete(f->id);
    }
    ~Room() {
        Room_SetCurrent(nullptr, -1);
        delete world;
        room.physicsWorld = nullptr;
        room.FreeInstances();
        Object_FindByIndex(0)->events.Clear();
        Object_FreeEventLists();
        ObjectTable_Free();
        Instance_ResetAll();
        GC_Init();
    }
};

// The same Box2D scene with nothing around it, settled unless asked not to.
struct Bare {
    b2World world{b2Vec2(0, 10)};
    explicit Bare(int32_t scene, bool settle = true) {
        const Layout l = MakeLayout(scene);
        auto add = [&](b2Vec2 at, b2Vec2 half, float density) {
            b2BodyDef bd;
            bd.type = density > 0 ? b2_dynamicBody : b2_staticBody;
            bd.position = at;
            b2PolygonShape box;
            box.SetAsBox(half.x, half.y);
            box.m_radius = kPhysicsPolygonRadius;
            world.CreateBody(&bd)->CreateFixture(&box, density);
        };
        for (size_t k = 0; k < l.statics.size(); ++k) add(l.statics[k], l.statichalves[k], 0);
        for (const b2Vec2& p : l.boxes) add(p, {0.5f, 0.5f}, 1);
        world.SetAllowSleeping(scene != ROW);
        if (settle && scene != BIN)
            for (int f = 0; f < SettleFrames(scene); ++f) world.Step(1.0f / 60, 10, 10);
    }
};

// Frames to settle a scene for before it is measured: the pile until every
// box sleeps (counted once on the bare scene, so that both sides settle
// alike) and a second more, the row for a second.
int SettleFrames(int32_t scene) {
    static const int pile = [] {
        Bare b(PILE, false);
        int frames = 0;
        for (bool awake = true; awake && frames < 3600; ++frames) {
            b.world.Step(1.0f / 60, 10, 10);
            awake = false;
            for (const b2Body* body = b.world.GetBodyList(); body && !awake; body = body->GetNext())
                awake = body->IsAwake();
        }
        return frames + 60;
    }();
    return scene == PILE ? pile : 60;
}

int32_t Awake(const b2World& w) {
    int32_t n = 0;
    for (const b2Body* b = w.GetBodyList(); b; b = b->GetNext()) n += b->IsAwake();
    return n;
}

void BM_World_Runner(benchmark::State& state) {
    Room r(int32_t(state.range(0)));
    for (auto _ : state) r.world->Update(60, false);
    state.counters["bodies"] = r.world->world->GetBodyCount();
    state.counters["contacts"] = r.world->world->GetContactCount();
    state.counters["awake"] = Awake(*r.world->world);
}
void BM_World_Reference(benchmark::State& state) {
    Bare b(int32_t(state.range(0)));
    for (auto _ : state) {
        b.world.Step(1.0f / 60, 10, 10);
        b.world.ClearForces();
    }
    state.counters["awake"] = Awake(b.world);
}
void BM_Merge_Runner(benchmark::State& state) {
    Room r(int32_t(state.range(0)), true);
    for (auto _ : state) r.world->Update(60, false);
}
void BM_Merge_Reference(benchmark::State& state) {
    Room r(int32_t(state.range(0)), true);
    r.world->linearContactMerge = true;
    for (auto _ : state) r.world->Update(60, false);
}

// Particles dropped into the bin (no boxes in it), half a second after.
constexpr float kParticleRadius = 0.25f;
b2Vec2 ParticleAt(int32_t k) { return {2.0f + float(k % 80) * 0.55f, 10.0f + float(k / 80) * 0.55f}; }

struct Particles {
    Room room{BIN};
    PhysicsParticleSystem* system = nullptr;
    explicit Particles(int32_t count) {
        system = &room.world->Particles();
        system->radius = kParticleRadius;
        for (int32_t k = 0; k < count; ++k) system->Create(0, ParticleAt(k), b2Vec2(0, 0), 0xFFFFFFFF, 0, -1);
        for (int f = 0; f < 30; ++f) room.world->Update(60, false);
    }
};

// The same particles as the body per particle they used to be: a small
// circle body each in a bare Box2D world with the bin.
struct ParticleBodies {
    Bare bare{BIN};
    explicit ParticleBodies(int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position = ParticleAt(k);
            bd.fixedRotation = true;
            b2CircleShape c;
            c.m_radius = kParticleRadius;
            b2FixtureDef fd;
            fd.shape = &c;
            fd.density = 1;
            fd.friction = 0;
            bare.world.CreateBody(&bd)->CreateFixture(&fd);
        }
        for (int f = 0; f < 30; ++f) bare.world.Step(1.0f / 60, 10, 10);
    }
};

void BM_ParticleStep_Runner(benchmark::State& state) {
    Particles p(int32_t(state.range(0)));
    for (auto _ : state) p.room.world->Update(60, false);
    state.counters["particles"] = p.system->Count();
}
void BM_ParticleStep_Reference(benchmark::State& state) {
    ParticleBodies p(int32_t(state.range(0)));
    for (auto _ : state) {
        p.bare.world.Step(1.0f / 60, 10, 10);
        p.bare.world.ClearForces();
    }
}

// A data builtin on the settled particles, called as a script calls it.
void ExportBy(benchmark::State& state, const char* name, bool group) {
    Particles p(int32_t(state.range(0)));
    if (group) {
        // One group holding them all.
        auto* g = new PhysicsParticleGroup();
        g->first = 0;
        g->count = p.system->Count();
        p.system->groups.push_back(g);
        for (int32_t& slot : p.system->group) slot = 0;
    }
    const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
    int32_t id = -1;
    Function_Find(name, &id);
    RValue args[3];
    for (RValue& v : args) v.kind = KIND_REAL;
    args[0].real = group ? 0 : buffer;
    args[1].real = group ? buffer : 2 | 4;
    args[2].real = 2 | 4;
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result;
    result.kind = KIND_UNDEFINED;
    for (auto _ : state) Function_CallByIndex(nullptr, nullptr, result, group ? 3 : 2, id, pointers);
    if (Buffer_Get(buffer)->usedSize != uint32_t(p.system->Count()) * 16) state.SkipWithError("nothing was written");
    Buffer_Free(buffer);
}
void MemcpyOf(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * 16;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
}
void BM_Export_Runner(benchmark::State& state) { ExportBy(state, "physics_particle_get_data", false); }
void BM_Export_Reference(benchmark::State& state) { MemcpyOf(state); }
void BM_GroupExport_Runner(benchmark::State& state) { ExportBy(state, "physics_particle_group_get_data", true); }
void BM_GroupExport_Reference(benchmark::State& state) { MemcpyOf(state); }

BENCHMARK(BM_World_Runner)->Arg(PILE)->Arg(ROW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_World_Reference)->Arg(PILE)->Arg(ROW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge_Runner)->Arg(PILE)->Arg(ROW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge_Reference)->Arg(PILE)->Arg(ROW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStep_Runner)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStep_Reference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_Runner)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Export_Reference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupExport_Runner)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupExport_Reference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The particle step against the frame: a row of its own.
class FrameReporter : public RatioReporter {
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type != Run::RT_Aggregate && r.benchmark_name().rfind("BM_ParticleStep_Runner", 0) == 0) {
                const double ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
                BenchRow(r.benchmark_name() + " step / 16.7 ms frame", BenchTime(ns), "16.67 ms", ns / 16.667e6,
                         "under 4 ms at 1000");
            }
        RatioReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    PhysicsFunctions_Register();
    // References: World a bare Box2D step, Merge the linear pair search,
    // ParticleStep the body per particle, Export and GroupExport memcpy.
    FrameReporter reporter("_Runner", "_Reference", "physics / reference time");
    reporter.Goal("BM_World", "at most 1.3 x");
    reporter.Goal("BM_Merge", "flat as contacts grow");
    reporter.Goal("BM_ParticleStep", "-");
    reporter.Goal("BM_Export", "at most 3 x");
    reporter.Goal("BM_GroupExport", "at most 3 x");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
