// Reference values (kind ref): a 32-bit reference type in the payload's high
// half and a 32-bit index in its low half. The type's top byte is its group:
// 0x01 assets, 0x02 data structures, 0x04 run-time objects, 0x08 handles.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

enum : int32_t {
    REFTYPE_GROUP_ASSET = 0x01,
    REFTYPE_GROUP_DS = 0x02,
    REFTYPE_GROUP_RUNTIME = 0x04,
    REFTYPE_GROUP_HANDLE = 0x08,

    REFTYPE_INSTANCE = 0x4000001,
    REFTYPE_DS_LIST = 0x2000001,
    REFTYPE_DS_MAP = 0x2000002,
    REFTYPE_DS_GRID = 0x2000004,
    REFTYPE_DS_QUEUE = 0x2000008,
    REFTYPE_DS_STACK = 0x2000010,
    REFTYPE_DS_PRIORITY = 0x2000020,
    REFTYPE_OBJECT = 0x1000000,
    REFTYPE_SPRITE = 0x1000001,
    REFTYPE_SOUND = 0x1000002,
    REFTYPE_ROOM = 0x1000003,
    REFTYPE_PATH = 0x1000004,
    REFTYPE_SCRIPT = 0x1000005,
    REFTYPE_FONT = 0x1000006,
    REFTYPE_TIMELINE = 0x1000007,
    REFTYPE_SHADER = 0x1000008,
    REFTYPE_SEQUENCE = 0x1000009,
    REFTYPE_ANIMCURVE = 0x100000A,
    REFTYPE_PARTICLE_SYSTEM_RESOURCE = 0x100000B,
    REFTYPE_TILEMAP = 0x100000C,
    REFTYPE_TILESET = 0x100000D,
    REFTYPE_DBGREF = 0x4000002,
    REFTYPE_PARTICLE_SYSTEM_INSTANCE = 0x4000004,
    REFTYPE_PARTICLE_EMITTER = 0x4000008,
    REFTYPE_PARTICLE_TYPE = 0x4000010,
    REFTYPE_BUFFER = 0x8000001,
    REFTYPE_VERTEX_BUFFER = 0x8000002,
    REFTYPE_VERTEX_FORMAT = 0x8000003,
    REFTYPE_SURFACE = 0x8000004,
    REFTYPE_TIME_SOURCE = 0x8000005,
    REFTYPE_LAYER = 0x8000006,
    REFTYPE_FLEXPANEL = 0x8000007,
};

// The type's name, "unknown" when the table has no such type.
const char* RefType_GetName(int32_t type);
// Exact, case-sensitive match; -1 when absent.
int32_t RefType_FromName(const char* name);

// Whether a reference names something that exists now (handle_parse, the JSON
// reader): assets have a name in their table; data structures, instances,
// buffers, surfaces, time sources and the like answer through the validators
// their owners install; every other type is valid. Until its owner installs
// one, a table-sized type takes only negative indexes, an instance only -4,
// and data structures and time sources none.
bool Ref_IsValid(int32_t type, int32_t index);
using RefIndexValidator = bool (*)(int32_t index);
// Installs (null removes) the validator of a reference type.
void Ref_SetValidator(int32_t type, RefIndexValidator validator);
void Ref_ClearValidators();

inline int32_t RefValue_Type(int64_t payload) { return static_cast<int32_t>(static_cast<uint64_t>(payload) >> 32); }
inline int32_t RefValue_Index(int64_t payload) { return static_cast<int32_t>(static_cast<uint32_t>(payload)); }
inline int64_t RefValue_Make(int32_t type, int32_t index) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(index));
}

// Makes a value that holds nothing counted (a fresh result) a reference.
inline void RValue_InitRef(RValue* v, int32_t type, int32_t index) {
    v->i64 = RefValue_Make(type, index);
    v->flags = 0;
    v->kind = KIND_REF;
}
