// Helpers of the value tests: concrete object classes and an array maker
// (the plain value makers are in support/values.h).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/world/instance.h"
#include "support/value_text.h"
#include "support/values.h"

// A struct-like object with one variable cell; counts its destructions.
class TestObject : public ZZObjectBase {
public:
    explicit TestObject(int32_t kind = OBJECT_KIND_STRUCT, int32_t gen = 0) : ZZObjectBase(0, KIND_UNSET) {
        objectKind = kind;
        generation = gen;
        cell.kind = KIND_UNDEFINED;
    }
    ~TestObject() override { ++destroyed; }
    RValue* GetVarRef(int32_t) override { return &cell; }
    RValue* GetVarRefForWrite(int32_t) override { return &cell; }
    RValue cell{};
    static inline int destroyed = 0;
};

class TestInstance : public CInstance {
public:
    explicit TestInstance(int32_t id) : CInstance(id) {}
    RValue* GetVarRef(int32_t) override { return nullptr; }
    RValue* GetVarRefForWrite(int32_t) override { return nullptr; }
};

// An array value that takes over the references of the given values (the
// caller frees the record).
inline RValue ArrayOf(std::initializer_list<RValue> items) {
    RValue v{};
    v.arr = Array_New();
    v.kind = KIND_ARRAY;
    const int32_t n = int32_t(items.size());
    v.arr->elements = n ? static_cast<RValue*>(KV_ALLOC(uint64_t(n) * sizeof(RValue), true)) : nullptr;
    v.arr->length = v.arr->capacity = n;
    int32_t i = 0;
    for (const RValue& item : items) v.arr->elements[i++] = item;
    return v;
}

// Clears the last error so a test can see what its own calls raise.
inline void ClearError() { Error_ClearPending(); }
