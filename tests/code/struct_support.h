// Fixture of the struct runtime and method tests: a fresh collector, name
// table, global objects, builtin table and struct runtime per test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/vm/vm.h"
#include "support/object_support.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

class StructRuntimeTest : public CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        MakeGlobals();
        StructRuntime_Init();
        Function_FreeTable();
        RuntimeState_RegisterBuiltins();
        Error_ClearPending();
        g_PendingNewCounter = 0;
    }
    void TearDown() override {
        StructRuntime_Shutdown();
        Function_FreeTable();
        Error_ClearPending();
        CollectorTest::TearDown();
    }

    static ZZObjectBase* Struct() {
        ZZObjectBase* s;
        JS_NewStruct(&s);
        return s;
    }
    static RValue Unset() {
        RValue v;
        RValue_InitUnset(&v);
        return v;
    }
    // Calls a registered builtin by name; result owned by the caller.
    static RValue Call(const char* name, int argc, RValue* args, ZZObjectBase* self = nullptr) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result;
        result.i64 = 0;
        result.flags = 0;
        result.kind = KIND_UNDEFINED;
        BuiltinFunction f = nullptr;
        Function_GetByIndex(id, nullptr, &f, nullptr);
        auto* s = reinterpret_cast<CInstance*>(self);
        f(result, s, s, argc, args);
        return result;
    }
    static std::string Text(RValue v) {
        RValue s = Unset();
        s.kind = KIND_UNDEFINED;
        JS_ToString(&s, &v);
        std::string out = RValue_GetKind(&s) == KIND_STRING ? RValue_StringText(&s) : "<none>";
        RValue_Release(&s);
        return out;
    }
};
