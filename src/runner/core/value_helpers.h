// Small value routines that compiled KVL code calls or inlines: constructing
// values of each kind, typed assignment, conversion entry points, the current
// array owner, the padded argument vector and a few memory helpers.
//
// Construction: the target holds nothing on entry and nothing is released.
// Typed assignment: the old content is released first when it is counted; the
// flags word is left as it was.
#pragma once
#include <cstdint>

#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"

// ---- construction ----------------------------------------------------------------

inline void RValue_InitReal(RValue* v, double x) {
    v->real = x;
    v->kind = KIND_REAL;
}
inline void RValue_InitRealFromInt(RValue* v, int32_t n) { RValue_InitReal(v, n); }
inline void RValue_InitBool(RValue* v, bool b) {
    v->real = b ? 1.0 : 0.0;
    v->kind = KIND_BOOL;
}
// Only the low 32 bits of the payload are written.
inline void RValue_InitInt32(RValue* v, int32_t n) {
    v->i32 = n;
    v->kind = KIND_INT32;
}
inline void RValue_InitInt64(RValue* v, int64_t n) {
    v->i64 = n;
    v->kind = KIND_INT64;
}
// Without the write barrier.
inline void RValue_InitObject(RValue* v, ZZObjectBase* obj) {
    v->obj = obj;
    v->kind = KIND_OBJECT;
}
// A reference from a packed asset id: group in the top byte, index below.
void RValue_InitRefFromAssetId(RValue* v, uint32_t id);

// ---- typed assignment ------------------------------------------------------------

inline void RValue_AssignReal(RValue* v, double x) {
    RValue_Release(v);
    v->real = x;
    v->kind = KIND_REAL;
}
inline void RValue_AssignRealFromInt(RValue* v, int32_t n) { RValue_AssignReal(v, n); }
inline void RValue_AssignRealFromInt2(RValue* v, int32_t n) { RValue_AssignReal(v, n); }
inline void RValue_AssignRealFromFloat(RValue* v, float f) { RValue_AssignReal(v, f); }
inline void RValue_AssignInt64(RValue* v, int64_t n) {
    RValue_Release(v);
    v->i64 = n;
    v->kind = KIND_INT64;
}
inline void RValue_AssignBool(RValue* v, bool b) {
    RValue_Release(v);
    v->real = b ? 1.0 : 0.0;
    v->kind = KIND_BOOL;
}
inline void RValue_AssignObject(RValue* v, ZZObjectBase* obj) {
    RValue_Release(v);
    v->obj = obj;
    v->kind = KIND_OBJECT;
    GC_WriteBarrier(GCContextStack_Top(), obj);
}

// Second entries of the general operations.
inline RValue* RValue_CopyTo(RValue* target, const RValue* source) {
    RValue_Copy(target, source);
    return target;
}
inline void RValue_ReleaseAlt(RValue* v) { RValue_Release(v); }
inline RValue* RValue_AssignConst(RValue* target, const RValue* source) { return RValue_Assign(target, source); }

// ---- conversions and lookups -----------------------------------------------------

inline double RValue_AsReal(const RValue* v) { return RValue_GetKind(v) == KIND_REAL ? v->real : RValue_ToReal(v); }
inline int32_t RValue_ToInt32Thunk(const RValue* v) { return RValue_ToInt32(v); }
inline int64_t RValue_ToInt64Thunk(const RValue* v) { return RValue_ToInt64(v); }
inline int64_t RValue_ToInt64Thunk2(const RValue* v) { return RValue_ToInt64(v); }
inline bool RValue_ToBoolThunk(const RValue* v) { return RValue_ToBool(v); }
inline bool RValue_ToBoolThunk2(const RValue* v) { return RValue_ToBool(v); }
// The struct or instance a value names, or null; a struct value (the whole
// kind word) without a call.
ZZObjectBase* RValue_ToObjectSlow(const RValue* v);
inline ZZObjectBase* RValue_ToObject(const RValue* v) {
    return v->kind == KIND_OBJECT ? v->obj : RValue_ToObjectSlow(v);
}

// ---- prologue and epilogue pieces ------------------------------------------------

inline void ArrayOwner_Get(ZZObjectBase** slot) { *slot = g_CurrentArrayOwner; }
inline void ArrayOwner_Restore(ZZObjectBase* const* slot) { g_CurrentArrayOwner = *slot; }

// Arguments of a function with named parameters: count value pointers, then
// count values, in one block; parameters the caller did not pass read as
// undefined. Lives exactly as long as the call.
struct ScriptArgs {
    int32_t count;
    void* block;
    RValue** args() const { return static_cast<RValue**>(block); }
};
void ScriptArgs_Build(ScriptArgs* vec, int32_t argc, int32_t declared, RValue* const* args);
void ScriptArgs_Free(ScriptArgs* vec);

// ---- memory helpers --------------------------------------------------------------

// Frees the block in a record's first word and clears its first two words.
void OwnedBlock_Free(void* record);
// Frees the block in a record's third word and clears that word.
void OwnedBuffer_Free(void* record);
