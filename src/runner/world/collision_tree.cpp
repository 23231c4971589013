#include "runner/world/collision_tree.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/core/object.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision.h"
#include "runner/world/event.h"
#include "runner/world/instance_collision.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"
#include "runner/world/variable_access.h"

CInstanceLinkList CollisionTree_CandidateList;
bool g_CollisionAllInTrees = false;
uint32_t g_CollisionTreeSkipMask = INSTANCE_FLAGS_NOT_LIVE | INSTANCE_FLAG_IN_COLLISION_TREE;
int32_t g_CollisionPassNumber = 0;
CollisionPassCounters g_CollisionPassCounters{};

namespace {

std::unique_ptr<CInstanceTree> g_trees[COLLISION_SPACE_COUNT];
// Pairs of the running pass; kept between passes so a frame allocates nothing.
std::vector<std::pair<CInstance*, CInstance*>> g_pairs;
std::vector<CInstance*> g_keptCandidates;

constexpr uint32_t kKeptInTrees = COBJECT_FLAG_COLLISION_EVENT | COBJECT_FLAG_COLLISION_QUERY;

int32_t SpaceOf(const CInstance* i) {
    if (i->flags & 0x4000000) return 2;
    if (i->flags & INSTANCE_FLAG_UI_LAYER) return 1;
    return 0;
}

RTreeRect BoxOf(const CInstance* i) {
    return {std::fmin(i->bbox_left, i->bbox_right), std::fmin(i->bbox_top, i->bbox_bottom),
            std::fmax(i->bbox_left, i->bbox_right), std::fmax(i->bbox_top, i->bbox_bottom)};
}

bool Finite(const RTreeRect& r) {
    return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY);
}

bool ManagedOut(const CInstance* i) {
    return (i->flags & INSTANCE_FLAG_MANAGED) && g_ManagedObjectGuard.rollbackInUse;
}

// Takes the instance's entry out: under the box given, else under the cover
// of the whole tree. An instance whose collision space changed since it was
// entered sits in another tree; it is looked for there too, so that no tree
// keeps an entry of an instance that may be freed.
void RemoveEntry(CInstance* instance, const RTreeRect& box) {
    const int32_t space = SpaceOf(instance);
    if (CInstanceTree* t = g_trees[space].get()) {
        if (!t->Remove(box, instance)) return;
        if (!t->Remove(t->Cover(), instance)) return;
    }
    for (int32_t s = 0; s < COLLISION_SPACE_COUNT; ++s)
        if (s != space && g_trees[s] && !g_trees[s]->Remove(g_trees[s]->Cover(), instance)) return;
}

// Whether a pass could want this pair: one of the objects has a collision
// handler for the other.
bool PairHasHandler(const CInstance* a, const CInstance* b) {
    return (a->object && a->object->FindEvent(EVENT_COLLISION, b->object_index)) ||
           (b->object && b->object->FindEvent(EVENT_COLLISION, a->object_index));
}

bool AnimatedPreciseMask(const CInstance* i) {
    if (!(i->flags & INSTANCE_FLAG_PRECISE)) return false;
    const CSprite* s = Sprite_Get(i->mask_index >= 0 ? i->mask_index : i->sprite_index);
    return s && s->numFrames > 1;
}

void PutBack(CInstance* i) {
    i->SetPosition(i->xprevious, i->yprevious);
    if (i->path_state) i->SetPathPosition(i->path_state->path_positionprevious);
}

bool Deactivated(const CInstance* i) { return i->flags & INSTANCE_FLAG_DEACTIVATED; }

}  // namespace

// ---- instances ------------------------------------------------------------------------

void Instance_LinkCollisionCandidate(CInstance* instance) {
    if (instance->object && (instance->object->flags & COBJECT_FLAG_COLLISION_EVENT))
        CollisionTree_CandidateList.Prepend(&instance->collision_link);
}

void Instance_ComputeBBoxWithTree(CInstance* instance) {
    const RTreeRect previous = BoxOf(instance);
    // An invalid box is reported by its computation and leaves the entry alone.
    if (Compute_BoundingBox(instance, false)) Instance_UpdateTreeEntry(instance, previous);
}

void Instance_UpdateTreeEntryFromBox(CInstance* instance, const float oldBox[4]) {
    Instance_UpdateTreeEntry(instance, {std::fmin(oldBox[0], oldBox[2]), std::fmin(oldBox[1], oldBox[3]),
                                        std::fmax(oldBox[0], oldBox[2]), std::fmax(oldBox[1], oldBox[3])});
}

void Instance_ComputeBBoxAndLink(CInstance* instance) {
    Instance_ComputeBBoxWithTree(instance);
    Instance_LinkCollisionCandidate(instance);
}

void Instance_UpdateTreeEntry(CInstance* instance, const RTreeRect& previous) {
    const CObject* o = instance->object;
    if (!o) return;
    const bool inTree = instance->flags & INSTANCE_FLAG_IN_COLLISION_TREE;
    if (!inTree && (instance->flags & INSTANCE_FLAGS_NOT_LIVE)) return;
    CInstanceTree* tree = CollisionTree_Get(SpaceOf(instance));
    if (tree->Busy()) return;
    if (!(o->flags & COBJECT_FLAG_SPATIAL)) return;
    if (!g_CollisionAllInTrees && !(o->flags & kKeptInTrees) && !(instance->flags & INSTANCE_FLAG_SOLID)) return;
    if (ManagedOut(instance)) return;
    const RTreeRect box = BoxOf(instance);
    if (!Finite(box)) return;  // reported by the box's computation; the old entry stays
    if (inTree) RemoveEntry(instance, previous);
    tree->Insert(box, instance);
    instance->flags |= INSTANCE_FLAG_IN_COLLISION_TREE;
}

void Instance_RemoveFromTree(CInstance* instance) {
    if (instance->flags & INSTANCE_FLAG_IN_COLLISION_TREE) {
        RemoveEntry(instance, BoxOf(instance));
        instance->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
    }
    if (instance->dirty_link.list) instance->dirty_link.list->Remove(&instance->dirty_link);
    if (instance->collision_link.list) instance->collision_link.list->Remove(&instance->collision_link);
}

void CObject::MarkQueried() {
    if (flags & kKeptInTrees) return;
    flags |= COBJECT_FLAG_COLLISION_QUERY;
    children.ForEach([](auto& entry) {
        if (entry.value) entry.value->MarkQueried();
    });
}

// ---- the trees ------------------------------------------------------------------------

CInstanceTree* CollisionTree_Get(int32_t space) {
    if (space < 0 || space >= COLLISION_SPACE_COUNT) space = 0;
    if (!g_trees[space]) g_trees[space] = std::make_unique<CInstanceTree>();
    return g_trees[space].get();
}

CInstanceTree* CollisionTree_Peek(int32_t space) {
    return space >= 0 && space < COLLISION_SPACE_COUNT ? g_trees[space].get() : nullptr;
}

int32_t CollisionTree_IndexOf(const ZZObjectBase* self) {
    if (!self || self->objectKind != OBJECT_KIND_INSTANCE) return 0;
    return SpaceOf(static_cast<const CInstance*>(self));
}

bool CollisionTree_SpaceMatches(const ZZObjectBase* self, int32_t space) {
    return space == COLLISION_SPACE_ANY || space == CollisionTree_IndexOf(self);
}

void CollisionTree_FlushDirty() {
    while (CInstanceLink* link = Instance_DirtyBBoxList.First()) {
        CInstance* i = link->instance;
        Instance_DirtyBBoxList.Remove(link);
        if (!(i->flags & INSTANCE_FLAGS_NOT_LIVE)) Instance_ComputeBBoxWithTree(i);
    }
}

void CollisionTree_Reset() {
    for (auto& t : g_trees) t = std::make_unique<CInstanceTree>();
    Instance_DirtyBBoxList.Clear();
    CollisionTree_CandidateList.Clear();
}

void CollisionTree_DeleteAll() {
    for (auto& t : g_trees) t.reset();
}

void CollisionTree_Rebuild(bool forget) {
    for (auto& t : g_trees) t = std::make_unique<CInstanceTree>();
    CRoom* room = Room_Current();
    if (!room) return;
    if (forget) CollisionTree_ForEachObject([](CObject* o) { o->flags &= ~uint32_t(COBJECT_FLAG_COLLISION_QUERY); });
    for (CInstance* i = room->activeInstances.first; i; i = i->next_active) {
        const bool wasSolid = i->flags & INSTANCE_FLAG_SOLID;
        i->flags = (i->flags & ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE)) | INSTANCE_FLAG_BBOX_DIRTY;
        if (i->object && ((i->object->flags & kKeptInTrees) || wasSolid)) {
            Instance_DirtyBBoxList.Prepend(&i->dirty_link);
            Instance_LinkCollisionCandidate(i);
        }
        if (!(i->flags & g_CollisionTreeSkipMask) && i->object && (i->object->flags & COBJECT_FLAG_SPATIAL))
            Instance_ComputeBBoxWithTree(i);
    }
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->next_active)
        i->flags &= ~uint32_t(INSTANCE_FLAG_IN_COLLISION_TREE);
}

void CollisionTree_ExcludeManaged() {
    g_CollisionTreeSkipMask |= INSTANCE_FLAG_MANAGED;
    CollisionTree_Rebuild(false);
}

void CollisionTree_IncludeManaged() {
    g_CollisionTreeSkipMask &= ~uint32_t(INSTANCE_FLAG_MANAGED);
    CollisionTree_Rebuild(false);
}

void CollisionTree_Shutdown() {
    CollisionTree_DeleteAll();
    Instance_DirtyBBoxList.Clear();
    CollisionTree_CandidateList.Clear();
    g_CollisionAllInTrees = false;
    g_CollisionTreeSkipMask = INSTANCE_FLAGS_NOT_LIVE | INSTANCE_FLAG_IN_COLLISION_TREE;
    g_CollisionPassNumber = 0;
    g_CollisionPassCounters = {};
    g_pairs.clear();
    g_keptCandidates.clear();
}

// ---- the collision pass ---------------------------------------------------------------

void HandleCollision() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_HANDLE_COLLISION);
    g_pairs.clear();
    g_keptCandidates.clear();
    CollisionPassCounters counters{};
    CollisionTree_FlushDirty();

    // Search around every candidate. A hit that was itself searched around in
    // this pass already found the pair from its side.
    for (CInstanceLink* link = CollisionTree_CandidateList.First(); link;) {
        CInstanceLink* next = CollisionTree_CandidateList.Next(link);
        CInstance* e = link->instance;
        if (e->flags & INSTANCE_FLAGS_NOT_LIVE) {
            CollisionTree_CandidateList.Remove(link);
            link = next;
            continue;
        }
        CInstanceTree* tree = CollisionTree_Get(SpaceOf(e));
        tree->Search(BoxOf(e), [e, &counters](CInstance* w) {
            ++counters.tests;
            if (w == e || w->collision_stamp == g_CollisionPassNumber) return true;
            if (!PairHasHandler(e, w)) return true;
            g_pairs.emplace_back(e, w);
            return true;
        });
        CollisionTree_CandidateList.Remove(link);
        // An animated precise mask changes shape without moving.
        if (AnimatedPreciseMask(e)) g_keptCandidates.push_back(e);
        e->collision_stamp = g_CollisionPassNumber;
        link = next;
    }
    ++g_CollisionPassNumber;
    CollisionTree_CandidateList.Clear();
    for (CInstance* i : g_keptCandidates) CollisionTree_CandidateList.Prepend(&i->collision_link);
    counters.pairs = int32_t(g_pairs.size());

    const bool compatible = g_GameOptions.flags & OPTION_COLLISION_BOX_PLUS_ONE;
    // Handlers may move, create or destroy instances; a destroyed one stays
    // allocated until the stage's sweep, so the pairs stay valid.
    for (size_t k = 0; k < g_pairs.size(); ++k) {
        CInstance* e = g_pairs[k].first;
        CInstance* w = g_pairs[k].second;
        if (!Collision_Instance(e, w, false) || Deactivated(e) || Deactivated(w)) continue;
        ++counters.collisions;
        // The other side searches around in the next pass, so the pair fires
        // every frame while they overlap.
        Instance_LinkCollisionCandidate(w);
        const bool solid = (e->flags | w->flags) & INSTANCE_FLAG_SOLID;
        if (solid) {
            PutBack(e);
            PutBack(w);
        }
        PerformEventProtected(e, w, EVENT_COLLISION, w->object_index);
        PerformEventProtected(w, e, EVENT_COLLISION, e->object_index);
        if (compatible && solid) {
            for (CInstance* i : {e, w}) {
                i->AdvancePath();
                i->SetPosition(i->x + i->hspeed, i->y + i->vspeed);
            }
            // Both moved since the boxes were computed: test where they are now.
            if (Collision_Instance(e, w, true)) {
                PutBack(e);
                PutBack(w);
            }
        }
    }
    g_CollisionPassCounters = counters;
}
