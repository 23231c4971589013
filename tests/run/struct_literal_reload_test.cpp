// Struct literals from bytecode across two loads: a literal names its
// constructor by script index, and the runner keeps the global variable id of
// the constructor's name between literals. After the name tables are reset
// and another game loaded, that id may name another global variable, holding
// another function: the literal must still run its own constructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/vm/vm.h"
#include "support/runtime_state.h"
#include "support/script_wad.h"
#include "support/values.h"
#include "support/wad_fixture.h"

namespace {

// f0 and f1 are constructors storing 1 and 2 into self.v; f2 is the literal
// new f0().
const std::vector<std::string> kPrograms = {
    "pushi.e 1\npop.v.i self.v\nexit.i\n",
    "pushi.e 2\npop.v.i self.v\nexit.i\n",
    "push.i 100000\nconv.i.v\ncall @@NewKVLObject@@ 1\nret.v\n",
};

class StructLiteralReload : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        VM_Reset();
    }
    void TearDown() override {
        Error_SetThrowing(false);
        VM_Reset();
        RuntimeState_Reset();
        WadFixture::TearDown();
    }
    bool Build() { return ScriptWad_Load(kPrograms, 0, &image_); }

    // The v of the struct the literal program makes; -1 when it made none.
    static double LiteralV() {
        Error_ClearPending();
        HeldValue result;
        RValue_InitUnset(&result);
        EXPECT_TRUE(Script_Perform(CALLABLE_SCRIPT_BASE + 2, nullptr, nullptr, 0, &result, nullptr));
        Error_ClearPending();
        if (RValue_GetKind(&result) != KIND_OBJECT || !result.obj) return -1;
        const RValue* v = result.obj->FindVarByName("v");
        return v ? RValue_ToReal(v) : -1;
    }

    std::vector<uint8_t> image_;
};

TEST_F(StructLiteralReload, TheLiteralRunsItsOwnConstructorAfterTheNamesAreReset) {
    ASSERT_TRUE(Build());
    // The first literal names f0 as a global variable, the second finds it.
    EXPECT_EQ(LiteralV(), 1);
    EXPECT_EQ(LiteralV(), 1);
    const int32_t first = Variable_FindId("f0");
    ASSERT_GE(first, VARIABLE_USER_BASE);

    TearDown();
    SetUp();
    ASSERT_TRUE(Build());
    ASSERT_EQ(Variable_FindId("f0"), -1);
    // The old id now names another global, which holds a method of f1.
    for (int n = 0; Variable_UserCount() + VARIABLE_USER_BASE <= first; ++n)
        Variable_FindOrAddId(("pad" + std::to_string(n)).c_str());
    const std::string other = Variable_GetName(first);
    ASSERT_NE(other, "f0");
    int32_t method = -1;
    ASSERT_TRUE(Function_Find("method", &method));
    BuiltinFunction f = nullptr;
    Function_GetByIndex(method, nullptr, &f, nullptr);
    RValue args[2];
    RValue_InitUnset(&args[0]);
    args[0].kind = KIND_UNDEFINED;
    RValue_InitReal(&args[1], CALLABLE_SCRIPT_BASE + 1);
    HeldValue decoy;
    RValue_InitUnset(&decoy);
    f(decoy, nullptr, nullptr, 2, args);
    ASSERT_EQ(RValue_GetKind(&decoy), KIND_OBJECT);
    GC_GetGlobalObject()->AddRValueByName(other.c_str(), &decoy);

    EXPECT_EQ(LiteralV(), 1);
    EXPECT_EQ(LiteralV(), 1);
}

}  // namespace
