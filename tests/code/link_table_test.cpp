// The loader's copy of the program's link table.
#include "runner/code/link_table.h"

#include <gtest/gtest.h>

#include "runner/core/value.h"
#include "support/link_table_builder.h"

namespace {

RValue* Script(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// A second load in one process (a relaunch) binds the program's references
// afresh: whatever ids the first load wrote, the copy puts them back as the
// compiler emits them.
TEST(CodeLinkTable, EveryLoadStartsFromTheEmittedRecords) {
    CodeLinkVarRef global{"score", -1}, local{"hp", -1}, reference{"kvl_Script_s", -1};
    CodeLinkBuiltinRef builtin{"show_debug_message", 0};
    CLinkTableBuilder builder;
    builder.Global(&global).Variable(&local).Builtin(&builtin);
    builder.Code("kvl_GlobalScript_g", reinterpret_cast<void*>(&Script));
    builder.Code("kvl_Script_s", reinterpret_cast<void*>(&Script), &reference);
    CodeLink_SetProgramTable(&builder.Build());

    // What binding a first game left behind.
    global.id = 100004;
    local.id = 100009;
    builtin.index = 17;
    reference.id = 100033;
    CodeLinkTable record;
    ASSERT_TRUE(CodeLinkTable_Init(&record));
    EXPECT_EQ(global.id, -1);
    EXPECT_EQ(local.id, -1);
    EXPECT_EQ(builtin.index, 0);
    EXPECT_EQ(reference.id, 100001);
    EXPECT_EQ(record.codeCount, 2);

    CodeLink_SetProgramTable(nullptr);
    EXPECT_FALSE(CodeLinkTable_Init(&record));
    EXPECT_EQ(record.codeCount, 0);
}

}  // namespace
