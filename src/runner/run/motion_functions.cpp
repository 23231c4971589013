#include "runner/run/motion_functions.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/run/collision_functions.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_query.h"
#include "runner/world/instance.h"
#include "runner/world/instance_iterator.h"
#include "runner/world/path.h"

namespace {

ZZObjectBase* Obj(CInstance* i) { return Object_FromInstance(i); }
bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }

// Self when it is an instance; otherwise the message is raised and null
// comes back, so that nothing of a struct is read as an instance.
CInstance* SelfOrRaise(CInstance* self, const char* message) {
    if (IsInstance(Obj(self))) return self;
    Error_Raise("%s", message);
    return nullptr;
}

// motion_set(direction, speed)
void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "motion_set() can only be called from an instance\n");
    if (!s) return;
    const float direction = ZZGF(args, 0), speed = ZZGF(args, 1);
    s->SetDirection(direction);
    s->SetSpeed(speed);
}

// motion_add(direction, speed)
void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "motion_add() can only be called from an instance\n");
    if (!s) return;
    const float direction = ZZGF(args, 0), speed = ZZGF(args, 1);
    s->AddMotion(direction, speed);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveTowardsPoint(Obj(self), ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2));
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveSnap(Obj(self), ZZGR(args, 0), ZZGR(args, 1));
}

template <bool All>
void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveContact(Obj(self), ZZGF(args, 0), ZZGF(args, 1), All);
}
template <bool All>
void F_MoveOutside(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveOutside(Obj(self), ZZGF(args, 0), ZZGF(args, 1), All);
}
template <bool All>
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveBounce(Obj(self), ZZGB(args, 0), All);
}

// place_snapped(hsnap, vsnap): whether the position lies on the snap grid,
// within 0.001.
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "place_snapped() can only be called from an instance\n");
    if (!s) return;
    const double hsnap = ZZGR(args, 0), vsnap = ZZGR(args, 1);
    auto off = [](double v, double snap) {
        if (!(snap > 0)) return false;
        const int32_t n = Double_TruncToInt32(std::nearbyint(v / snap));
        return std::fabs(v - double(n) * snap) >= 0.001;
    };
    Builtin_SetReal(result, off(s->x, hsnap) || off(s->y, vsnap) ? 0 : 1);
}

// One coordinate of move_random: low + a draw below the span, snapped down
// to the grid. A span of nothing (the room no larger than the box needs)
// keeps the coordinate where it is.
float RandomCoordinate(double low, double high, int32_t snap, float current) {
    const double span = high - low;
    if (!(span >= 1)) return current;
    const int32_t n = span >= double(INT32_MAX) ? INT32_MAX : int32_t(span);
    double v = low + double(Random_IntBelow(n));
    if (snap > 0) v = double(snap) * std::floor(v / snap);
    return float(v);
}

// move_random(hsnap, vsnap): up to 100 draws of a place that keeps the box
// inside the room; the first free one is taken.
void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "move_random() can only be called from an instance\n");
    if (!s) return;
    const CRoom* room = Room_Current();
    if (!room) return;
    const int32_t hsnap = ZZGI32(args, 0), vsnap = ZZGI32(args, 1);
    double lowX = 0, highX = room->width, lowY = 0, highY = room->height;
    if (Sprite_Exists(s->sprite_index) || Sprite_Exists(s->mask_index)) {
        s->RefreshBoundingBox(true);
        lowX = std::nearbyint(double(s->x) - s->bbox_left);
        highX = std::nearbyint(double(room->width) + s->x - s->bbox_right);
        lowY = std::nearbyint(double(s->y) - s->bbox_top);
        highY = std::nearbyint(double(room->height) + s->y - s->bbox_bottom);
    }
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        const float x = RandomCoordinate(lowX, highX, hsnap, s->x);
        const float y = RandomCoordinate(lowY, highY, vsnap, s->y);
        if (Command_PlaceFree(Obj(s), x, y)) {
            s->SetPosition(x, y);
            return;
        }
    }
}

// move_wrap(horizontal, vertical, margin)
void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "move_wrap() can only be called from an instance\n");
    if (!s) return;
    const CRoom* room = Room_Current();
    if (!room) return;
    const bool horizontal = ZZGB(args, 0), vertical = ZZGB(args, 1);
    const float margin = ZZGF(args, 2);
    const float w = float(room->width), h = float(room->height);
    if (horizontal) {
        if (s->x < -margin) s->SetPosition(s->x + w + 2 * margin, s->y);
        if (s->x > w + margin) s->SetPosition(s->x - w - 2 * margin, s->y);
    }
    if (vertical) {
        if (s->y < -margin) s->SetPosition(s->x, s->y + h + 2 * margin);
        if (s->y > h + margin) s->SetPosition(s->x, s->y - h - 2 * margin);
    }
}

// ---- move_and_collide ----

struct SlideState {
    CInstance* self;
    CInstance* other;
    const RValue* args;  // the target is args[2]
    ArrayRecord* hits;
    float startX, startY, maxX, maxY;

    // Appends a hit unless the array holds it already.
    void Note(int64_t hit) {
        for (int32_t i = 0; i < hits->length; ++i)
            if (RValue_GetKind(&hits->elements[i]) == KIND_REF && hits->elements[i].i64 == hit) return;
        RValue v;
        RValue_InitRef(&v, RefValue_Type(hit), RefValue_Index(hit));
        ArrayRecord_Append(hits, &v);
    }
    void Clamp(float* x, float* y) const {
        if (maxX >= 0) *x = std::clamp(*x, startX - maxX, startX + maxX);
        if (maxY >= 0) *y = std::clamp(*y, startY - maxY, startY + maxY);
    }
    // Moves to the (clamped) place when it is free; otherwise notes its hit.
    bool TryMove(float x, float y) {
        Clamp(&x, &y);
        const int64_t hit = Instance_PlaceTarget(self, other, x, y, args, 2);
        if (hit == -1) {
            self->SetPosition(x, y);
            return true;
        }
        Note(hit);
        return false;
    }
};

constexpr float kHalfRoot2 = 0.70710677f;

// move_and_collide(dx, dy, obj [, iterations [, x offset, y offset [, max x
// move, max y move]]]): moves in steps, sliding past what it meets at growing
// angles; the answer is the array of everything met, each once.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (!IsInstance(Obj(self))) {
        Error_Raise("Error:: move_and_collide::current self is not an instance");
        return;
    }
    ArrayRecord* hits = RValue_NewOwnedArray(&result);
    const float dx = ZZGF(args, 0), dy = ZZGF(args, 1);
    auto given = [&](int i) { return RValue_GetKind(&args[i]) != KIND_UNDEFINED; };
    int32_t iterations = 4;
    float offsetX = 0, offsetY = 0, maxX = -1, maxY = -1;
    if (argc >= 4 && given(3)) iterations = ZZGI32(args, 3);
    if (argc >= 6) {
        if (given(4)) offsetX = ZZGF(args, 4);
        if (given(5)) offsetY = ZZGF(args, 5);
    }
    if (argc >= 8) {
        if (given(6)) maxX = ZZGF(args, 6);
        if (given(7)) maxY = ZZGF(args, 7);
    }
    RValue* target = &args[2];
    const uint32_t kind = RValue_GetKind(target);
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
        const int32_t t = ZZGI32(args, 2);
        if (t == TARGET_NOONE) return;
        int32_t id = t;
        if (t == TARGET_SELF) id = self->id;
        if (t == TARGET_OTHER && IsInstance(Obj(other))) id = other->id;
        if (id != t) {
            RValue_Release(target);
            RValue_InitReal(target, id);
        }
    }
    SlideState st{self, other, args, hits, self->x, self->y, maxX, maxY};
    const int64_t start = Instance_PlaceTarget(self, other, self->x, self->y, args, 2);
    if (start != -1) return st.Note(start);
    const float epsilon = float(Math_GetEpsilon());
    if (std::fabs(dx) < epsilon && std::fabs(dy) < epsilon) return;
    if (iterations <= 0) return;
    const bool oneSided = offsetX != 0 || offsetY != 0;
    if (oneSided) {
        const float length = std::sqrt(offsetX * offsetX + offsetY * offsetY);
        offsetX /= length, offsetY /= length;
    }
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / distance, uy = dy / distance;
    const float step = distance / float(iterations);
    float remaining = distance;
    // Only a pass that had to slide spends a try: a free step keeps them all.
    int32_t limit = iterations + 1;
    for (int32_t pass = 0; pass < iterations; ++pass) {
        float s = step;
        if (remaining < step) {
            s = remaining;
            if (s <= 0) return;
        }
        if (st.TryMove(self->x + s * ux, self->y + s * uy)) {
            remaining -= s;
            continue;
        }
        if (limit < 2) return;
        bool moved = false;
        for (int32_t k = 1; k < limit && !moved; ++k) {
            const float side = float(k);
            if (oneSided) {
                moved = st.TryMove(self->x + (ux + side * offsetX) * kHalfRoot2 * s,
                                   self->y + (uy + side * offsetY) * kHalfRoot2 * s);
            } else {
                moved = st.TryMove(self->x + (ux + side * uy) * kHalfRoot2 * s,
                                   self->y + (uy - side * ux) * kHalfRoot2 * s) ||
                        st.TryMove(self->x + (ux - side * uy) * kHalfRoot2 * s,
                                   self->y + (uy + side * ux) * kHalfRoot2 * s);
            }
            if (moved) remaining -= side * s;
        }
        if (!moved) return;
        --limit;
    }
}

// ---- distances ----

// distance_to_point(x, y): from the box, 0 inside it.
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "distance_to_point() can only be called from an instance\n");
    if (!s) return;
    const double x = ZZGR(args, 0), y = ZZGR(args, 1);
    s->RefreshBoundingBox(true);
    const double dx = x < s->bbox_left ? x - s->bbox_left : x > s->bbox_right ? x - s->bbox_right : 0;
    const double dy = y < s->bbox_top ? y - s->bbox_top : y > s->bbox_bottom ? y - s->bbox_bottom : 0;
    Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

// distance_to_object(obj): the smallest box gap to an instance of the
// target, 1000000 when there is none.
void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    CInstance* s = SelfOrRaise(self, "distance_to_object() can only be called from an instance\n");
    if (!s) return;
    float best = 1000000.0f;
    InstanceIterator it;
    InstanceIterator_Begin(&it, ZZGI32(args, 0), Obj(self), Obj(other));
    for (ZZObjectBase* o; (o = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
        if (!IsInstance(o) || o == Obj(s)) continue;
        auto* i = static_cast<CInstance*>(o);
        if (!Instance_IsLive(i)) continue;
        best = std::min(best, Instance_BoxDistance(s, i));
    }
    Builtin_SetReal(result, best);
}

// ---- paths ----

// path_start(path, speed, end action, absolute)
void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    if (!IsInstance(Obj(self))) {
        Error_Raise("path_start :: function cannot be called from outside the scope of an instance");
        return;
    }
    const int32_t path = ZZGRef(args, 0, REFTYPE_PATH, Path_Number(), nullptr, false, false);
    if (path < 0) return;
    const float speed = ZZGF(args, 1);
    const int32_t endAction = ZZGI32(args, 2);
    const bool absolute = ZZGB(args, 3);
    self->StartPath(path, speed, 1, 0, !absolute, endAction);
}

// path_end()
void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (!IsInstance(Obj(self))) {
        Error_Raise("path_end :: function cannot be called from outside the scope of an instance");
        return;
    }
    self->StartPath(-1, 0, 1, 0, false, 0);
}

}  // namespace

float Instance_BoxDistance(CInstance* a, CInstance* b) {
    KV_ASSERT(Thread_IsMain());
    a->RefreshBoundingBox(true);
    b->RefreshBoundingBox(true);
    auto gap = [](float lowA, float highA, float lowB, float highB) {
        if (highA < lowB) return lowB - highA;
        if (highB < lowA) return lowA - highB;
        return 0.0f;
    };
    const float gx = gap(a->bbox_left, a->bbox_right, b->bbox_left, b->bbox_right);
    const float gy = gap(a->bbox_top, a->bbox_bottom, b->bbox_top, b->bbox_bottom);
    return std::sqrt(gx * gx + gy * gy);
}

std::span<const BuiltinFunctionEntry> MotionFunctions_Builtins() {
    static constexpr BuiltinFunctionEntry kBuiltins[] = {
        {"move_random", F_MoveRandom, 2},
        {"place_snapped", F_PlaceSnapped, 2},
        {"move_snap", F_MoveSnap, 2},
        {"move_towards_point", F_MoveTowardsPoint, 3},
        {"move_contact_solid", F_MoveContact<false>, 2},
        {"move_contact_all", F_MoveContact<true>, 2},
        {"move_outside_solid", F_MoveOutside<false>, 2},
        {"move_outside_all", F_MoveOutside<true>, 2},
        {"move_and_collide", F_MoveAndCollide, 5},
        {"move_bounce_solid", F_MoveBounce<false>, 1},
        {"move_bounce_all", F_MoveBounce<true>, 1},
        {"move_wrap", F_MoveWrap, 3},
        {"motion_set", F_MotionSet, 2},
        {"motion_add", F_MotionAdd, 2},
        {"distance_to_point", F_DistanceToPoint, 2},
        {"distance_to_object", F_DistanceToObject, 1},
        {"path_start", F_PathStart, 4},
        {"path_end", F_PathEnd, 0},
    };
    return kBuiltins;
}
