// Calls a registered builtin by its index the way running code does: the
// arguments copied into an array and passed as pointers. Up to three arguments.
#pragma once
#include <initializer_list>

#include "runner/code/builtins.h"
#include "runner/core/value.h"

inline RValue Bench_CallBuiltin(int32_t id, std::initializer_list<RValue> args) {
    RValue values[3];
    RValue* pointers[3];
    int n = 0;
    for (const RValue& a : args) {
        RValue_CopyBits(&values[n], &a);  // as running code stores its values
        pointers[n] = &values[n];
        ++n;
    }
    RValue result{};
    result.kind = KIND_UNDEFINED;
    Function_CallByIndex(nullptr, nullptr, result, n, id, pointers);
    return result;
}
