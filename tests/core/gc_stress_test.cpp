// Randomized object graphs: a mutator builds and rewires structs, arrays and
// weak references under the global object while the collector runs in
// budgeted slices (with and without its thread); a shadow model knows what is
// reachable. After every step no reachable object may have been freed or
// changed, and at the end every unreachable one must be gone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "support/fake_clock.h"
#include "support/object_support.h"

namespace {

constexpr int32_t kEdges = 4;
constexpr int32_t kRoots = 8;
const char* const kEdgeNames[kEdges] = {"e0", "e1", "e2", "e3"};
const char* const kRootNames[kRoots] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};

enum class NodeKind { Struct, Array, Weak };

// What a mutation may pick: any node, one that can hold others (a struct or
// an array), or a plain struct.
enum class Pick { Any, Container, Struct };

// A struct holds its edges in variables e0-e3 and its index in "serial"; an
// array (obj is its holder) in elements 0-3 and element 4.
struct Node {
    ZZObjectBase* obj;
    NodeKind kind;
    int32_t edges[kEdges];  // node index or -1
    int32_t weakTarget;     // for weak references
    int32_t disposeMethod;  // node held by "@@Dispose@@", or -1
    std::vector<int32_t> weakRefs;  // weak references bound to this node
};

class GraphStress {
public:
    GraphStress(ZZObjectBase* global, uint32_t seed) : global_(global), rng_(seed) {
        for (int32_t k = 0; k < kEdges; ++k) edgeIds_[k] = Variable_FindOrAddId(kEdgeNames[k]);
        for (int32_t k = 0; k < kRoots; ++k) rootIds_[k] = Variable_FindOrAddId(kRootNames[k]);
        serialId_ = Variable_FindOrAddId("serial");
        disposeId_ = Variable_FindOrAddId("@@Dispose@@");
        std::fill(std::begin(roots_), std::end(roots_), -1);
    }

    void Mutate(int32_t operations) {
        for (int32_t i = 0; i < operations; ++i) {
            const uint32_t op = rng_() % 100;
            if (op < 35 || reachable_.empty()) NewStruct();
            else if (op < 45) NewArray();
            else if (op < 67) Link();
            else if (op < 72) Unlink();
            else if (op < 74) SetRoot();
            else if (op < 82) NewWeak();
            else if (op < 85) AddDispose();
            else TemporaryGarbage();
        }
    }

    // Every reachable object is registered and holds what the model says.
    void Validate() {
        for (int32_t n : reachable_) {
            const Node& node = nodes_[n];
            ASSERT_TRUE(CollectorTest_Registered(node.obj)) << "node " << n << " was freed while reachable";
            if (node.kind == NodeKind::Weak) {
                auto* w = static_cast<CWeakRef*>(node.obj);
                const Node& target = nodes_[node.weakTarget];
                if (isReachable_[node.weakTarget]) {
                    ASSERT_EQ(w->target, target.obj) << "weak " << n;
                } else if (w->target) {
                    // Not collected yet: then it is still the very same, registered object.
                    ASSERT_EQ(w->target, target.obj) << "weak " << n;
                    ASSERT_TRUE(CollectorTest_Registered(w->target)) << "weak " << n << " points at a freed object";
                }
                continue;
            }
            const RValue* serial = Slot(n, kEdges);
            ASSERT_NE(serial, nullptr);
            ASSERT_EQ(serial->real, double(n));
            for (int32_t k = 0; k < kEdges; ++k) {
                const RValue* cell = Slot(n, k);
                const int32_t to = node.edges[k];
                if (to < 0) {
                    ASSERT_TRUE(!cell || (RValue_GetKind(cell) != KIND_OBJECT && RValue_GetKind(cell) != KIND_ARRAY));
                } else if (nodes_[to].kind == NodeKind::Array) {
                    ASSERT_NE(cell, nullptr);
                    ASSERT_EQ(cell->kind, uint32_t(KIND_ARRAY)) << "node " << n << " edge " << k;
                    ASSERT_EQ(cell->arr->holder, nodes_[to].obj);
                    ASSERT_EQ(cell->arr, Record(to)) << "the holder's record changed";
                } else {
                    ASSERT_NE(cell, nullptr);
                    ASSERT_EQ(cell->kind, uint32_t(KIND_OBJECT)) << "node " << n << " edge " << k;
                    ASSERT_EQ(cell->obj, nodes_[to].obj);
                }
            }
        }
    }

    // Drops most roots: what stays reachable and what must go.
    void DropRoots() {
        for (int32_t k = 1; k < kRoots; ++k) {
            roots_[k] = -1;
            global_->AddReal(rootIds_[k], 0);
        }
        Recompute();
    }

    // After full collections: exactly the reachable objects (and the two
    // globals) are left, and every weak reference to a dead object is cleared.
    void ValidateOnlyReachableLeft() {
        EXPECT_EQ(GCObjectTable_Count(), int32_t(reachable_.size()) + 2);
        for (int32_t n : reachable_) {
            const Node& node = nodes_[n];
            if (node.kind == NodeKind::Weak && !isReachable_[node.weakTarget]) {
                EXPECT_EQ(static_cast<CWeakRef*>(node.obj)->target, nullptr) << "weak " << n;
            }
        }
    }

    size_t ReachableCount() const { return reachable_.size(); }

private:
    static bool CollectorTest_Registered(const ZZObjectBase* o) {
        return o->tableIndex >= 0 && GCObjectTable_Get(o->tableIndex) == o;
    }

    ArrayRecord* Record(int32_t n) const { return static_cast<GCArrayThing*>(nodes_[n].obj)->record; }

    // Slot k of a struct or an array node (k == kEdges: the serial), or null.
    const RValue* Slot(int32_t n, int32_t k) const {
        if (nodes_[n].kind == NodeKind::Array) {
            const ArrayRecord* a = Record(n);
            return k < a->length ? &a->elements[k] : nullptr;
        }
        return nodes_[n].obj->FindSlot(k == kEdges ? serialId_ : edgeIds_[k]);
    }

    // The node as a value (not counted: Store copies it).
    RValue ValueOf(int32_t n) const {
        RValue v{};
        if (n < 0) {
            v.kind = KIND_UNDEFINED;
        } else if (nodes_[n].kind == NodeKind::Array) {
            v.arr = Record(n);
            v.kind = KIND_ARRAY;
        } else {
            v.obj = nodes_[n].obj;
            v.kind = KIND_OBJECT;
        }
        return v;
    }

    int32_t PickReachable(Pick pick) {
        for (int32_t tries = 0; tries < 8 && !reachable_.empty(); ++tries) {
            const int32_t n = reachable_[rng_() % reachable_.size()];
            const NodeKind kind = nodes_[n].kind;
            if (pick == Pick::Any || kind == NodeKind::Struct || (pick == Pick::Container && kind == NodeKind::Array))
                return n;
        }
        return -1;
    }

    int32_t Add(ZZObjectBase* obj, NodeKind kind) {
        Node node{obj, kind, {-1, -1, -1, -1}, -1, -1, {}};
        nodes_.push_back(node);
        isReachable_.push_back(false);
        return int32_t(nodes_.size()) - 1;
    }

    // Stores node `to` in edge k of node `from` (-1: a root slot).
    void Store(int32_t from, int32_t k, int32_t to) {
        if (from >= 0 && nodes_[from].kind == NodeKind::Array) {
            // Into the array itself: this path makes no copy for another owner.
            RValue array = ValueOf(from);
            RValue v = ValueOf(to);
            if (to < 0) {
                v.real = 0;
                v.kind = KIND_REAL;
            }
            Array_StoreElement(&array, &v, nullptr, k);
            nodes_[from].edges[k] = to;
            return;
        }
        ZZObjectBase* container = from < 0 ? global_ : nodes_[from].obj;
        const int32_t id = from < 0 ? rootIds_[k] : edgeIds_[k];
        if (to >= 0 && nodes_[to].kind == NodeKind::Array) {
            const RValue v = ValueOf(to);
            container->AddRValue(id, &v);
        } else if (to < 0) {
            RValue undefinedValue{};
            undefinedValue.kind = KIND_UNDEFINED;
            container->AddRValue(id, &undefinedValue);
        } else if (rng_() % 2) {
            container->AddObject(id, nodes_[to].obj);
        } else {
            RValue v{};
            v.obj = nodes_[to].obj;
            v.kind = KIND_OBJECT;
            container->AddRValue(id, &v);
        }
        if (from < 0) roots_[k] = to;
        else nodes_[from].edges[k] = to;
    }

    // An edge of the node, preferring one that holds nothing (so that the
    // graph grows rather than only churns).
    int32_t PickEdge(int32_t from) {
        const int32_t slots = from < 0 ? kRoots : kEdges;
        const int32_t* edges = from < 0 ? roots_ : nodes_[from].edges;
        const int32_t k = int32_t(rng_() % slots);
        for (int32_t i = 0; i < slots; ++i)
            if (edges[(k + i) % slots] < 0) return (k + i) % slots;
        return k;
    }

    void NewStruct() {
        ZZObjectBase* obj = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
        const int32_t n = Add(obj, NodeKind::Struct);
        obj->AddReal(serialId_, double(n));
        const int32_t from = reachable_.empty() || rng_() % 256 == 0 ? -1 : PickReachable(Pick::Container);
        Store(from, PickEdge(from), n);
        Recompute();
    }

    // An array of kEdges numbers and its serial, stored somewhere reachable;
    // the reference it was made with is given up, so only the graph holds it.
    void NewArray() {
        RValue v{};
        v.kind = KIND_UNDEFINED;
        RValue_CreateRealArray(&v, kEdges + 1, 0.0, 0.0, 0.0, 0.0, 0.0);
        const int32_t n = Add(v.arr->holder, NodeKind::Array);
        v.arr->elements[kEdges].real = double(n);
        const int32_t from = PickReachable(Pick::Container);
        Store(from, PickEdge(from), n);
        ArrayRecord_Release(v.arr);
        Recompute();
    }

    void Link() {
        const int32_t from = PickReachable(Pick::Container), to = PickReachable(Pick::Any);
        if (from < 0 || to < 0) return;
        Store(from, rng_() % 4 ? PickEdge(from) : int32_t(rng_() % kEdges), to);
        Recompute();
    }

    void Unlink() {
        const int32_t from = PickReachable(Pick::Container);
        if (from < 0) return;
        Store(from, int32_t(rng_() % kEdges), -1);
        Recompute();
    }

    void SetRoot() {
        const int32_t k = int32_t(rng_() % kRoots);
        Store(-1, k, rng_() % 8 == 0 ? -1 : PickReachable(Pick::Any));
        Recompute();
    }

    void NewWeak() {
        const int32_t target = PickReachable(Pick::Struct), holder = PickReachable(Pick::Container);
        if (target < 0 || holder < 0) return;
        auto* w = new CWeakRef();
        w->Bind(nodes_[target].obj);
        const int32_t n = Add(w, NodeKind::Weak);
        nodes_[n].weakTarget = target;
        nodes_[target].weakRefs.push_back(n);
        Store(holder, PickEdge(holder), n);
        Recompute();
    }

    void AddDispose() {
        const int32_t n = PickReachable(Pick::Struct);
        if (n < 0 || nodes_[n].disposeMethod >= 0) return;
        ZZObjectBase* method = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
        const int32_t m = Add(method, NodeKind::Struct);
        method->AddReal(serialId_, double(m));
        nodes_[n].obj->AddObject(disposeId_, method);
        nodes_[n].disposeMethod = m;
        Recompute();
    }

    // Objects that never become reachable: a struct holding a struct with a
    // string and an array holding a string, that struct and an array inside it.
    void TemporaryGarbage() {
        ZZObjectBase* a = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
        ZZObjectBase* b = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
        a->AddObject(edgeIds_[0], b);
        b->AddString(edgeIds_[1], "garbage text");
        Add(a, NodeKind::Struct);
        Add(b, NodeKind::Struct);
        if (rng_() % 2) return;
        RValue outer{}, inner{}, text{}, element{};
        outer.kind = inner.kind = KIND_UNDEFINED;
        RValue_CreateRealArray(&outer, 0);
        RValue_CreateRealArray(&inner, 1, 1.0);
        RValue_NewStringRef(&text, "garbage element");
        element.obj = b;
        element.kind = KIND_OBJECT;
        RValue_ArrayPush(&inner, &text);
        RValue_ArrayPush(&outer, &text);
        RValue_ArrayPush(&outer, &element);
        RValue_ArrayPush(&outer, &inner);
        Add(outer.arr->holder, NodeKind::Array);
        Add(inner.arr->holder, NodeKind::Array);
        RValue_Release(&inner);
        RValue_Release(&outer);
        RValue_Release(&text);
    }

    void Recompute() {
        std::fill(isReachable_.begin(), isReachable_.end(), false);
        reachable_.clear();
        std::vector<int32_t> stack;
        auto visit = [&](int32_t n) {
            if (n < 0 || isReachable_[n]) return;
            isReachable_[n] = true;
            reachable_.push_back(n);
            stack.push_back(n);
        };
        for (int32_t r : roots_) visit(r);
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            for (int32_t e : node.edges) visit(e);
            visit(node.disposeMethod);
            for (int32_t w : node.weakRefs) visit(w);  // a target keeps its weak references
        }
    }

    ZZObjectBase* global_;
    std::mt19937 rng_;
    int32_t edgeIds_[kEdges];
    int32_t rootIds_[kRoots];
    int32_t serialId_, disposeId_;
    int32_t roots_[kRoots];
    std::vector<Node> nodes_;
    std::vector<bool> isReachable_;
    std::vector<int32_t> reachable_;
};

struct StressCase {
    const char* name;
    bool threaded;
    uint32_t seed;
    bool dispose = true;  // without, the end of marking does not list the dead
    // The frame's wait runs the collector's idle work (a budget of 0.3-3 ms)
    // between the mutator's frames.
    bool idle = false;
};

class GCStress : public CollectorTest, public ::testing::WithParamInterface<StressCase> {};

TEST_P(GCStress, NoReachableObjectIsFreedAndEveryUnreachableOneIs) {
    const StressCase& c = GetParam();
    CFakeClock clock(3);
    // The thread reads the clock: it stops before the clock goes, however the test ends.
    struct StopThread {
        ~StopThread() { GC_StopThread(); }
    } stopThread;
    MakeGlobals();
    static int disposeCalls;
    disposeCalls = 0;
    g_ObjectServices.callMethodBoundSelf = [](ZZObjectBase*, RValue*, const RValue*, int32_t, RValue*) { ++disposeCalls; };
    GC_SetGameRunning(c.dispose);
    GC_SetTargetFrameTime(10);
    if (c.threaded) GC_StartThread();
    GraphStress stress(global, c.seed);
    std::mt19937 rng(c.seed ^ 0x5eed);
    // The mutator runs between the steps of a sweep, of a compaction, and
    // while a young collection runs inside an old one that is marking (how
    // soon the two meet depends on the machine's speed: more frames until
    // they have).
    int32_t framesSweeping = 0, framesCompacting = 0, framesNested = 0, idleFinished = 0;
    for (int32_t frame = 0; frame < 400 || (framesNested == 0 && frame < 4000); ++frame) {
        // Now and then a burst: walks and sweeps then take several steps.
        stress.Mutate(frame % 40 == 39 ? 600 : 25);
        const uint32_t kind = rng() % 50;
        if (kind == 0) GC_RequestCollect();
        const GCDebugInfo before = GC_GetDebugInfo();
        if (kind == 1) {
            GC_Collect(int32_t(rng() % 5));
        } else {
            // Old collections of every automatic generation, beside the young
            // ones the steps start.
            if (GC_GetDebugInfo().oldState == GC_STATE_IDLE && (frame % 50 == 45 || rng() % 16 == 0))
                GC_MarkSweep(frame % 50 == 45 ? 3 : 1 + int32_t(rng() % 3), frame, false);
            GC_Collect(-1);
        }
        const GCDebugInfo d = GC_GetDebugInfo();
        if (d.state == GC_STATE_SWEEPING) ++(d.compacting ? framesCompacting : framesSweeping);
        if (before.oldState == GC_STATE_MARKING && d.oldState != GC_STATE_IDLE && d.youngCollections > before.youngCollections)
            ++framesNested;
        stress.Validate();
        if (HasFatalFailure()) return;
        if (c.idle && rng() % 4 != 0) {
            // (a mutation between the step and the wait, now and then)
            if (rng() % 4 == 0) stress.Mutate(25);
            const int32_t finished = GC_GetDebugInfo().youngCollections + GC_GetDebugInfo().oldCollections;
            GC_IdleWork(300 + int64_t(rng() % 2700));
            idleFinished += GC_GetDebugInfo().youngCollections + GC_GetDebugInfo().oldCollections - finished;
            stress.Validate();
            if (HasFatalFailure()) return;
        }
    }
    // Old collections of generation 3 after bursts: their sweeps and
    // compactions take many steps while the mutator goes on (no dispose
    // methods run meanwhile, which would leave them).
    GC_SetGameRunning(false);
    for (int32_t round = 0; round < 3; ++round) {
        stress.Mutate(600);
        GC_Collect(-1);
        while (GC_GetDebugInfo().oldState != GC_STATE_IDLE || GC_GetDebugInfo().youngState != GC_STATE_IDLE) GC_Collect(-1);
        GC_MarkSweep(3, 0, false);
        EXPECT_EQ(GC_GetDebugInfo().collecting, 3);
        for (int32_t frame = 0; frame < 2000 && GC_GetDebugInfo().oldState != GC_STATE_IDLE; ++frame) {
            stress.Mutate(5);
            GC_Collect(-1);
            const GCDebugInfo d = GC_GetDebugInfo();
            if (d.state == GC_STATE_SWEEPING) ++(d.compacting ? framesCompacting : framesSweeping);
            stress.Validate();
            if (HasFatalFailure()) return;
        }
    }
    GC_SetGameRunning(c.dispose);
    stress.DropRoots();
    // Dispose methods keep their objects one more collection; the thread's
    // last batch is merged by the full collection.
    for (int32_t i = 0; i < 4; ++i) GC_CollectFull();
    stress.Validate();
    stress.ValidateOnlyReachableLeft();
    EXPECT_EQ(disposeCalls > 0, c.dispose);
    EXPECT_GT(framesSweeping, 0);
    EXPECT_GT(framesCompacting, 0);
    EXPECT_GT(framesNested, 0);
    EXPECT_EQ(idleFinished > 0, c.idle);
}

INSTANTIATE_TEST_SUITE_P(Graphs, GCStress,
                         ::testing::Values(StressCase{"inline", false, 11}, StressCase{"inline2", false, 12345},
                                           StressCase{"threaded", true, 7}, StressCase{"threaded2", true, 99991},
                                           StressCase{"inline_no_dispose", false, 4242, false},
                                           StressCase{"threaded_no_dispose", true, 31337, false},
                                           StressCase{"idle", false, 2024, true, true},
                                           StressCase{"threaded_idle", true, 515, true, true},
                                           StressCase{"threaded_idle_no_dispose", true, 8080, false, true}),
                         [](const ::testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });

}  // namespace
