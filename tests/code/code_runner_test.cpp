#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/data/command_line.h"

namespace {

struct Call {
    std::string function;
    ZZObjectBase* self;
    ZZObjectBase* other;
    int32_t argc;
};
std::vector<Call> g_calls;

RValue* Script(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue**) {
    g_calls.push_back({"script", self, other, argc});
    RValue_Release(result);
    result->real = 42;
    result->kind = KIND_REAL;
    return result;
}

void Event(ZZObjectBase* self, ZZObjectBase* other) { g_calls.push_back({"event", self, other, -1}); }

class Plain : public ZZObjectBase {
public:
    Plain() : ZZObjectBase(0, KIND_UNSET) {}
    RValue* GetVarRef(int32_t) override { return nullptr; }
    RValue* GetVarRefForWrite(int32_t) override { return nullptr; }
};

// A link table of four compiled entries, as the data-file loader would keep it.
class CodeRunner : public ::testing::Test {
protected:
    void SetUp() override {
        entries_ = {
            {"kvl_Script_add", reinterpret_cast<void*>(&Script), nullptr},
            {"kvl_Object_obj_player_Create_0", reinterpret_cast<void*>(&Event), nullptr},
            {"kvl_GlobalScript_init", reinterpret_cast<void*>(&Script), nullptr},
            {"kvl_RoomCC_room0_0_Create", nullptr, nullptr},  // nothing bound
        };
        table_ = {};
        table_.codeCount = int32_t(entries_.size());
        table_.codeEntries = entries_.data();
        g_CodeLinkTable = &table_;
        g_RunSettings.codeRunnerOn = true;
        g_calls.clear();
    }
    void TearDown() override {
        CCode_FreeTable();
        g_CodeLinkTable = nullptr;
        g_RunSettings.codeRunnerOn = true;
        Error_ClearPending();
    }
    std::vector<CodeLinkEntry> entries_;
    CodeLinkTable table_;
};

TEST_F(CodeRunner, TableHandsOutPositions) {
    const int32_t listed = CodeList_Count();
    EXPECT_EQ(CCode_Register(0, 0), 0);
    EXPECT_EQ(CCode_Register(-1, 0), 1);
    for (int32_t i = 2; i < 40; ++i) EXPECT_EQ(CCode_Register(i % 4, 1), i);  // grows past the data file's count
    EXPECT_EQ(CCode_TableCount(), 40);
    EXPECT_EQ(CodeList_Count(), listed + 39);
    EXPECT_EQ(CCode_GetByIndex(1), nullptr);
    EXPECT_EQ(CCode_GetByIndex(-1), nullptr);
    EXPECT_EQ(CCode_GetByIndex(40), nullptr);
    ASSERT_NE(CCode_GetByIndex(39), nullptr);
    EXPECT_EQ(CCode_GetByIndex(39), CodeList_Head());  // newest first
    EXPECT_EQ(CCode_GetByIndex(39)->index, 39 % 4);
    EXPECT_EQ(CCode_GetByIndex(39)->kind, 2);
    CCode_FreeTable();
    EXPECT_EQ(CodeList_Count(), listed);
    EXPECT_EQ(CCode_GetByIndex(0), nullptr);
}

TEST_F(CodeRunner, EntriesTakeTheirNameAndFormFromTheLinkTable) {
    struct Case {
        uint32_t index;
        const char* name;
        uint32_t start;
    };
    const Case cases[] = {
        {0, "kvl_Script_add", 1},
        {1, "kvl_Object_obj_player_Create_0", 0},
        {2, "kvl_GlobalScript_init", 1},
        {0x80000000u | 3, "kvl_RoomCC_room0_0_Create", 0},
        {7, nullptr, 0},  // beyond the table
    };
    for (const Case& c : cases) {
        CCode code(c.index, 0);
        EXPECT_EQ(code.index, int32_t(c.index & 0x7FFFFFFF));
        if (c.name) {
            EXPECT_STREQ(code.name, c.name);
        } else {
            EXPECT_EQ(code.name, nullptr);
        }
        EXPECT_EQ(code.start, c.start) << code.index;
        EXPECT_EQ(code.kind, 1);
        EXPECT_EQ(RValue_GetKind(&code.value), KIND_UNSET);
        EXPECT_STREQ(code.source, "");
    }
}

TEST_F(CodeRunner, ExecuteRunsTheBoundForm) {
    Plain self, other;
    struct Case {
        int32_t codeIndex;
        const char* call;  // null: nothing runs
        double result;     // what the result holds afterwards
    };
    const Case cases[] = {
        {0, "script", 42}, {1, "event", -1}, {2, "script", 42}, {3, nullptr, -1}, {9, nullptr, -1},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        CCode code(uint32_t(c.codeIndex), 0);
        RValue result{};
        result.real = -1;
        result.kind = KIND_REAL;
        Error_Raise("left over");
        EXPECT_TRUE(Code_Execute(&self, &other, &code, &result, 0));
        EXPECT_FALSE(Error_Pending());
        EXPECT_EQ(result.real, c.result) << c.codeIndex;
        if (!c.call) {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].function, c.call);
        EXPECT_EQ(g_calls[0].self, &self);
        EXPECT_EQ(g_calls[0].other, &other);
        if (g_calls[0].function == "script") {
            EXPECT_EQ(g_calls[0].argc, 0);
        }
    }

    // A script run without a result still has one to write into.
    CCode script(0, 0);
    g_calls.clear();
    EXPECT_TRUE(Code_ExecuteChecked(&self, &other, &script, nullptr, 0));
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(CodeRunner, ConstantsAndOldExec) {
    CCode constant(0, 0);
    constant.kind = 3;
    RValue_NewStringRef(&constant.value, "constant");
    RValue result{};
    result.kind = KIND_UNDEFINED;
    EXPECT_TRUE(Code_ExecuteWithResult(nullptr, nullptr, &constant, &result, 0));
    EXPECT_EQ(std::string(RValue_StringText(&result)), "constant");
    EXPECT_EQ(RefString_GetRefCount(result.str), 2);
    EXPECT_TRUE(g_calls.empty());

    // "-oldexec": nothing runs, the result is left as it was, the error stays.
    g_RunSettings.codeRunnerOn = false;
    CCode script(0, 0);
    RValue untouched{};
    untouched.real = 5;
    untouched.kind = KIND_REAL;
    Error_Raise("kept");
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &script, &untouched, 0));
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &untouched, 0));
    EXPECT_EQ(untouched.real, 5.0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(Error_Pending());
    RValue_Release(&result);
}

}  // namespace
