#include "runner/run/asset_table_functions.h"

#include <cstdio>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/code/compiled_runtime.h"
#include "runner/room/background.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/timeline.h"

namespace {

void SetRef(RValue& result, int32_t type, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    RValue_Release(&result);
    RValue_InitRef(&result, type, index);
}

// ---- objects ----

int32_t ObjectArg(RValue* args, int32_t i) { return ZZGRef(args, i, REFTYPE_OBJECT, g_ObjectCount, nullptr, false, false); }
CObject* ObjectOf(RValue* args) {
    const int32_t n = ObjectArg(args, 0);
    return n >= 0 ? Object_FindByIndex(n) : nullptr;
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, Object_Exists(ZZGRef(args, 0, REFTYPE_OBJECT, g_ObjectCount, nullptr, true, true)));
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGRef(args, 0, REFTYPE_OBJECT, g_ObjectCount, nullptr, true, false);
    RValue_SetStringCopy(&result, Object_Exists(n) ? Object_GetName(n) : "<undefined>");
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CObject* o = ObjectOf(args);
    SetRef(result, REFTYPE_SPRITE, o ? o->spriteIndex : -1);
}
void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CObject* o = ObjectOf(args);
    SetRef(result, REFTYPE_SPRITE, o ? o->maskIndex : -1);
}
void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CObject* o = ObjectOf(args);
    SetRef(result, REFTYPE_OBJECT, o ? o->parentIndex : -1);
}

template <uint32_t Flag>
void F_ObjectGetFlag(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CObject* o = ObjectOf(args);
    Builtin_SetReal(result, o && (o->flags & Flag) ? 1 : 0);
}
template <uint32_t Flag>
void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CObject* o = ObjectOf(args);
    if (!o) return;
    if (ZZGB(args, 1)) o->flags |= Flag;
    else o->flags &= ~Flag;
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CObject* o = ObjectOf(args);
    Builtin_SetReal(result, o && o->usesPhysics ? 1 : 0);
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const CObject* o = ObjectOf(args);
    if (!o) return;
    const int32_t ancestor = ObjectArg(args, 1);
    Builtin_SetReal(result, ancestor >= 0 && o->HasAncestor(ancestor) ? 1 : 0);
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CObject* o = ObjectOf(args)) o->spriteIndex = ZZGI32(args, 1);
}
void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CObject* o = ObjectOf(args)) o->maskIndex = ZZGI32(args, 1);
}

const BuiltinFunctionEntry kObjectBuiltins[] = {
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetFlag<COBJECT_FLAG_SOLID>, 1},
    {"object_get_visible", F_ObjectGetFlag<COBJECT_FLAG_VISIBLE>, 1},
    {"object_get_persistent", F_ObjectGetFlag<COBJECT_FLAG_PERSISTENT>, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetFlag<COBJECT_FLAG_SOLID>, 2},
    {"object_set_visible", F_ObjectSetFlag<COBJECT_FLAG_VISIBLE>, 2},
    {"object_set_persistent", F_ObjectSetFlag<COBJECT_FLAG_PERSISTENT>, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
};

// ---- paths ----

int32_t PathArg(RValue* args, int32_t i) { return ZZGRef(args, i, REFTYPE_PATH, Path_Number(), nullptr, false, false); }
CPath* PathOf(RValue* args) {
    const int32_t n = PathArg(args, 0);
    return n >= 0 ? Path_Find(n) : nullptr;
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, Path_Exists(ZZGRef(args, 0, REFTYPE_PATH, Path_Number(), nullptr, true, true)) ? 1 : 0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGRef(args, 0, REFTYPE_PATH, Path_Number(), nullptr, true, false);
    RValue_SetStringCopy(&result, Path_Exists(n) ? Path_GetName(n) : "<undefined>");
}

// A query of a path: its answer, or `missing` when there is no path.
template <double (*Query)(const CPath&, RValue*), int Missing>
void F_PathQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CPath* p = PathOf(args);
    Builtin_SetReal(result, p ? Query(*p, args) : double(Missing));
}
double Length(const CPath& p, RValue*) { return p.GetLength(); }
double Kind(const CPath& p, RValue*) { return p.GetKind(); }
double Closed(const CPath& p, RValue*) { return p.IsClosed() ? 1 : 0; }
double Precision(const CPath& p, RValue*) { return p.GetPrecision(); }
double Number(const CPath& p, RValue*) { return p.GetNumber(); }
double PointX(const CPath& p, RValue* a) { return p.GetPoint(ZZGI32(a, 1)).x; }
double PointY(const CPath& p, RValue* a) { return p.GetPoint(ZZGI32(a, 1)).y; }
double PointSpeed(const CPath& p, RValue* a) { return p.GetPoint(ZZGI32(a, 1)).speed; }
double X(const CPath& p, RValue* a) { return p.XPosition(ZZGF(a, 1)); }
double Y(const CPath& p, RValue* a) { return p.YPosition(ZZGF(a, 1)); }
double Speed(const CPath& p, RValue* a) { return p.SpeedPosition(ZZGF(a, 1)); }

// A change of a path; nothing when there is no path.
template <void (*Change)(CPath&, RValue*)>
void F_PathChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPath* p = PathOf(args)) Change(*p, args);
}
void SetKind(CPath& p, RValue* a) { p.SetKind(uint32_t(ZZGI32(a, 1))); }
void SetClosed(CPath& p, RValue* a) { p.SetClosed(ZZGB(a, 1)); }
void SetPrecision(CPath& p, RValue* a) { p.SetPrecision(ZZGI32(a, 1)); }
void AddPoint(CPath& p, RValue* a) { p.AddPoint(ZZGF(a, 1), ZZGF(a, 2), ZZGF(a, 3)); }
void InsertPoint(CPath& p, RValue* a) { p.InsertPoint(ZZGI32(a, 1), ZZGF(a, 2), ZZGF(a, 3), ZZGF(a, 4)); }
void ChangePoint(CPath& p, RValue* a) { p.ChangePoint(ZZGI32(a, 1), ZZGF(a, 2), ZZGF(a, 3), ZZGF(a, 4)); }
void DeletePoint(CPath& p, RValue* a) { p.DeletePoint(ZZGI32(a, 1)); }
void ClearPoints(CPath& p, RValue*) { p.Clear(); }
void Reverse(CPath& p, RValue*) { p.Reverse(); }
void Mirror(CPath& p, RValue*) { p.Mirror(); }
void Flip(CPath& p, RValue*) { p.Flip(); }
void Rotate(CPath& p, RValue* a) { p.Rotate(ZZGF(a, 1)); }
void Rescale(CPath& p, RValue* a) { p.Scale(ZZGF(a, 1), ZZGF(a, 2)); }
void Shift(CPath& p, RValue* a) { p.Shift(ZZGF(a, 1), ZZGF(a, 2)); }

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetRef(result, REFTYPE_PATH, Path_Add()); }

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = PathArg(args, 0);
    Builtin_SetReal(result, 0);
    if (!Path_Exists(n)) {
        Error_Raise("Trying to duplicate non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Duplicate(n));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t dst = PathArg(args, 0), src = PathArg(args, 1);
    if (!Path_Assign(dst, src)) Error_Raise("Error assigning a path.");
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPath* dst = PathOf(args);
    if (!dst) {
        Error_Raise("Appending to non-existing path.");
        return;
    }
    const int32_t src = PathArg(args, 1);
    const CPath* source = src >= 0 ? Path_Find(src) : nullptr;
    if (!source) {
        Error_Raise("Appending a non-existing path.");
        return;
    }
    dst->Append(source);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = PathArg(args, 0);
    Builtin_SetReal(result, 0);
    if (!Path_Exists(n)) {
        Error_Raise("Trying to delete non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Delete(n) ? 1 : 0);
}

const BuiltinFunctionEntry kPathBuiltins[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathQuery<Length, -1>, 1},
    {"path_get_kind", F_PathQuery<Kind, -1>, 1},
    {"path_get_closed", F_PathQuery<Closed, 0>, 1},
    {"path_get_precision", F_PathQuery<Precision, -1>, 1},
    {"path_get_number", F_PathQuery<Number, -1>, 1},
    {"path_get_point_x", F_PathQuery<PointX, -1>, 2},
    {"path_get_point_y", F_PathQuery<PointY, -1>, 2},
    {"path_get_point_speed", F_PathQuery<PointSpeed, -1>, 2},
    {"path_get_x", F_PathQuery<X, -1>, 2},
    {"path_get_y", F_PathQuery<Y, -1>, 2},
    {"path_get_speed", F_PathQuery<Speed, -1>, 2},
    {"path_set_kind", F_PathChange<SetKind>, 2},
    {"path_set_closed", F_PathChange<SetClosed>, 2},
    {"path_set_precision", F_PathChange<SetPrecision>, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathChange<AddPoint>, 4},
    {"path_insert_point", F_PathChange<InsertPoint>, 5},
    {"path_change_point", F_PathChange<ChangePoint>, 5},
    {"path_delete_point", F_PathChange<DeletePoint>, 2},
    {"path_clear_points", F_PathChange<ClearPoints>, 1},
    {"path_reverse", F_PathChange<Reverse>, 1},
    {"path_mirror", F_PathChange<Mirror>, 1},
    {"path_flip", F_PathChange<Flip>, 1},
    {"path_rotate", F_PathChange<Rotate>, 2},
    {"path_rescale", F_PathChange<Rescale>, 3},
    {"path_shift", F_PathChange<Shift>, 3},
};

// ---- timelines ----

// Bounded by the table without a slot test: a deleted timeline passes.
int32_t TimelineArg(RValue* args, bool skipCheck, bool quiet) {
    return ZZGRef(args, 0, REFTYPE_TIMELINE, TimeLine_Number(), nullptr, skipCheck, quiet);
}
CTimeLine* TimelineOf(RValue* args) {
    const int32_t n = TimelineArg(args, false, false);
    return n >= 0 ? TimeLine_Find(n) : nullptr;
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetRef(result, REFTYPE_TIMELINE, TimeLine_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = TimelineArg(args, false, false);
    Builtin_SetReal(result, 0);
    if (!TimeLine_Exists(n)) {
        Error_Raise("Trying to delete non-existing timeline.");
        return;
    }
    Builtin_SetReal(result, TimeLine_Delete(n) ? 1 : 0);
}

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, TimeLine_Exists(TimelineArg(args, true, true)) ? 1 : 0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = TimelineArg(args, true, false);
    RValue_SetStringCopy(&result, TimeLine_Exists(n) ? TimeLine_GetName(n) : "<undefined>");
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CTimeLine* t = TimelineOf(args)) t->Clear();
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CTimeLine* t = TimelineOf(args)) t->ClearMoment(ZZGI32(args, 1));
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CTimeLine* t = TimelineOf(args);
    if (!t) return;
    const int32_t step = ZZGI32(args, 1);
    int32_t script;
    if (RValue_GetKind(&args[2]) == KIND_OBJECT && args[2].obj && args[2].obj->objectKind == OBJECT_KIND_METHOD)
        script = Method_GetFunctionId(static_cast<const CScriptRef*>(args[2].obj));
    else script = ZZGI32(args, 2);
    // A step that has a moment keeps it and its script: one script a moment.
    if (t->FindMoment(step) < 0) t->AddScript(step, script);
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CTimeLine* t = TimelineOf(args);
    Builtin_SetReal(result, t ? t->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CTimeLine* t = TimelineOf(args);
    if (!t) {
        Builtin_SetReal(result, -1);
        return;
    }
    const int32_t count = t->GetMomentCount();
    Builtin_SetReal(result, count > 0 ? t->GetMomentTime(count - 1) : 0);
}

const BuiltinFunctionEntry kTimelineBuiltins[] = {
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
};

// ---- tile sets ----

uint32_t ReadU32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CBackground* b = Background_Get(ZZGI32(args, 0));
    if (!b) return;
    ZZObjectBase* info = RValue_NewStruct(&result);
    info->AddRealByName("width", b->GetWidth());
    info->AddRealByName("height", b->GetHeight());
    // A page entry's texture page lies in its last 16-bit field.
    uint16_t page = 0;
    if (b->pageEntry) std::memcpy(&page, b->pageEntry + 20, 2);
    info->AddRealByName("texture", b->pageEntry ? double(page) : double(b->textureId));
    info->AddRealByName("tile_width", b->tileWidth);
    info->AddRealByName("tile_height", b->tileHeight);
    info->AddRealByName("tile_horizontal_separator", b->tileHSeparator);
    info->AddRealByName("tile_vertical_separator", b->tileVSeparator);
    info->AddRealByName("tile_border_x", b->tileBorderX);
    info->AddRealByName("tile_border_y", b->tileBorderY);
    info->AddRealByName("tile_columns", b->tileColumns);
    info->AddRealByName("tile_count", b->tileCount);
    info->AddRealByName("frame_count", b->frameCount);
    info->AddRealByName("frame_length_ms", double(b->frameLength) / 1000.0);
    RValue framesValue;
    ZZObjectBase* frames = RValue_NewStruct(&framesValue);
    info->AddRValueByName("frames", &framesValue);
    RValue_Release(&framesValue);
    if (!b->frames || b->frameCount <= 0) return;
    const int32_t f = b->frameCount;
    for (int32_t i = 0; i < b->tileCount; ++i) {
        const uint8_t* row = b->frames + size_t(i) * size_t(f) * 4;
        if (ReadU32(row) == 0) continue;
        int32_t n = 0;
        bool animates = false;
        for (; n < f; ++n) {
            const uint32_t e = ReadU32(row + size_t(n) * 4);
            if (e == 0) break;
            animates = animates || e != uint32_t(i);
        }
        if (!animates) continue;
        // Made whole each time: NewOwnedArray first releases what the value holds.
        RValue list{};
        ArrayRecord* array = RValue_NewOwnedArray(&list);
        for (int32_t k = 0; k < n; ++k) {
            RValue e;
            e.real = double(ReadU32(row + size_t(k) * 4));
            e.flags = 0;
            e.kind = KIND_REAL;
            ArrayRecord_Append(array, &e);
        }
        char key[16];
        std::snprintf(key, sizeof key, "%d", i);
        frames->AddRValueByName(key, &list);
        RValue_Release(&list);
    }
}

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGI32(args, 0);
    RValue_SetStringCopy(&result, Background_Exists(n) ? Background_GetName(n) : "<undefined>");
}

const BuiltinFunctionEntry kTilesetBuiltins[] = {
    {"tileset_get_info", F_TilesetGetInfo, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> ObjectFunctions_Builtins() { return kObjectBuiltins; }
std::span<const BuiltinFunctionEntry> PathFunctions_Builtins() { return kPathBuiltins; }
std::span<const BuiltinFunctionEntry> TimelineFunctions_Builtins() { return kTimelineBuiltins; }
std::span<const BuiltinFunctionEntry> TilesetFunctions_Builtins() { return kTilesetBuiltins; }
