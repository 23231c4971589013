// The ds_map builtins and the map entries of compiled code and native
// extensions. Every one holds DsMutex from before it reads the map id until it
// returns: other threads build and fill maps.
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/io/ds_builtin_args.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_map.h"

namespace {

CDS_Map* MapArg(const RValue* args, int32_t index = 0) { return Ds_Arg<CDS_Map>(args, index, DS_KIND_MAP); }

bool LiveIndex(int32_t kind, int32_t index) {
    const DsIdTable* t = Ds_Table(kind);
    return index >= 0 && index < t->length && t->slots[index];
}

// The value argument with a list or map mark in place of its top bits.
RValue Marked(const RValue* value, uint32_t mark) {
    RValue v = *value;
    v.kind = (v.kind & 0x0FFFFFFFu) | mark;
    return v;
}

void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexScope lock;
    const int32_t buckets = argc == 1 ? ZZGI32(args, 0) : DS_MAP_DEFAULT_BUCKETS;
    Ds_SetId(result, DS_KIND_MAP, DsMap_ReserveId(new CDS_Map(buckets)));
}

void F_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    const int32_t id = Ds_ReadId(args, 0, DS_KIND_MAP, false);
    if (id < 0) return;
    if (!DsMap_DestroyIndex(id))
        Error_Warning("ds_map_destroy::Attempting to destroy a dsmap that is already null at index %d\n", id);
}

void F_Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) m->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    CDS_Map* to = MapArg(args);
    if (!to) return;
    if (CDS_Map* from = MapArg(args, 1)) to->CopyFrom(from);
}

void F_Size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) Builtin_SetReal(result, m->Size());
}

void F_Empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) Builtin_SetReal(result, m->Empty() ? 1 : 0);
}

void F_Add(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    Builtin_SetReal(result, 0);
    if (CDS_Map* m = MapArg(args)) Builtin_SetReal(result, m->Add(&args[1], &args[2]) ? 1 : 0);
}

// ds_map_add_list and ds_map_add_map: the id is checked as one of its kind.
template <int32_t Kind, uint32_t Mark>
void F_AddMarked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    Builtin_SetReal(result, 0);
    CDS_Map* m = MapArg(args);
    if (!m || Ds_ReadId(args, 2, Kind, true) < 0) return;
    const RValue v = Marked(&args[2], Mark);
    Builtin_SetReal(result, m->Add(&args[1], &v) ? 1 : 0);
}

void F_Set(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) m->Set(&args[1], &args[2]);
}

void F_SetPre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    CDS_Map* m = MapArg(args);
    if (!m) return;
    Ds_ReadOut(&result, &args[2]);
    m->Set(&args[1], &args[2]);
}

void F_SetPost(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    CDS_Map* m = MapArg(args);
    if (!m) return;
    RValue previous;
    previous.kind = KIND_UNDEFINED;
    m->Set(&args[1], &args[2], &previous);
    Ds_ReadOut(&result, &previous);
    RValue_Release(&previous);
}

void F_Replace(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    Builtin_SetReal(result, 0);
    if (CDS_Map* m = MapArg(args)) Builtin_SetReal(result, m->Replace(&args[1], &args[2]) ? 1 : 0);
}

void F_ReplaceList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    Builtin_SetReal(result, 0);
    CDS_Map* m = MapArg(args);
    if (!m) return;
    if (!LiveIndex(DS_KIND_LIST, ZZGI32(args, 2))) {
        Error_Raise("Invalid list index for value");
        return;
    }
    const RValue v = Marked(&args[2], DS_MARK_LIST);
    Builtin_SetReal(result, m->Replace(&args[1], &v) ? 1 : 0);
}

void F_ReplaceMap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    Builtin_SetReal(result, 0);
    const int32_t id = Ds_ReadId(args, 0, DS_KIND_MAP, true);
    if (id < 0) return;
    const int32_t other = ZZGI32(args, 2);
    if (other == id) {
        Error_Raise("Unable to use same map for replace");
        return;
    }
    if (!LiveIndex(DS_KIND_MAP, other)) {
        Error_Raise("Invalid map index for value");
        return;
    }
    const RValue v = Marked(&args[2], DS_MARK_MAP);
    Builtin_SetReal(result, DsMap_Get(id)->Replace(&args[1], &v) ? 1 : 0);
}

void F_Delete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) m->Delete(&args[1]);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) Builtin_SetReal(result, m->Exists(&args[1]) ? 1 : 0);
}

void F_FindValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    CDS_Map* m = MapArg(args);
    if (!m) return;
    if (const DsMapEntry* e = m->Find(&args[1])) Ds_ReadOut(&result, &e->value);
    else Builtin_SetUndefined(result);
}

template <uint32_t Mark>
void F_IsMarked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    CDS_Map* m = MapArg(args);
    if (!m) return;
    if (const DsMapEntry* e = m->Find(&args[1])) Builtin_SetBool(result, (e->value.kind & Mark) != 0);
    else Builtin_SetUndefined(result);
}

void KeyOut(RValue& result, const DsMapEntry* e) {
    if (e) Ds_ReadOut(&result, &e->key);
    else Builtin_SetUndefined(result);
}

void F_FindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) KeyOut(result, m->FindFirst());
}

void F_FindLast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) KeyOut(result, m->FindLast());
}

void F_FindNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) KeyOut(result, m->FindNext(&args[1]));
}

void F_FindPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) KeyOut(result, m->FindPrevious(&args[1]));
}

template <bool Keys>
void F_ToArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    DsMutexScope lock;
    Builtin_SetUndefined(result);
    CDS_Map* m = MapArg(args);
    if (!m) return;
    int32_t next = 0;
    if (argc >= 2) {
        if (args[1].kind != KIND_ARRAY) {
            Error_Raise("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        RValue_Assign(&result, &args[1]);
        next = result.arr ? result.arr->length : 0;
    } else {
        RValue_NewOwnedArray(&result);
    }
    m->ForEach([&](const DsMapEntry& e) {
        // What reaches a script never carries a mark.
        RValue v;
        v.kind = KIND_UNDEFINED;
        Ds_ReadOut(&v, Keys ? &e.key : &e.value);
        Array_SetElement(&result, &v, Object_FromInstance(self), next++);
        RValue_Release(&v);
    });
}

void F_Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_Map* m = MapArg(args)) Ds_SetTextTaken(result, m->Write());
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    DsMutexScope lock;
    CDS_Map* m = MapArg(args);
    if (!m) return;
    const char* text = ZZGS(args, 1);
    // A third argument is read, and means nothing.
    if (argc > 2) ZZGI32(args, 2);
    m->Read(text);
}

constexpr BuiltinFunctionEntry kMapBuiltins[] = {
    {"ds_map_create", F_Create, 0},
    {"ds_map_destroy", F_Destroy, 1},
    {"ds_map_clear", F_Clear, 1},
    {"ds_map_copy", F_Copy, 2},
    {"ds_map_size", F_Size, 1},
    {"ds_map_empty", F_Empty, 1},
    {"ds_map_add", F_Add, 3},
    {"ds_map_add_list", F_AddMarked<DS_KIND_LIST, DS_MARK_LIST>, 3},
    {"ds_map_add_map", F_AddMarked<DS_KIND_MAP, DS_MARK_MAP>, 3},
    {"ds_map_set", F_Set, 3},
    {"ds_map_set_pre", F_SetPre, 3},
    {"ds_map_set_post", F_SetPost, 3},
    {"ds_map_replace", F_Replace, 3},
    {"ds_map_replace_list", F_ReplaceList, 3},
    {"ds_map_replace_map", F_ReplaceMap, 3},
    {"ds_map_delete", F_Delete, 2},
    {"ds_map_exists", F_Exists, 2},
    {"ds_map_find_value", F_FindValue, 2},
    {"ds_map_is_map", F_IsMarked<DS_MARK_MAP>, 2},
    {"ds_map_is_list", F_IsMarked<DS_MARK_LIST>, 2},
    {"ds_map_find_first", F_FindFirst, 1},
    {"ds_map_find_last", F_FindLast, 1},
    {"ds_map_find_next", F_FindNext, 2},
    {"ds_map_find_previous", F_FindPrevious, 2},
    {"ds_map_keys_to_array", F_ToArray<true>, -1},
    {"ds_map_values_to_array", F_ToArray<false>, -1},
    {"ds_map_write", F_Write, 1},
    {"ds_map_read", F_Read, 2},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DsMapFunctions_Builtins() { return kMapBuiltins; }

// ---- entries by plain index ------------------------------------------------------------------

namespace {
CDS_Map* MapAt(int32_t index) {
    CDS_Map* m = DsMap_Get(index);
    if (!m) Error_Raise("Data structure with index %d, does not exist", index);
    return m;
}

RValue StringValue(const char* text) {
    RValue v{};
    RValue_NewStringRef(&v, text ? text : "");
    return v;
}

bool AddOwned(int32_t map, const char* key, RValue value) {
    DsMutexScope lock;
    CDS_Map* m = DsMap_Get(map);
    bool added = false;
    if (m && key) {
        RValue k = StringValue(key);
        added = m->Add(&k, &value);
        RValue_Release(&k);
    }
    RValue_Release(&value);
    return added;
}
}  // namespace

bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value) {
    DsMutexScope lock;
    CDS_Map* m = MapAt(map);
    return m && m->Add(key, value);
}

void DsMap_AddStringKeyValue(int32_t map, const char* key, const RValue* value) {
    DsMutexScope lock;
    RValue index = {};
    index.real = map;
    if (!MapArg(&index)) return;
    CDS_Map* m = MapAt(map);
    if (!m) return;
    RValue k = StringValue(key);
    m->Add(&k, value);
    RValue_Release(&k);
}

bool DsMap_AddRealByIndex(int32_t map, const char* key, double value) {
    RValue v{};
    v.real = value;
    return AddOwned(map, key, v);
}

bool DsMap_AddStringByIndex(int32_t map, const char* key, const char* value) {
    return AddOwned(map, key, StringValue(value));
}

bool DsMap_AddInt64ByIndex(int32_t map, const char* key, int64_t value) {
    RValue v{};
    v.i64 = value;
    v.kind = KIND_INT64;
    return AddOwned(map, key, v);
}

void DsMap_AddList(int32_t map, const char* key, int32_t list) {
    DsMutexScope lock;
    RValue args[3] = {};
    args[0].real = map;
    args[1] = StringValue(key);
    args[2].real = list;
    RValue result{};
    F_AddMarked<DS_KIND_LIST, DS_MARK_LIST>(result, nullptr, nullptr, 3, args);
    RValue_Release(&args[1]);
}

void DsMap_ClearByIndex(int32_t map) {
    DsMutexScope lock;
    if (CDS_Map* m = DsMap_Get(map)) m->Clear();
}
