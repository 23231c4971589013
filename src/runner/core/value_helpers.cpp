#include "runner/core/value_helpers.h"

#include <algorithm>
#include <cstring>

#include "runner/base/memory.h"
#include "runner/core/reftype.h"

void RValue_InitRefFromAssetId(RValue* v, uint32_t id) {
    const uint32_t group = id >> 24;
    const int32_t index = static_cast<int32_t>(id & 0xFFFFFF);
    int32_t type;
    if (group == 14) type = REFTYPE_INSTANCE;
    else if (group == 15) type = REFTYPE_PARTICLE_SYSTEM_INSTANCE;
    else type = REFTYPE_OBJECT + static_cast<int32_t>(group);
    v->i64 = RefValue_Make(type, index);
    v->kind = KIND_REF;
}

ZZObjectBase* RValue_ToObjectSlow(const RValue* v) {
    switch (v->kind) {  // the whole kind word
    case KIND_OBJECT:
        return v->obj;
    case KIND_REF: {
        const int32_t type = RefValue_Type(v->i64);
        if (type != REFTYPE_OBJECT && type != REFTYPE_INSTANCE) return nullptr;
        return Instance_FindNamed(RValue_ToInt64(v));
    }
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return Instance_FindNamed(RValue_ToInt64(v));
    default:
        return nullptr;
    }
}

void ScriptArgs_Build(ScriptArgs* vec, int32_t argc, int32_t declared, RValue* const* args) {
    if (argc < 0) argc = 0;
    const int32_t count = std::max(argc, declared);
    vec->count = count;
    vec->block = nullptr;
    if (count <= 0) {
        vec->count = 0;
        return;
    }
    vec->block = CodeMain_Alloc(uint64_t(count) * (sizeof(RValue*) + sizeof(RValue)));
    RValue** ptrs = vec->args();
    RValue* values = reinterpret_cast<RValue*>(ptrs + count);
    for (int32_t i = 0; i < count; ++i) {
        RValue* v = &values[i];
        if (i < argc) {
            RValue_Copy(v, args[i]);
        } else {
            v->i64 = 0;
            v->flags = 0;
            v->kind = KIND_UNDEFINED;
        }
        ptrs[i] = v;
    }
}

void ScriptArgs_Free(ScriptArgs* vec) {
    if (!vec->block) return;
    RValue* values = reinterpret_cast<RValue*>(vec->args() + vec->count);
    for (int32_t i = 0; i < vec->count; ++i) {
        RValue_Release(&values[i]);
        values[i].i64 = 0;
        values[i].flags = 0;
        values[i].kind = KIND_UNDEFINED;
    }
    KV_FREE(vec->block);
    vec->block = nullptr;
    vec->count = 0;
}

void OwnedBlock_Free(void* record) {
    void** words = static_cast<void**>(record);
    if (words[0]) KV_FREE(words[0]);
    words[0] = nullptr;
    words[1] = nullptr;
}

void OwnedBuffer_Free(void* record) {
    void** words = static_cast<void**>(record);
    if (words[2]) KV_FREE(words[2]);
    words[2] = nullptr;
}
