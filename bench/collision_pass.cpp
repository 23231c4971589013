// The frame's collision pass and the placement loops.
//
// Pass: N instances (1 000 and 20 000, 16 x 16 boxes, about 60 to a
// 640 x 480 screen) of an object with a collision handler for itself (no
// code: the benchmark measures finding the pairs, not running handlers).
// Each frame every instance moves a few pixels, then HandleCollision runs:
// the dirty boxes are refreshed in the tree and every moved instance is
// searched around. Reference: the same moves, then a brute-force loop over
// all pairs of boxes. Before timing, one frame of each must find the same
// number of overlapping pairs, else the program stops.
//
// move_contact_solid: a 16 x 16 instance among 1 000 solid 16 x 16 walls
// steps towards a random direction until it touches one (at most 100 steps),
// from random free places. Reference: the same stepping, each step testing
// every wall directly (no index). Figures are per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "runner/core/gc.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_query.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/instance_collision.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kMover = 0, kWall = 1, kProbe = 2;

struct World {
    CRoom room;
    CEvent handler{kMover};
    std::vector<CInstance*> instances;
    int32_t sprite = -1;
    float side = 0;

    World() {
        GC_Init();
        ObjectTable_Create();
        for (int32_t n : {kMover, kWall, kProbe}) {
            auto* o = new CObject();
            o->index = n;
            ObjectTable_Insert(n, o);
        }
        g_ObjectCount = 3;
        CObject* mover = Object_FindByIndex(kMover);
        mover->events.Insert(Event_Key(EVENT_COLLISION, kMover), &handler);
        mover->flags |= COBJECT_FLAG_COLLISION_EVENT;
        Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
        auto* s = new CSprite();
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->numFrames = 1;
        s->collisionKind = SPRITE_COLLISION_BOX;
        sprite = Sprite_Add(s);
        Room_SetCurrent(&room, 0);
    }
    ~World() {
        Room_SetCurrent(nullptr, -1);
        room.FreeInstances();
        Object_FindByIndex(kMover)->events.Clear();
        ObjectTable_Free();
        Instance_ResetAll();
        Sprite_FreeAll();
        GC_Init();
    }
    CInstance* Add(int32_t object, float x, float y) {
        CInstance* i = room.CreateInstance(x, y, object);
        i->flags |= INSTANCE_FLAG_CREATED;
        i->SetSpriteIndex(sprite);
        instances.push_back(i);
        return i;
    }
    void Populate(int32_t object, int32_t n, uint32_t seed) {
        side = std::sqrt(float(n) / 60.0f) * 560.0f;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(0, side);
        for (int32_t k = 0; k < n; ++k) Add(object, std::floor(pos(rng)), std::floor(pos(rng)));
    }
};

// Every instance a few pixels on, and back every other frame.
void MoveAll(World& w, int64_t frame) {
    const float d = (frame & 1) ? -3.0f : 3.0f;
    for (size_t k = 0; k < w.instances.size(); ++k) {
        CInstance* i = w.instances[k];
        i->SetPosition(i->x + ((k & 1) ? d : -d), i->y + ((k & 2) ? d : -d));
    }
}

int64_t BruteForcePairs(World& w) {
    for (CInstance* i : w.instances)
        if (i->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(i);
    int64_t pairs = 0;
    const size_t n = w.instances.size();
    for (size_t a = 0; a < n; ++a) {
        const CInstance* p = w.instances[a];
        for (size_t b = a + 1; b < n; ++b) {
            const CInstance* q = w.instances[b];
            pairs += !(p->bbox_left > q->bbox_right || q->bbox_left > p->bbox_right || p->bbox_top > q->bbox_bottom ||
                       q->bbox_top > p->bbox_bottom);
        }
    }
    return pairs;
}

void CheckPairs(int32_t n) {
    int64_t viaPass, viaLoop;
    {
        World w;
        w.Populate(kMover, n, 11);
        HandleCollision();
        MoveAll(w, 0);
        HandleCollision();
        viaPass = g_CollisionPassCounters.pairs;
    }
    {
        World w;
        w.Populate(kMover, n, 11);
        MoveAll(w, 0);
        viaLoop = BruteForcePairs(w);
    }
    if (viaPass != viaLoop) {
        std::fprintf(stderr, "collision pass: %lld pairs, brute force %lld at %d instances\n", (long long)viaPass,
                     (long long)viaLoop, n);
        std::exit(1);
    }
}

void BM_Pass_Index(benchmark::State& state) {
    World w;
    w.Populate(kMover, int32_t(state.range(0)), 11);
    HandleCollision();
    int64_t frame = 0;
    for (auto _ : state) {
        MoveAll(w, frame++);
        HandleCollision();
    }
    state.counters["pairs"] = double(g_CollisionPassCounters.pairs);
}
void BM_Pass_BruteForce(benchmark::State& state) {
    World w;
    w.Populate(kMover, int32_t(state.range(0)), 11);
    int64_t frame = 0, pairs = 0;
    for (auto _ : state) {
        MoveAll(w, frame++);
        benchmark::DoNotOptimize(pairs = BruteForcePairs(w));
    }
    state.counters["pairs"] = double(pairs);
}

// A probe and its start places: random places free of walls.
struct ContactWorld {
    World w;
    CInstance* probe;
    std::vector<std::pair<float, float>> starts;
    std::vector<float> directions;
    ContactWorld() {
        w.Populate(kWall, 1000, 5);
        probe = w.Add(kProbe, 0, 0);
        w.instances.pop_back();
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> pos(0, w.side), dir(0, 360);
        while (starts.size() < 256) {
            const float x = std::floor(pos(rng)), y = std::floor(pos(rng));
            if (Command_PlaceFree(probe, x, y)) starts.emplace_back(x, y), directions.push_back(dir(rng));
        }
    }
};

// The reference: the stepping of move_contact_solid with each place tested
// against every wall.
bool FreeByScan(World& w, CInstance* self, float x, float y) {
    const float ox = self->x, oy = self->y;
    self->SetPosition(x, y);
    Compute_BoundingBox(self);
    bool free = true;
    for (CInstance* wall : w.instances)
        if (Collision_Instance(wall, self, false)) {
            free = false;
            break;
        }
    self->SetPosition(ox, oy);
    Compute_BoundingBox(self);
    return free;
}
void ContactByScan(World& w, CInstance* self, float direction, int32_t steps) {
    const double dx = std::cos(direction * 3.14159265358979323846 / 180), dy = -std::sin(direction * 3.14159265358979323846 / 180);
    if (!FreeByScan(w, self, self->x, self->y)) return;
    for (int32_t k = 0; k < steps; ++k) {
        const float nx = float(self->x + dx), ny = float(self->y + dy);
        if (!FreeByScan(w, self, nx, ny)) break;
        self->SetPosition(nx, ny);
    }
}

void BM_Contact_Index(benchmark::State& state) {
    ContactWorld c;
    size_t k = 0;
    for (auto _ : state) {
        const size_t at = k++ % c.starts.size();
        c.probe->SetPosition(c.starts[at].first, c.starts[at].second);
        Command_MoveContact(c.probe, c.directions[at], 100, false);
    }
}
void BM_Contact_BruteForce(benchmark::State& state) {
    ContactWorld c;
    size_t k = 0;
    for (auto _ : state) {
        const size_t at = k++ % c.starts.size();
        c.probe->SetPosition(c.starts[at].first, c.starts[at].second);
        ContactByScan(c.w, c.probe, c.directions[at], 100);
    }
}

BENCHMARK(BM_Pass_Index)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_BruteForce)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contact_Index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contact_BruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    CheckPairs(1000);
    CheckPairs(20000);
    RatioReporter reporter("_Index", "_BruteForce", "collision pass and move_contact_solid / brute force");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
