// Reading and writing through accessor objects, and the text of a function
// value. The makers of accessors, function objects and the plain struct
// prototype are in struct_objects.cpp.
#include "runner/core/value_objects.h"

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"

namespace {

// Variable id of an accessor's pointer; present is false when the variable
// does not exist (an accessor never made complete).
void* AccessorPart(ZZObjectBase* accessor, int32_t id, bool* present) {
    RValue* cell = accessor->GetVarRef(id);
    *present = cell && RValue_GetKind(cell) != KIND_UNSET;
    return *present && RValue_GetKind(cell) == KIND_PTR ? cell->ptr : nullptr;
}

// The object a getter or setter runs on: the accessor's store, else the
// current self; null (with the error raised) when there is neither.
ZZObjectBase* BoundSelf(void* store, ZZObjectBase* self) {
    ZZObjectBase* target = store ? static_cast<ZZObjectBase*>(store) : self;
    if (!target) Error_Raise("Dynamically bound property called with NULL self");
    return target;
}

ZZObjectBase* CollectedObject(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_ARRAY: return v->arr ? v->arr->holder : nullptr;
    case KIND_OBJECT:
    case KIND_ACCESSOR: return v->obj;
    default: return nullptr;
    }
}

}  // namespace

void RValue_LoadOrGet(RValue* result, const RValue* value, ZZObjectBase* self, int32_t index) {
    if (!RValue_IsAccessorObject(value)) {
        RValue_Assign(result, value);
        return;
    }
    bool hasStore, hasGetter;
    void* store = AccessorPart(value->obj, 0, &hasStore);
    void* getter = AccessorPart(value->obj, 1, &hasGetter);
    if (!getter) {
        Error_Raise("Unable to get property");
        return;
    }
    ZZObjectBase* target = BoundSelf(store, self);
    if (!target || target->objectKind == kObjectKindSharedPrototype) return;
    RValue argument;
    argument.i64 = index;
    argument.flags = 0;
    argument.kind = KIND_INT64;
    RValue* args[1] = {&argument};
    reinterpret_cast<KVLScriptFunction>(getter)(target, target, result, 1, args);
    if (ZZObjectBase* got = CollectedObject(result)) GC_WriteBarrier(GCContextStack_Top(), got);
}

void RValue_StoreOrSet(RValue* cell, const RValue* source, ZZObjectBase* self, int32_t index) {
    if (RValue_IsAccessorObject(cell)) {
        bool hasStore, hasSetter;
        void* store = AccessorPart(cell->obj, 0, &hasStore);
        void* setter = AccessorPart(cell->obj, 2, &hasSetter);
        if (!hasStore || !hasSetter) return;
        if (!setter) {
            Error_Raise("Unable to set property");
            return;
        }
        ZZObjectBase* target = BoundSelf(store, self);
        if (!target) return;
        RValue result;
        result.i64 = 0;
        result.flags = 0;
        result.kind = KIND_UNDEFINED;
        RValue argument;
        argument.i64 = index;
        argument.flags = 0;
        argument.kind = KIND_INT64;
        RValue* args[2] = {const_cast<RValue*>(source), &argument};
        reinterpret_cast<KVLScriptFunction>(setter)(target, target, &result, 1, args);
        RValue_Release(&result);
        return;
    }
    if (cell != source) RValue_Assign(cell, source);
}

void Function_ToText(RValue* result, const char* name) {
    StringBuilder text;
    auto append = [&text](const char* s) {
        const uint32_t n = uint32_t(std::strlen(s));
        char* at = ByteBuffer_Reserve(&text, n);
        if (!at) return;
        std::memcpy(at, s, n + 1);
        text.length += n;
    };
    append("function");
    if (name) {
        append(" ");
        append(name);
    }
    RValue_SetStringCopy(result, text.data);
}
