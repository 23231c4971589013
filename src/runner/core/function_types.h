// The signatures of compiled functions, as values, objects and code entries
// hold them.
#pragma once
#include <cstdint>

#include "runner/base/memory.h"
#include "runner/core/value.h"

class ZZObjectBase;

// Object events and room creation code take self and other; scripts,
// functions, methods and constructors also take the result and their
// arguments as pointers, which they never release.
using KVLEventFunction = void (*)(ZZObjectBase* self, ZZObjectBase* other);
using KVLScriptFunction = RValue* (*)(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc,
                                      RValue** args);

// Pointers to `argc` argument values lying in a row, as a KVLScriptFunction
// takes them: a handful on the native stack, more in a block of their own
// (never a stack allocation sized by the caller's count).
class ArgumentPointers {
public:
    ArgumentPointers(RValue* values, int32_t argc)
        : pointers_(argc <= kInline ? inline_
                                    : static_cast<RValue**>(KV_ALLOC(sizeof(RValue*) * uint64_t(argc), false))) {
        for (int32_t i = 0; i < argc; ++i) pointers_[i] = values + i;
    }
    ~ArgumentPointers() {
        if (pointers_ != inline_) KV_FREE(pointers_);
    }
    ArgumentPointers(const ArgumentPointers&) = delete;
    ArgumentPointers& operator=(const ArgumentPointers&) = delete;
    RValue** get() const { return pointers_; }

private:
    static constexpr int32_t kInline = 16;
    RValue* inline_[kInline];
    RValue** pointers_;
};
