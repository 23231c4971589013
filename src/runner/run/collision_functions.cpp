// The collision, placement and contact-motion builtins: argument decoding,
// the dispatch of a target (a number, an instance or object reference, or an
// array of them), the list forms and their ordering; the cores are
// world/collision_query.h.
#include "runner/run/collision_functions.h"

#include <algorithm>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/world/collision_query.h"
#include "runner/world/collision_tree.h"
#include "runner/world/instance.h"
#include "runner/world/tilemap_collision.h"

namespace {

constexpr const char* kGenericHandle =
    "Collision test being called with handle that isn't a tilemap, instance or object %d\n";

ZZObjectBase* Obj(CInstance* i) { return Object_FromInstance(i); }
bool IsInstance(const ZZObjectBase* o) { return o && o->objectKind == OBJECT_KIND_INSTANCE; }

void SetInstanceResult(RValue& result, const CInstance* i) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_INSTANCE, i ? i->id : TARGET_NOONE);
}

// One piece of a target: an integer target for the instance cores, or a
// tilemap element id for the tilemap tests.
struct Piece {
    bool tilemap;
    int32_t target;
};

// The first hit of a query: an instance, or a tilemap (by element id).
struct Found {
    CInstance* instance = nullptr;
    int32_t tilemap = -1;
    bool any() const { return instance || tilemap >= 0; }
};

void SetFoundResult(RValue& result, const Found& f) {
    if (f.instance || f.tilemap < 0) return SetInstanceResult(result, f.instance);
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_TILEMAP, f.tilemap);
}

// Reads a target value into pieces. A reference of a type other than
// instance, object or tilemap is reported with the builtin's message and
// then read as an integer target.
// args[index] is the target; a wrong kind's message names that argument.
void ReadPieces(const RValue* args, int32_t index, const char* handleMessage, std::vector<Piece>* out) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_ARRAY) {
        const ArrayRecord* a = v->arr;
        const int32_t n = a ? a->length : 0;
        for (int32_t i = 0; i < n; ++i) {
            const RValue* e = &a->elements[i];
            if (RValue_GetKind(e) == KIND_REF && RefValue_Type(e->i64) == REFTYPE_TILEMAP)
                out->push_back({true, RefValue_Index(e->i64)});
            else out->push_back({false, ZZGI32(e, 0)});
        }
        return;
    }
    if (RValue_GetKind(v) == KIND_REF) {
        const int32_t type = RefValue_Type(v->i64);
        if (type == REFTYPE_TILEMAP) return out->push_back({true, RefValue_Index(v->i64)});
        if (type != REFTYPE_INSTANCE && type != REFTYPE_OBJECT) Error_Raise(handleMessage, type);
        return out->push_back({false, RefValue_Index(v->i64)});
    }
    out->push_back({false, ZZGI32(args, index)});
}

// -1 and -2 as the calling and the other instance's ids.
int32_t ResolveSelfOther(int32_t target, CInstance* self, CInstance* other) {
    if (target == TARGET_SELF && IsInstance(Obj(self))) return self->id;
    if (target == TARGET_OTHER && IsInstance(Obj(other))) return other->id;
    return target;
}

int32_t SpaceOfSelf(CInstance* self) { return Builtin_CallerSpace(self); }

// The single-result form: the first piece that hits ends the call. run
// takes an instance target, tile a tilemap id; both take the list or null.
template <class Run, class Tile>
Found FirstHit(const std::vector<Piece>& pieces, Run&& run, Tile&& tile) {
    Found f;
    for (const Piece& p : pieces) {
        if (p.tilemap) {
            if (tile(p.target, nullptr)) return f.tilemap = p.target, f;
        } else if ((f.instance = run(p.target, nullptr))) {
            return f;
        }
    }
    return f;
}

// Position of a tilemap element within its layer, for ordering (0, 0 when
// it is not a tilemap with cells).
void TilemapPosition(int32_t id, double* x, double* y) {
    *x = 0, *y = 0;
    CRoom* room = LayerManager_GetTargetRoom();
    CLayerElement* e = room ? LayerManager_GetElementById(room, id) : nullptr;
    if (!e || e->kind != LAYER_ELEMENT_TILEMAP) return;
    const auto* t = static_cast<const CLayerTilemapElement*>(e);
    if (t->cells) *x = t->x, *y = t->y;
}

// The list form: every piece collects into a temporary list, which is then
// appended to the script's list (sorted by distance from (ox, oy) when asked).
template <class Run, class Tile>
void CollectInto(RValue& result, const std::vector<Piece>& pieces, int32_t listId, bool ordered, double ox, double oy,
                 Run&& run, Tile&& tile) {
    CDS_List* dest = DsList_Get(listId);
    if (!dest) return;
    CDS_List temp;
    for (const Piece& p : pieces) {
        if (p.tilemap) tile(p.target, &temp);
        else run(p.target, &temp);
    }
    const int32_t n = temp.Size();
    struct Entry {
        int64_t ref;
        double distance;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const RValue* v = temp.At(i);
        double px, py;
        int64_t ref;
        if (RValue_GetKind(v) == KIND_REF) {
            ref = v->i64;
            TilemapPosition(RefValue_Index(ref), &px, &py);
        } else {
            const CInstance* inst = static_cast<const CInstance*>(v->ptr);
            ref = RefValue_Make(REFTYPE_INSTANCE, inst ? inst->id : -1);
            px = inst ? inst->x : ox, py = inst ? inst->y : oy;
        }
        entries.push_back({ref, (px - ox) * (px - ox) + (py - oy) * (py - oy)});
    }
    if (ordered)
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    for (const Entry& e : entries) {
        RValue v;
        RValue_InitRef(&v, RefValue_Type(e.ref), RefValue_Index(e.ref));
        dest->Add(&v);
    }
    Builtin_SetReal(result, n);
}

// ---- shape queries ----

// collision_point(x, y, obj, prec, notme)
void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    const bool precise = ZZGB(args, 3), notMe = ZZGB(args, 4) && IsInstance(Obj(self));
    std::vector<Piece> pieces;
    ReadPieces(args, 2, "collision_point being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    SetFoundResult(result, FirstHit(
                               pieces,
                               [&](int32_t t, CDS_List* l) {
                                   return Command_CollisionPoint(Obj(self), x, y, t, precise, notMe, l);
                               },
                               [&](int32_t id, CDS_List* l) { return Tilemap_PointPlace(x, y, id, l); }));
}

// collision_point_list(x, y, obj, prec, notme, list, ordered)
void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    const bool precise = ZZGB(args, 3), notMe = ZZGB(args, 4) && IsInstance(Obj(self));
    std::vector<Piece> pieces;
    ReadPieces(args, 2, "collision_point_list being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, 5), ZZGB(args, 6), x, y,
        [&](int32_t t, CDS_List* l) { return Command_CollisionPoint(Obj(self), x, y, t, precise, notMe, l); },
        [&](int32_t id, CDS_List* l) { return Tilemap_PointPlace(x, y, id, l); });
}

// collision_rectangle(x1, y1, x2, y2, obj, prec, notme)
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const bool precise = ZZGB(args, 5), notMe = ZZGB(args, 6) && IsInstance(Obj(self));
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 4, "collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    SetFoundResult(result,
                   FirstHit(
                       pieces,
                       [&](int32_t t, CDS_List* l) {
                           return Command_CollisionRectangle(Obj(self), x1, y1, x2, y2, space, t, precise, notMe, l);
                       },
                       [&](int32_t id, CDS_List* l) { return Tilemap_CollisionRect(x1, y1, x2, y2, id, l, precise); }));
}

// collision_rectangle_list(x1, y1, x2, y2, obj, prec, notme, list, ordered)
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const bool precise = ZZGB(args, 5), notMe = ZZGB(args, 6) && IsInstance(Obj(self));
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 4,
               "collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, 7), ZZGB(args, 8), (double(x1) + x2) / 2, (double(y1) + y2) / 2,
        [&](int32_t t, CDS_List* l) {
            return Command_CollisionRectangle(Obj(self), x1, y1, x2, y2, space, t, precise, notMe, l);
        },
        [&](int32_t id, CDS_List* l) { return Tilemap_CollisionRect(x1, y1, x2, y2, id, l, precise); });
}

// collision_circle(x, y, r, obj, prec, notme) and collision_ellipse(x1, y1,
// x2, y2, obj, prec, notme): the ellipse inside a box.
void Ellipse(RValue& result, CInstance* self, RValue* args, float x1, float y1, float x2, float y2, int32_t at) {
    const bool precise = ZZGB(args, at + 1), notMe = ZZGB(args, at + 2) && IsInstance(Obj(self));
    std::vector<Piece> pieces;
    ReadPieces(args, at, kGenericHandle, &pieces);
    SetFoundResult(
        result, FirstHit(
                    pieces,
                    [&](int32_t t, CDS_List* l) {
                        return Command_CollisionEllipse(Obj(self), x1, y1, x2, y2, t, precise, notMe, l);
                    },
                    [&](int32_t id, CDS_List* l) { return Tilemap_CollisionEllipse(x1, y1, x2, y2, id, l, precise); }));
}
void EllipseList(RValue& result, CInstance* self, RValue* args, float x1, float y1, float x2, float y2, int32_t at,
                 double ox, double oy) {
    const bool precise = ZZGB(args, at + 1), notMe = ZZGB(args, at + 2) && IsInstance(Obj(self));
    std::vector<Piece> pieces;
    ReadPieces(args, at, kGenericHandle, &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, at + 3), ZZGB(args, at + 4), ox, oy,
        [&](int32_t t, CDS_List* l) {
            return Command_CollisionEllipse(Obj(self), x1, y1, x2, y2, t, precise, notMe, l);
        },
        [&](int32_t id, CDS_List* l) { return Tilemap_CollisionEllipse(x1, y1, x2, y2, id, l, precise); });
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1), r = ZZGF(args, 2);
    Ellipse(result, self, args, x - r, y - r, x + r, y + r, 3);
}
void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1), r = ZZGF(args, 2);
    EllipseList(result, self, args, x - r, y - r, x + r, y + r, 3, x, y);
}
void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Ellipse(result, self, args, ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), 4);
}
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    EllipseList(result, self, args, x1, y1, x2, y2, 4, (double(x1) + x2) / 2, (double(y1) + y2) / 2);
}

// collision_line(x1, y1, x2, y2, obj, prec, notme)
void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const bool precise = ZZGB(args, 5), notMe = ZZGB(args, 6) && IsInstance(Obj(self));
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 4, "collision_line being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    SetFoundResult(result,
                   FirstHit(
                       pieces,
                       [&](int32_t t, CDS_List* l) {
                           return Command_CollisionLine(Obj(self), x1, y1, x2, y2, space, t, precise, notMe, l);
                       },
                       [&](int32_t id, CDS_List* l) { return Tilemap_CollisionLine(x1, y1, x2, y2, id, l, precise); }));
}

// collision_line_list(x1, y1, x2, y2, obj, prec, notme, list, ordered)
void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = ZZGF(args, 0), y1 = ZZGF(args, 1), x2 = ZZGF(args, 2), y2 = ZZGF(args, 3);
    const bool precise = ZZGB(args, 5), notMe = ZZGB(args, 6) && IsInstance(Obj(self));
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 4, "collision_line_list being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, 7), ZZGB(args, 8), x1, y1,
        [&](int32_t t, CDS_List* l) {
            return Command_CollisionLine(Obj(self), x1, y1, x2, y2, space, t, precise, notMe, l);
        },
        [&](int32_t id, CDS_List* l) { return Tilemap_CollisionLine(x1, y1, x2, y2, id, l, precise); });
}

// ---- placement and position ----

// The first hit of self moved to (x, y) against the target value; -1 and -2
// are the calling and the other instance.
Found PlaceTarget(CInstance* self, CInstance* other, float x, float y, const RValue* args, int32_t index) {
    std::vector<Piece> pieces;
    ReadPieces(args, index, kGenericHandle, &pieces);
    for (Piece& p : pieces)
        if (!p.tilemap) p.target = ResolveSelfOther(p.target, self, other);
    return FirstHit(
        pieces, [&](int32_t t, CDS_List*) { return Command_InstancePlace(Obj(self), x, y, t, nullptr); },
        [&](int32_t id, CDS_List*) { return Tilemap_InstancePlace(self, x, y, id, nullptr, true); });
}

// The placement builtins expect an instance; anything else is refused here
// before any instance field is read.
bool SelfIsInstance(CInstance* self) {
    if (IsInstance(Obj(self))) return true;
    Error_Raise("current self is not an instance");
    return false;
}

// place_free(x, y)
void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, Command_PlaceFree(Obj(self), ZZGF(args, 0), ZZGF(args, 1)) ? 1 : 0);
}

// place_empty(x, y [, obj])
void F_PlaceEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    if (argc < 3) return Builtin_SetReal(result, Command_PlaceEmpty(Obj(self), x, y, TARGET_ALL) ? 1 : 0);
    if (!SelfIsInstance(self)) return Builtin_SetReal(result, 1);
    Builtin_SetReal(result, PlaceTarget(self, other, x, y, args, 2).any() ? 0 : 1);
}

// place_meeting(x, y, obj)
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    if (!SelfIsInstance(self)) return Builtin_SetReal(result, 0);
    Builtin_SetReal(result, PlaceTarget(self, other, ZZGF(args, 0), ZZGF(args, 1), args, 2).any() ? 1 : 0);
}

// instance_place(x, y, obj)
void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    if (!SelfIsInstance(self)) return SetInstanceResult(result, nullptr);
    SetFoundResult(result, PlaceTarget(self, other, ZZGF(args, 0), ZZGF(args, 1), args, 2));
}

// instance_place_list(x, y, obj, list, ordered)
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (!SelfIsInstance(self)) return Builtin_SetReal(result, 0);
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    std::vector<Piece> pieces;
    ReadPieces(args, 2, "instance_place_list being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, 3), ZZGB(args, 4), x, y,
        [&](int32_t t, CDS_List* l) { return Command_InstancePlace(Obj(self), x, y, t, l); },
        [&](int32_t id, CDS_List* l) { return Tilemap_InstancePlace(self, x, y, id, l, true); });
}

// instance_position(x, y, obj)
void F_InstancePosition(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 2, "instance_position being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    SetFoundResult(result,
                   FirstHit(
                       pieces, [&](int32_t t, CDS_List* l) { return Command_InstancePosition(x, y, space, t, l); },
                       [&](int32_t id, CDS_List* l) { return Tilemap_PointPlace(x, y, id, l); }));
}

// instance_position_list(x, y, obj, list, ordered)
// Registered with four arguments: the order flag is read only when given.
void F_InstancePositionList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    const int32_t space = SpaceOfSelf(self);
    std::vector<Piece> pieces;
    ReadPieces(args, 2,
               "instance_position_list being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    CollectInto(
        result, pieces, ZZGI32(args, 3), argc > 4 && ZZGB(args, 4), x, y,
        [&](int32_t t, CDS_List* l) { return Command_InstancePosition(x, y, space, t, l); },
        [&](int32_t id, CDS_List* l) { return Tilemap_PointPlace(x, y, id, l); });
}

// position_empty(x, y): no instance of the caller's collision space has a
// mask covering the point.
void F_PositionEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    Builtin_SetReal(result, Command_InstancePosition(x, y, SpaceOfSelf(self), TARGET_ALL, nullptr) ? 0 : 1);
}

// position_meeting(x, y, obj): precise, self included.
void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1);
    std::vector<Piece> pieces;
    ReadPieces(args, 2, "position_meeting being called with handle that isn't a tilemap, instance or object %d\n",
               &pieces);
    for (Piece& p : pieces)
        if (!p.tilemap) p.target = ResolveSelfOther(p.target, self, other);
    Builtin_SetReal(
        result,
        FirstHit(
            pieces, [&](int32_t t, CDS_List* l) { return Command_CollisionPoint(Obj(self), x, y, t, true, false, l); },
            [&](int32_t id, CDS_List* l) {
                return Tilemap_PointPlace(x, y, id, l);
            }).any()
            ? 1
            : 0);
}

}  // namespace

int64_t Instance_PlaceTarget(CInstance* self, CInstance* other, float x, float y, const RValue* args, int32_t index) {
    const Found f = PlaceTarget(self, other, x, y, args, index);
    if (f.instance) return RefValue_Make(REFTYPE_INSTANCE, f.instance->id);
    if (f.tilemap >= 0) return RefValue_Make(REFTYPE_TILEMAP, f.tilemap);
    return -1;
}

int32_t Builtin_CallerSpace(CInstance* self) {
    if (IsInstance(Obj(self))) return CollisionTree_IndexOf(Obj(self));
    // From a struct or the global object: the instance the running code is for.
    return CollisionTree_IndexOf(Code_RunningSelf());
}

std::span<const BuiltinFunctionEntry> CollisionFunctions_Builtins() {
    static constexpr BuiltinFunctionEntry kBuiltins[] = {
        {"place_free", F_PlaceFree, 2},
        {"place_empty", F_PlaceEmpty, 2},
        {"place_meeting", F_PlaceMeeting, 3},
        {"collision_point", F_CollisionPoint, 5},
        {"collision_point_list", F_CollisionPointList, 7},
        {"collision_rectangle", F_CollisionRectangle, 7},
        {"collision_rectangle_list", F_CollisionRectangleList, 9},
        {"collision_circle", F_CollisionCircle, 6},
        {"collision_circle_list", F_CollisionCircleList, 8},
        {"collision_ellipse", F_CollisionEllipse, 7},
        {"collision_ellipse_list", F_CollisionEllipseList, 9},
        {"collision_line", F_CollisionLine, 7},
        {"collision_line_list", F_CollisionLineList, 9},
        {"instance_position", F_InstancePosition, 3},
        {"instance_position_list", F_InstancePositionList, 4},
        {"instance_place", F_InstancePlace, 3},
        {"instance_place_list", F_InstancePlaceList, 5},
        {"position_empty", F_PositionEmpty, 2},
        {"position_meeting", F_PositionMeeting, 3},
    };
    return kBuiltins;
}
