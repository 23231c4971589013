#include "runner/gfx/vertex_format_functions.h"

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/gfx/vertex_format.h"

namespace {

// A fixed element added by one of the add builtins; `name` is the one its
// messages give (the aliases share their spelling's).
void AddFixed(int32_t type, int32_t usage, const char* name) {
    switch (VertexFormat_AddElement(type, usage)) {
        case 1: Error_Raise("%s(): haven't started a new format.", name); break;
        case 2: Error_Raise("%s(): Too many elements", name); break;
        default: break;
    }
}

void F_Begin(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    Builtin_SetReal(result, -1);
    if (argc != 0) {
        Error_Raise("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (!VertexFormat_Begin()) Error_Raise("vertex_format_begin(): Can't start a new format, still creating another one.");
}

void F_AddPosition(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddFixed(kVertexType_Float2, kVertexUsage_Position, "vertex_format_add_position");
}
void F_AddPosition3D(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddFixed(kVertexType_Float3, kVertexUsage_Position, "vertex_format_add_position_3d");
}
void F_AddColour(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddFixed(kVertexType_Colour, kVertexUsage_Colour, "vertex_format_add_colour");
}
void F_AddNormal(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddFixed(kVertexType_Float3, kVertexUsage_Normal, "vertex_format_add_normal");
}
void F_AddTexcoord(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddFixed(kVertexType_Float2, kVertexUsage_TexCoord, "vertex_format_add_textcoord");
}

// Blend weights and indices are stored as texture coordinates. With no format
// being built, or 32 elements in it, the custom element is refused as the
// fixed ones are: an element bit of 0 could never be written by a checked writer.
void F_AddCustom(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t type = ZZGI32(args, 0);
    const int32_t usage = ZZGI32(args, 1);
    if (type < kVertexType_Float1 || type > kVertexType_UByte4) {
        Error_Raise("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < kVertexUsage_Position || usage > kVertexUsage_Sample) {
        Error_Raise("vertex_format_add_custom(): illegal usage");
        return;
    }
    const bool blend = usage == kVertexUsage_BlendWeight || usage == kVertexUsage_BlendIndices;
    AddFixed(type, blend ? int32_t(kVertexUsage_TexCoord) : usage, "vertex_format_add_custom");
}

void F_End(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const int32_t id = VertexFormat_End();
    if (id < 0) {
        Error_Raise("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_VERTEX_FORMAT, id);
}

void F_Delete(RValue&, CInstance*, CInstance*, int, RValue* args) { VertexFormat_Delete(ZZGU32(args, 0)); }

void F_Exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, VertexFormat_Exists(ZZGU32(args, 0)));
}

void F_GetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const auto id = uint32_t(ZZGRefIndex(args, 0, REFTYPE_VERTEX_FORMAT, false));
    const VertexFormat* f = VertexFormat_Get(id);
    if (!f) return;
    ZZObjectBase* info = RValue_NewStruct(&result);
    info->AddIntByName("stride", int32_t(f->stride));
    info->AddIntByName("num_elements", f->ElementCount());
    RValue list;
    RValue_InitUnset(&list);
    ArrayRecord* elements = RValue_NewOwnedArray(&list);
    for (const VertexElement& e : f->elements) {
        RValue entry;
        RValue_InitUnset(&entry);
        ZZObjectBase* s = RValue_NewStruct(&entry);
        s->AddIntByName("usage", e.usage);
        s->AddIntByName("type", e.type);
        s->AddIntByName("size", VertexType_Size(e.type));
        s->AddIntByName("offset", e.offset);
        ArrayRecord_Append(elements, &entry);
        RValue_Release(&entry);
    }
    info->AddRValueByName("elements", &list);
    RValue_Release(&list);
}

}  // namespace

void VertexFormatFunctions_Register() {
    Function_Add("vertex_format_begin", F_Begin, 0, 1);
    Function_Add("vertex_format_add_position", F_AddPosition, 0, 1);
    Function_Add("vertex_format_add_position_3d", F_AddPosition3D, 0, 1);
    Function_Add("vertex_format_add_colour", F_AddColour, 0, 1);
    Function_Add("vertex_format_add_color", F_AddColour, 0, 1);
    Function_Add("vertex_format_add_normal", F_AddNormal, 0, 1);
    Function_Add("vertex_format_add_textcoord", F_AddTexcoord, 0, 1);
    Function_Add("vertex_format_add_texcoord", F_AddTexcoord, 0, 1);
    Function_Add("vertex_format_add_custom", F_AddCustom, 2, 1);
    Function_Add("vertex_format_end", F_End, 0, 1);
    Function_Add("vertex_format_delete", F_Delete, 1, 1);
    Function_Add("vertex_format_exists", F_Exists, 1, 1);
    Function_Add("vertex_format_get_info", F_GetInfo, 1, 1);
}
