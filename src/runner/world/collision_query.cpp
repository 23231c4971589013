#include "runner/world/collision_query.h"

#include <algorithm>
#include <cmath>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/core/object.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/io/ds_list.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision.h"
#include "runner/world/instance_collision.h"
#include "runner/world/collision_tree.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/trial_placement.h"
#include "runner/world/variable_access.h"

int32_t CollisionQuery_Target = -1;
CInstance* CollisionQuery_Hit = nullptr;
CDS_List* CollisionQuery_List = nullptr;
bool CollisionQuery_Free = true;

namespace {

constexpr uint32_t kKeptInTrees = COBJECT_FLAG_COLLISION_EVENT | COBJECT_FLAG_COLLISION_QUERY;

bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }
CInstance* AsInstance(ZZObjectBase* o) { return IsInstance(o) ? static_cast<CInstance*>(o) : nullptr; }

int32_t SpaceOf(const CInstance* i) { return CollisionTree_IndexOf(i); }
bool InSpace(const CInstance* i, int32_t space) { return space == COLLISION_SPACE_ANY || SpaceOf(i) == space; }

// ---- the exact tests of an instance ----
bool TestPoint(CInstance* i, float x, float y, bool precise) { return i->CollisionPoint(x, y, precise); }
bool TestRectangle(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    return i->CollisionRectangle(x1, y1, x2, y2, precise);
}
bool TestEllipse(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    return i->CollisionEllipse(x1, y1, x2, y2, precise);
}
bool TestLine(CInstance* i, float x1, float y1, float x2, float y2, bool precise) {
    return i->CollisionLine(x1, y1, x2, y2, precise);
}

// Appends the candidate as a bare pointer value (the list builtins copy these
// out as instance references before any instance can go away).
void Collect(CDS_List* list, CInstance* i) {
    RValue v;
    v.ptr = i;
    v.flags = 0;
    v.kind = KIND_PTR;
    list->Add(&v);
}

// The state, kind and target steps every visitor starts with.
bool Live(const CInstance* c) { return !(c->flags & INSTANCE_FLAGS_NOT_LIVE) && c->objectKind == OBJECT_KIND_INSTANCE; }
bool MatchesTarget(const CInstance* c, int32_t t, const char* note) {
    if (t == TARGET_ALL) return true;
    if (t >= TARGET_FIRST_INSTANCE_ID) return c->id == t;
    if (t >= 0) return c->object_index == t || (c->object && c->object->HasAncestor(t));
    SystemConsole.Output("%s\n", note);
    return false;
}

// A hit in first-hit or collecting mode.
bool Hit(CInstance* c) {
    if (!CollisionQuery_List) {
        CollisionQuery_Hit = c;
        return false;
    }
    Collect(CollisionQuery_List, c);
    return true;
}

// Candidates of a target from the lists: every live instance of the room,
// the instance of an id, or the instances of an object and its descendants.
template <class Test>
CInstance* WalkTargets(int32_t target, CDS_List* list, Test&& test) {
    auto take = [&](CInstance* i) -> bool {  // true: stop with i
        if (!Live(i) || !test(i)) return false;
        if (!list) return true;
        Collect(list, i);
        return false;
    };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (take(i)) return i;
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* i = Instance_FindById(target);
        if (i && take(i)) return i;
    } else if (target >= 0) {
        if (CObject* o = Object_FindByIndex(target))
            for (CObjectInstanceNode* n = o->inheritedInstances.head; n; n = n->next)
                if (take(n->instance)) return n->instance;
    }
    return nullptr;
}

// Enters the instance into its tree with its box, as a query that starts to
// keep its object in the trees does.
void EnterForQuery(CInstance* i) {
    if (i->flags & g_CollisionTreeSkipMask) return;
    if (!Sprite_Get(i->mask_index >= 0 ? i->mask_index : i->sprite_index)) return;
    if (i->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(i);
    const RTreeRect box{std::fmin(i->bbox_left, i->bbox_right), std::fmin(i->bbox_top, i->bbox_bottom),
                        std::fmax(i->bbox_left, i->bbox_right), std::fmax(i->bbox_top, i->bbox_bottom)};
    if (!(std::isfinite(box.minX) && std::isfinite(box.minY) && std::isfinite(box.maxX) && std::isfinite(box.maxY)))
        return;
    CInstanceTree* tree = CollisionTree_Get(SpaceOf(i));
    if (tree->Busy()) return;
    tree->Insert(box, i);
    i->flags |= INSTANCE_FLAG_IN_COLLISION_TREE;
}

// Searches the trees of a space (every tree for COLLISION_SPACE_ANY).
template <class Visit>
void SearchSpace(int32_t space, const RTreeRect& box, Visit&& visit) {
    for (int32_t s = 0; s < COLLISION_SPACE_COUNT; ++s) {
        if (space != COLLISION_SPACE_ANY && s != space) continue;
        bool stopped = false;
        CollisionTree_Get(s)->Search(box, [&](CInstance* c) { return (stopped = !visit(c)) == false; });
        if (stopped) return;
    }
}

RTreeRect BoxOf(const CInstance* i) {
    return {std::fmin(i->bbox_left, i->bbox_right), std::fmin(i->bbox_top, i->bbox_bottom),
            std::fmax(i->bbox_left, i->bbox_right), std::fmax(i->bbox_top, i->bbox_bottom)};
}


// Keeps the query state of one walk and clears the collecting list after it,
// also when an exact test raises.
struct WalkState {
    WalkState(int32_t target, CDS_List* list) {
        CollisionQuery_Hit = nullptr;
        CollisionQuery_List = list;
        CollisionQuery_Target = target;
    }
    ~WalkState() { CollisionQuery_List = nullptr; }
};

CInstance* SelfInstanceOrRaise(ZZObjectBase* self) {
    CInstance* i = AsInstance(self);
    if (!i) Error_Raise("current self is not an instance");
    return i;
}

}  // namespace

// ---- visitors -------------------------------------------------------------------------

bool CollisionLine_Visit(CInstance* c, const CollisionLineQuery* q) {
    if (!Live(c) || !MatchesTarget(c, CollisionQuery_Target, "not sure if this should happen")) return true;
    if (q->excludeSelf && c == q->self) return true;
    if (!TestLine(c, q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
    return Hit(c);
}

bool CollisionRectangle_Visit(CInstance* c, const CollisionRectangleQuery* q) {
    if (!Live(c) || !MatchesTarget(c, CollisionQuery_Target, "not sure if this should happen")) return true;
    if (q->excludeSelf && c == q->self) return true;
    if (!TestRectangle(c, float(q->x1), float(q->y1), float(q->x2), float(q->y2), q->precise)) return true;
    return Hit(c);
}

bool InstancePlace_Visit(CInstance* c, CInstance* self) {
    if (c == self) return true;
    if (!Live(c) || !MatchesTarget(c, CollisionQuery_Target, "Not sure if this should happen")) return true;
    if (!Collision_Instance(c, self, false)) return true;
    return Hit(c);
}

bool PlaceEmpty_Visit(CInstance* c, CInstance* self) {
    if (!Live(c) || c->id == self->id) return true;
    if (!MatchesTarget(c, CollisionQuery_Target, "not sure if this should happen")) return true;
    if (!Collision_Instance(c, self, false)) return true;
    CollisionQuery_Free = false;
    return false;
}

bool PlaceFree_Visit(CInstance* c, CInstance* self) {
    if (!Live(c) || c->id == self->id) return true;
    if (!(c->flags & INSTANCE_FLAG_SOLID)) return true;
    if (!Collision_Instance(c, self, false)) return true;
    CollisionQuery_Free = false;
    return false;
}

// ---- planning a query -----------------------------------------------------------------

int32_t CollisionTree_PrepareTarget(int32_t target, CObject** object) {
    *object = nullptr;
    if (target >= TARGET_FIRST_INSTANCE_ID) return COLLISION_TARGET_LISTS;
    if (target == TARGET_ALL) {
        if (!g_CollisionAllInTrees) {
            g_CollisionAllInTrees = true;
            CollisionTree_ForEachObject([](CObject* o) {
                if (o->flags & kKeptInTrees) return;
                o->flags |= COBJECT_FLAG_COLLISION_QUERY;
                if (o->ownInstances.count && o->inheritedInstances.count)
                    for (CObjectInstanceNode* node = o->ownInstances.head; node; node = node->next)
                        EnterForQuery(node->instance);
            });
        }
        return COLLISION_TARGET_TREES;
    }
    CObject* o = target >= 0 ? Object_FindByIndex(target) : nullptr;
    if (!o) return COLLISION_TARGET_NOTHING;
    *object = o;
    if ((o->flags & COBJECT_FLAG_MANAGED) && g_ManagedObjectGuard.rollbackInUse) return COLLISION_TARGET_LISTS;
    const int32_t count = o->inheritedInstances.count;
    if (count == 0) return COLLISION_TARGET_NOTHING;
    // A handful of instances against a tall tree: walking them is cheaper.
    if (count < CollisionTree_Get(0)->RootLevel() || count < CollisionTree_Get(1)->RootLevel())
        return COLLISION_TARGET_LISTS;
    if ((o->flags & kKeptInTrees) || g_CollisionAllInTrees) return COLLISION_TARGET_TREES;
    o->MarkQueried();
    for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next) EnterForQuery(node->instance);
    return COLLISION_TARGET_TREES;
}

bool CollisionTree_SegmentHitsBox(float x1, float y1, float x2, float y2, float l, float t, float r, float b) {
    if (x1 >= r + 1 || x2 < l || std::fmin(y1, y2) >= b + 1 || t > std::fmax(y1, y2)) return false;
    const float yl = x1 < l ? y1 + (l - x1) * (y2 - y1) / (x2 - x1) : y1;
    // The box covers whole pixels: its right edge is r + 1, as the first
    // test has it. Clipping at r would miss a segment that meets only the
    // last column, which the exact test (and the list walk) finds.
    float yr = y2;
    if (r + 1 < x2) {
        const float run = x2 - std::fmax(x1, l);
        yr = y2 + (r + 1 - x2) * (y2 - yl) / run;
    }
    if (yl < t && yr < t) return false;
    if (yl >= b + 1 && yr >= b + 1) return false;
    return true;
}

// ---- shape queries --------------------------------------------------------------------

CInstance* Command_CollisionPoint(ZZObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list) {
    CInstance* me = AsInstance(self);
    if (notMe && me && target == me->id) return nullptr;
    return WalkTargets(target, list, [&](CInstance* i) {
        return !(notMe && i == me) && TestPoint(i, x, y, precise);
    });
}

CInstance* Command_CollisionEllipse(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list) {
    CInstance* me = AsInstance(self);
    if (notMe && me && target == me->id) return nullptr;
    return WalkTargets(target, list, [&](CInstance* i) {
        return !(notMe && i == me) && TestEllipse(i, x1, y1, x2, y2, precise);
    });
}

CInstance* Command_CollisionRectangle(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                      int32_t target, bool precise, bool notMe, CDS_List* list) {
    CObject* o;
    const int32_t how = CollisionTree_PrepareTarget(target, &o);
    if (how == COLLISION_TARGET_NOTHING) return nullptr;
    CInstance* me = AsInstance(self);
    if (how == COLLISION_TARGET_LISTS)
        return WalkTargets(target, list, [&](CInstance* i) {
            return !(notMe && i == me) && InSpace(i, space) && TestRectangle(i, x1, y1, x2, y2, precise);
        });
    if (notMe && me && target == me->id) return nullptr;
    CollisionTree_FlushDirty();
    const CollisionRectangleQuery q{x1, y1, x2, y2, precise, notMe, self};
    const RTreeRect box{std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
    WalkState state(target, list);
    SearchSpace(space, box, [&q](CInstance* c) { return CollisionRectangle_Visit(c, &q); });
    return list ? nullptr : CollisionQuery_Hit;
}

CInstance* Command_CollisionLine(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                 int32_t target, bool precise, bool notMe, CDS_List* list) {
    CObject* o;
    const int32_t how = CollisionTree_PrepareTarget(target, &o);
    if (how == COLLISION_TARGET_NOTHING) return nullptr;
    CInstance* me = AsInstance(self);
    if (how == COLLISION_TARGET_LISTS)
        return WalkTargets(target, list, [&](CInstance* i) {
            return !(notMe && i == me) && InSpace(i, space) && TestLine(i, x1, y1, x2, y2, precise);
        });
    CollisionTree_FlushDirty();
    const CollisionLineQuery q{self, x1, y1, x2, y2, precise, notMe};
    // The segment runs from its end with the smaller x.
    const bool swap = x2 < x1;
    const float sx1 = swap ? x2 : x1, sy1 = swap ? y2 : y1, sx2 = swap ? x1 : x2, sy2 = swap ? y1 : y2;
    WalkState state(target, list);
    for (int32_t s = 0; s < COLLISION_SPACE_COUNT; ++s) {
        if (space != COLLISION_SPACE_ANY && s != space) continue;
        bool stopped = false;
        CollisionTree_Get(s)->Walk(
            [&](const RTreeRect& r) {
                return CollisionTree_SegmentHitsBox(sx1, sy1, sx2, sy2, r.minX, r.minY, r.maxX, r.maxY);
            },
            [&](CInstance* c) { return (stopped = !CollisionLine_Visit(c, &q)) == false; });
        if (stopped) break;
    }
    return list ? nullptr : CollisionQuery_Hit;
}

CInstance* Command_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list) {
    return WalkTargets(target, list, [&](CInstance* i) { return InSpace(i, space) && TestPoint(i, x, y, true); });
}

// ---- placement ------------------------------------------------------------------------

CInstance* Command_InstancePlace(ZZObjectBase* selfObject, float x, float y, int32_t target, CDS_List* list) {
    if (!Room_Current()) return nullptr;
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return nullptr;
    CObject* o;
    const int32_t how = CollisionTree_PrepareTarget(target, &o);
    if (how == COLLISION_TARGET_NOTHING) return nullptr;
    const int32_t space = SpaceOf(self);
    if (how == COLLISION_TARGET_TREES) {
        CollisionTree_FlushDirty();
        TrialPlacement trial(self, x, y, true);
        WalkState state(target, list);
        CollisionTree_Get(space)->Search(BoxOf(self), [self](CInstance* c) { return InstancePlace_Visit(c, self); });
        return list ? nullptr : CollisionQuery_Hit;
    }
    TrialPlacement trial(self, x, y, false);
    return WalkTargets(target, list, [&](CInstance* i) {
        return i != self && InSpace(i, space) && Collision_Instance(i, self, true);
    });
}

bool Command_PlaceMeeting(ZZObjectBase* self, int32_t target, float x, float y) {
    if (!IsInstance(self)) {
        Error_Raise("current self is not an instance");
        return false;
    }
    return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

bool Command_PlaceEmpty(ZZObjectBase* selfObject, float x, float y, int32_t target) {
    if (!Room_Current()) return true;
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return true;
    CObject* o;
    const int32_t how = CollisionTree_PrepareTarget(target, &o);
    const int32_t space = SpaceOf(self);
    if (how == COLLISION_TARGET_TREES) {
        CollisionTree_FlushDirty();
        TrialPlacement trial(self, x, y, true);
        CollisionQuery_Free = true;
        CollisionQuery_Target = target;
        CollisionTree_Get(space)->Search(BoxOf(self), [self](CInstance* c) { return PlaceEmpty_Visit(c, self); });
        return CollisionQuery_Free;
    }
    TrialPlacement trial(self, x, y, false);
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* i = Instance_FindById(target);
        return !(i && i != self && Live(i) && InSpace(i, space) && Collision_Instance(i, self, true));
    }
    if (!o) return true;
    // Deactivated instances of the list count too; the test itself leaves out
    // destroyed ones.
    for (CObjectInstanceNode* n = o->inheritedInstances.head; n; n = n->next)
        if (n->instance != self && InSpace(n->instance, space) && Collision_Instance(n->instance, self, true))
            return false;
    return true;
}

bool Command_PlaceFree(ZZObjectBase* selfObject, float x, float y) {
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return true;
    const int32_t space = SpaceOf(self);
    if (g_ManagedObjectGuard.rollbackInUse) {
        TrialPlacement trial(self, x, y, false);
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (i != self && Live(i) && InSpace(i, space) && (i->flags & INSTANCE_FLAG_SOLID) &&
                Collision_Instance(i, self, true))
                return false;
        return true;
    }
    CollisionTree_FlushDirty();
    TrialPlacement trial(self, x, y, true);
    CollisionQuery_Free = true;
    CollisionTree_Get(space)->Search(BoxOf(self), [self](CInstance* c) { return PlaceFree_Visit(c, self); });
    return CollisionQuery_Free;
}

// ---- motion ---------------------------------------------------------------------------

namespace {

bool FreeAt(CInstance* self, float x, float y, bool againstAll) {
    return againstAll ? Command_PlaceEmpty(self, x, y, TARGET_ALL) : Command_PlaceFree(self, x, y);
}

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// N steps: the distance rounded, or 1000 when it is 0 or less.
int32_t StepCount(float maxDistance) {
    if (maxDistance <= 0) return 1000;
    const double n = std::nearbyint(double(maxDistance));
    return n > 1e9 ? 1000000000 : int32_t(n);
}

}  // namespace

void Command_MoveContact(ZZObjectBase* selfObject, float direction, float maxDistance, bool againstAll) {
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return;
    const double dx = std::cos(direction * kDegrees), dy = -std::sin(direction * kDegrees);
    if (!FreeAt(self, self->x, self->y, againstAll)) return;
    const int32_t n = StepCount(maxDistance);
    for (int32_t k = 0; k < n; ++k) {
        const float nx = float(self->x + dx), ny = float(self->y + dy);
        if (!FreeAt(self, nx, ny, againstAll)) break;
        self->SetPosition(nx, ny);
    }
}

void Command_MoveOutside(ZZObjectBase* selfObject, float direction, float maxDistance, bool againstAll) {
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return;
    const double dx = std::cos(direction * kDegrees), dy = -std::sin(direction * kDegrees);
    if (FreeAt(self, self->x, self->y, againstAll)) return;
    const int32_t n = StepCount(maxDistance);
    for (int32_t k = 0; k < n; ++k) {
        self->SetPosition(float(self->x + dx), float(self->y + dy));
        if (FreeAt(self, self->x, self->y, againstAll)) break;
    }
}

void Command_MoveBounce(ZZObjectBase* selfObject, bool advanced, bool againstAll) {
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return;
    bool blocked = false;
    if (!FreeAt(self, self->x, self->y, againstAll)) {
        self->SetPosition(self->xprevious, self->yprevious);
        blocked = true;
    }
    if (!advanced) {
        const float x = self->x, y = self->y, hs = self->hspeed, vs = self->vspeed;
        const bool h = FreeAt(self, x + hs, y, againstAll);
        const bool v = FreeAt(self, x, y + vs, againstAll);
        const bool d = FreeAt(self, x + hs, y + vs, againstAll);
        if (!h) {
            self->SetHSpeed(-hs);
            if (!v) self->SetVSpeed(-vs);
        } else if (v) {
            if (!d) {
                self->SetHSpeed(-hs);
                self->SetVSpeed(-vs);
            }
        } else {
            self->SetVSpeed(-vs);
        }
        return;
    }
    // The free directions either side of the heading, in steps of 10 degrees.
    const double f = std::nearbyint(self->direction / 10.0) * 10.0;
    const double speed = self->speed;
    auto freeTowards = [&](double a) {
        return FreeAt(self, float(self->x + std::cos(a * kDegrees) * speed),
                      float(self->y - std::sin(a * kDegrees) * speed), againstAll);
    };
    double a = f;
    for (int32_t k = 1; k <= 35; ++k) {
        a = f - 10.0 * k;
        if (freeTowards(a)) break;
        blocked = true;
    }
    double b = f;
    bool firstUpFree = false;
    for (int32_t k = 1; k <= 35; ++k) {
        b = f + 10.0 * k;
        if (freeTowards(b)) {
            firstUpFree = k == 1;
            break;
        }
    }
    if (firstUpFree && !blocked) return;
    self->SetDirection(float(a + b + 180.0 - f));
}

void Command_MoveTowardsPoint(ZZObjectBase* selfObject, float x, float y, float speed) {
    CInstance* self = SelfInstanceOrRaise(selfObject);
    if (!self) return;
    self->SetHSpeed(x - self->x);
    self->SetVSpeed(y - self->y);
    self->SetSpeed(speed);
}
