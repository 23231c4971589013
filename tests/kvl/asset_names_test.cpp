// Script assets named apart from their functions (a library's scripts keep
// the names scripts call them by, the functions their kvl_Script_ names): the
// function's reference still binds to the asset that runs its code, so its
// statics and `new` with it reach that script.
#include <gtest/gtest.h>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/code/scripts.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"

namespace {

CodeLinkVarRef v_made{"made", -1};
CodeLinkVarRef r_Shape{"kvl_Script_Shape", -1}, r_count_calls{"kvl_Script_count_calls", -1};

// function Shape() constructor { made = true; }
KVL_SCRIPT(kvl_Script_Shape) {
    kvl::Constructor<r_Shape> f(self, other, result);
    f.Line(1), f.Self(v_made) = true;
    return f.Return();
}

// function count_calls() { static made = 0; made += 1; return made; }
KVL_SCRIPT(kvl_Script_count_calls) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r_count_calls>([](ZZObjectBase* s) { kvl::Field(s, v_made) = 0; });
    f.Line(1), kvl::Field(statics, v_made) += 1;
    return f.Line(2), f.Return(kvl::Field(statics, v_made));
}

class ScriptAssetNames : public WadFixture {};

TEST_F(ScriptAssetNames, AReferenceBindsToTheAssetThatRunsItsCode) {
    RuntimeState_Reset();
    CLinkTableBuilder builder;
    builder.Variable(&v_made);
    const int32_t shape = builder.Code("kvl_Script_Shape", kvl_Script_Shape, &r_Shape);
    const int32_t counter = builder.Code("kvl_Script_count_calls", kvl_Script_count_calls, &r_count_calls);
    builder.Install();
    CWadWriter w;
    w.AddHeader({});
    // The assets in another order than the entries, under their own names.
    w.AddScripts({{false, "count_calls", uint32_t(counter), false}, {false, "Shape", uint32_t(shape), true}});
    const std::vector<uint8_t> image = w.Build().bytes;
    Wad_SetLoadSteps({.registerBuiltins = true});
    ASSERT_TRUE(Load(image)) << Wad_LastError();
    ZZObjectBase* global = RuntimeState_MakeGlobals();
    Error_SetThrowing(true);

    EXPECT_EQ(r_count_calls.id, 100000 + Script_FindIndexByName("count_calls"));
    EXPECT_EQ(r_Shape.id, 100000 + Script_FindIndexByName("Shape"));
    kvl::Value first, second;
    kvl_Script_count_calls(global, global, kvl::raw::Slot(first), 0, nullptr);
    kvl_Script_count_calls(global, global, kvl::raw::Slot(second), 0, nullptr);
    EXPECT_EQ(second.AsReal(), 2);
    // Before, the reference kept 100000 + its entry's index, which named the
    // first asset here: a call kept its statics in another script's.
    const CScript* asset = Script_GetByIndex(r_Shape.id - 100000);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(uint32_t(asset->codeIndex) & 0x80000000u);  // the constructor
    RuntimeState_Reset();
}

// A data file without the script a compiled function keeps its statics in
// (the game's code linked against a data file of another game): each call
// raises an error naming the function, and the statics are never read
// through nothing.
TEST_F(ScriptAssetNames, AFunctionWhoseScriptTheDataFileLacksRaisesAtEachCall) {
    RuntimeState_Reset();
    CLinkTableBuilder builder;
    builder.Variable(&v_made);
    const int32_t shape = builder.Code("kvl_Script_Shape", kvl_Script_Shape, &r_Shape);
    builder.Code("kvl_Script_count_calls", kvl_Script_count_calls, &r_count_calls);
    builder.Install();
    CWadWriter w;
    w.AddHeader({});
    w.AddScripts({{false, "Shape", uint32_t(shape), true}});
    const std::vector<uint8_t> image = w.Build().bytes;
    Wad_SetLoadSteps({.registerBuiltins = true});
    ASSERT_TRUE(Load(image)) << Wad_LastError();
    ZZObjectBase* global = RuntimeState_MakeGlobals();
    Error_SetThrowing(true);
    for (int call = 0; call < 2; ++call) {
        kvl::Value result;
        try {
            kvl_Script_count_calls(global, global, kvl::raw::Slot(result), 0, nullptr);
            ADD_FAILURE() << "call " << call << " returned";
        } catch (const ZZKVLException& e) {
            const RValue* message = e.value.obj->FindSlot(Variable_FindId("message"));
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(RValue_StringText(message), "kvl_Script_count_calls: the data file has no script for this function");
        }
    }
    RuntimeState_Reset();
}

}  // namespace
