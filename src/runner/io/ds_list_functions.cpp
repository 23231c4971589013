// The ds_list builtins and the list entries of native extensions.
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/io/ds_builtin_args.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_list.h"

namespace {

CDS_List* ListArg(const RValue* args, int32_t index = 0) { return Ds_Arg<CDS_List>(args, index, DS_KIND_LIST); }

void F_Create(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DsMutexScope lock;
    Ds_SetId(result, DS_KIND_LIST, DsList_ReserveId(new CDS_List()));
}

void F_Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Only the range is checked: destroying a free slot again is silent.
    const int32_t id = Ds_ReadId(args, 0, DS_KIND_LIST, false);
    if (id >= 0) DsList_DestroyIndex(id);
}

void F_Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DsMutexScope lock;
    if (CDS_List* l = ListArg(args)) l->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* to = ListArg(args);
    if (!to) return;
    if (CDS_List* from = ListArg(args, 1)) to->CopyFrom(from);
}

void F_Size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) Builtin_SetReal(result, l->Size());
}

void F_Empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) Builtin_SetReal(result, l->Empty() ? 1 : 0);
}

void F_Add(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    for (int i = 1; i < argc; ++i) l->Add(&args[i]);
}

void F_Insert(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    l->Insert(ZZGI32(args, 1), &args[2]);
}

void F_Replace(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    l->Replace(ZZGI32(args, 1), &args[2]);
}

void F_Delete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    l->Delete(ZZGI32(args, 1));
}

void F_FindIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) Builtin_SetReal(result, l->FindIndex(&args[1]));
}

void F_FindValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    if (const RValue* cell = l->At(ZZGI32(args, 1))) Ds_ReadOut(&result, cell);
    else Builtin_SetUndefined(result);
}

template <uint32_t Mark>
void F_IsMarked(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    if (const RValue* cell = l->At(ZZGI32(args, 1))) Builtin_SetBool(result, (cell->kind & Mark) != 0);
    else Builtin_SetUndefined(result);
}

template <uint32_t Mark>
void F_MarkAs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    CDS_List* l = ListArg(args);
    if (!l) return;
    RValue* cell = l->At(ZZGI32(args, 1));
    if (!cell) return;
    Ds_MarkCell(cell, Mark);
    Ds_ReadOut(&result, cell);
}

void F_Sort(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) l->Sort(ZZGB(args, 1));
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) l->Shuffle();
}

void F_Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_List* l = ListArg(args)) Ds_SetTextTaken(result, l->Write());
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    const char* text = ZZGS(args, 1);
    const bool legacy = argc > 2 && ZZGI32(args, 2) > 0;
    l->Read(text, legacy);
}

void F_Set(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = Ds_ReadId(args, 0, DS_KIND_LIST, true);
    if (id < 0) return;
    CDS_List* l = static_cast<CDS_List*>(Ds_Table(DS_KIND_LIST)->slots[id]);
    const int32_t position = ZZGI32(args, 1);
    if (position < 0) {
        Error_Warning("LIST %d index is negative (%d)\n", id, position);
        return;
    }
    l->Set(position, &args[2]);
}

void F_SetPre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    const int32_t position = ZZGI32(args, 1);
    l->Set(position, &args[2]);
    if (position >= 0) Ds_ReadOut(&result, &args[2]);
}

void F_SetPost(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* l = ListArg(args);
    if (!l) return;
    RValue previous;
    previous.kind = KIND_UNDEFINED;
    if (l->Set(ZZGI32(args, 1), &args[2], &previous)) Ds_ReadOut(&result, &previous);
    RValue_Release(&previous);
}

constexpr BuiltinFunctionEntry kListBuiltins[] = {
    {"ds_list_create", F_Create, 0},
    {"ds_list_destroy", F_Destroy, 1},
    {"ds_list_clear", F_Clear, 1},
    {"ds_list_copy", F_Copy, 2},
    {"ds_list_size", F_Size, 1},
    {"ds_list_empty", F_Empty, 1},
    {"ds_list_add", F_Add, -1},
    {"ds_list_insert", F_Insert, 3},
    {"ds_list_replace", F_Replace, 3},
    {"ds_list_delete", F_Delete, 2},
    {"ds_list_find_index", F_FindIndex, 2},
    {"ds_list_find_value", F_FindValue, 2},
    {"ds_list_is_map", F_IsMarked<DS_MARK_MAP>, 2},
    {"ds_list_is_list", F_IsMarked<DS_MARK_LIST>, 2},
    {"ds_list_mark_as_map", F_MarkAs<DS_MARK_MAP>, 2},
    {"ds_list_mark_as_list", F_MarkAs<DS_MARK_LIST>, 2},
    {"ds_list_sort", F_Sort, 2},
    {"ds_list_shuffle", F_Shuffle, 1},
    {"ds_list_write", F_Write, 1},
    {"ds_list_read", F_Read, 2},
    {"ds_list_set", F_Set, 3},
    {"ds_list_set_pre", F_SetPre, 3},
    {"ds_list_set_post", F_SetPost, 3},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DsListFunctions_Builtins() { return kListBuiltins; }

// ---- native extension entries ----------------------------------------------------------------

int32_t DsList_CreateIndex() {
    DsMutexScope lock;
    return DsList_ReserveId(new CDS_List());
}

void DsList_AddInt64(int32_t list, int64_t value) {
    RValue index = {};
    index.real = list;
    if (CDS_List* l = ListArg(&index)) {
        RValue v = {};
        v.i64 = value;
        v.kind = KIND_INT64;
        l->Add(&v);
    }
}

void DsList_AddMap(int32_t list, int32_t map) {
    DsMutexScope lock;
    RValue index = {};
    index.real = list;
    CDS_List* l = ListArg(&index);
    if (!l) return;
    RValue v = {};
    v.real = map;
    l->Add(&v);
    if (l->count > 0) Ds_MarkCell(&l->items[l->count - 1], DS_MARK_MAP);
}

void DsList_ClearByIndex(int32_t list) {
    DsMutexScope lock;
    RValue index = {};
    index.real = list;
    if (CDS_List* l = ListArg(&index)) l->Clear();
}
