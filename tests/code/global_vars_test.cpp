#include "runner/code/global_vars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/data/wad.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

void ShowDebugMessage(RValue& result, CInstance*, CInstance*, int, RValue*) { result.kind = KIND_UNDEFINED; }

// Takes over the value read (and its reference).
std::string Text(RValue v) {
    std::string text = StringText(&v);
    RValue_Release(&v);
    return text;
}

int32_t WordAt(const IBuffer& b, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, b.data + offset, 4);
    return v;
}
void PutWord(IBuffer& b, uint32_t offset, int32_t v) { std::memcpy(b.data + offset, &v, 4); }

class GlobalVars : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Variable_InitTables(8, 8, 0);
        Function_Add("show_debug_message", ShowDebugMessage, -1, 0);
        global_ = RuntimeState_MakeGlobals();
        global_->varCountHint = 8;
        g_Wad.variGlobalCount = 3;
        Variable_Global_Init();
        name_ = Variable_FindOrAddId("name");
        list_ = Variable_FindOrAddId("list");
        other_ = Variable_FindOrAddId("other");
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        g_Wad.variGlobalCount = 0;
        Variable_Global_Free();
        RuntimeState_Reset();
        Error_ClearPending();
    }

    RValue Get(int32_t id, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        RValue v;
        RValue_InitUnset(&v);
        Variable_GetGlobal(id, index, &v, false, false);
        return v;
    }
    void SetString(int32_t id, const char* text) {
        RValue s;
        RValue_NewStringRef(&s, text);
        Variable_SetGlobal(id, ARRAY_WHOLE_VALUE_INDEX, &s);
        RValue_Release(&s);
    }

    // A section holding "name" = "ada", "list" = [1.5, 2.5] and flag byte 5 set.
    void WriteSection(IBuffer& buffer) {
        SetString(name_, "ada");
        const RValue a = Real(1.5), b = Real(2.5);
        Variable_SetGlobal(list_, 0, &a);
        Variable_SetGlobal(list_, 1, &b);
        g_UserVariableFlags.items[5] = 1;
        ASSERT_TRUE(Variable_WriteTables(&buffer));
        g_UserVariableFlags.items[5] = 0;
        SetString(name_, "changed");
        const RValue zero = Real(0);
        Variable_SetGlobal(list_, ARRAY_WHOLE_VALUE_INDEX, &zero);
        buffer.Seek(0, 0);
    }

    ZZObjectBase* global_ = nullptr;
    int32_t name_ = -1, list_ = -1, other_ = -1;
};

TEST_F(GlobalVars, FlagsStartClearEverywhere) {
    for (int32_t id : {0, -1, VARIABLE_USER_BASE, VARIABLE_USER_BASE + 9999, VARIABLE_USER_BASE + 10000, INT32_MAX})
        EXPECT_EQ(Variable_GetUserFlags(id), 0) << id;
    EXPECT_EQ(g_UserVariableFlags.length, GLOBAL_FLAGS_INITIAL_LENGTH);
}

TEST_F(GlobalVars, UnsetGlobalsNamedAfterABuiltinReadAsItsMethod) {
    const int32_t sdm = Variable_FindOrAddId("show_debug_message");
    RValue v;
    RValue_InitUnset(&v);
    EXPECT_TRUE(Variable_GetGlobal(sdm, ARRAY_WHOLE_VALUE_INDEX, &v, false, false));
    ASSERT_EQ(RValue_GetKind(&v), uint32_t(KIND_OBJECT));
    ASSERT_EQ(v.obj->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(static_cast<CScriptRef*>(v.obj)->builtin, ShowDebugMessage);

    EXPECT_EQ(RValue_GetKind(&(v = Get(other_))), uint32_t(KIND_UNSET));
    EXPECT_NE(global_->FindSlot(other_), nullptr) << "the read made the global";

    global_->varCountHint = 0;
    SetString(name_, "ignored");
    EXPECT_FALSE(Variable_GetGlobal(name_, ARRAY_WHOLE_VALUE_INDEX, &v, false, false));
    EXPECT_EQ(global_->FindSlot(name_), nullptr);
}

TEST_F(GlobalVars, StoresKeepAttributeFlagsAndByReferenceMakesAnArray) {
    SetString(name_, "a");
    EXPECT_EQ(global_->FindSlot(name_)->flags, VARIABLE_FLAGS_DEFAULT);
    global_->FindSlot(name_)->flags = 5;
    SetString(name_, "b");
    EXPECT_EQ(global_->FindSlot(name_)->flags, 5u);
    EXPECT_EQ(Text(Get(name_)), "b");

    RValue ref;
    RValue_InitUnset(&ref);
    Variable_GetGlobal(other_, 2, &ref, true, true);
    EXPECT_EQ(RValue_ArrayLength(global_->FindSlot(other_)), 3);
}

TEST_F(GlobalVars, SectionRoundTrip) {
    IBuffer buffer(64, BUFFER_GROW, 1);
    WriteSection(buffer);
    EXPECT_EQ(WordAt(buffer, 0), 3);
    EXPECT_EQ(WordAt(buffer, 4), GLOBAL_FLAGS_INITIAL_LENGTH);
    for (int32_t i = 0; i < GLOBAL_FLAGS_INITIAL_LENGTH; ++i) ASSERT_EQ(WordAt(buffer, 8 + 4 * i), i == 5) << i;

    ASSERT_TRUE(Variable_ReadTables(&buffer, false));
    EXPECT_EQ(Text(Get(name_)), "ada");
    EXPECT_EQ(RValue_ArrayLength(global_->FindSlot(list_)), 2);
    EXPECT_EQ(Get(list_, 0).real, 1.5);
    EXPECT_EQ(Get(list_, 1).real, 2.5);
    EXPECT_EQ(Variable_GetUserFlags(VARIABLE_USER_BASE + 5), 1);
    // The global object container was saved as its kind alone and is still there.
    const RValue* container = global_->FindSlot(Variable_FindId("@@ObjectContainer@@"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->obj, reinterpret_cast<ZZObjectBase*>(GC_GetObjectContainer()));
}

TEST_F(GlobalVars, StructGlobalsAreSavedAsTheirKindAndKeptOnLoad) {
    RValue s;
    ZZObjectBase* made = RValue_NewStruct(&s);
    Variable_SetGlobal(other_, ARRAY_WHOLE_VALUE_INDEX, &s);
    IBuffer buffer(64, BUFFER_GROW, 1);
    WriteSection(buffer);
    for (bool allowStructs : {false, true}) {
        buffer.Seek(0, 0);
        ASSERT_TRUE(Variable_ReadTables(&buffer, allowStructs));
        EXPECT_EQ(global_->FindSlot(other_)->obj, made);
    }
}

TEST_F(GlobalVars, DamagedOrForeignSectionsChangeNothing) {
    IBuffer good(64, BUFFER_GROW, 1);
    WriteSection(good);
    const uint32_t flagsEnd = 8 + 4 * GLOBAL_FLAGS_INITIAL_LENGTH;
    const uint32_t firstId = flagsEnd + 4;
    struct Case {
        const char* name;
        uint32_t offset;   // word patched (unless truncating)
        int32_t value;
        uint32_t keep;     // bytes kept; 0 keeps all
    };
    const Case cases[] = {
        {"format number", 0, 4, 0},
        {"negative flag count", 4, -1, 0},
        {"flag count beyond the buffer", 4, GLOBAL_FLAGS_INITIAL_LENGTH + 1, 0},
        {"huge flag count", 4, 0x7FFFFFFF, 0},
        {"negative global count", flagsEnd, -1, 0},
        {"huge global count", flagsEnd, 0x10000000, 0},
        {"builtin id", firstId, 3, 0},
        {"id below the user ids", firstId, -5, 0},
        {"id beyond the user ids", firstId, VARIABLE_USER_BASE + 4096, 0},
        {"unknown value kind", firstId + 4, 77, 0},
        {"truncated in the flags", 0, 0, 100},
        {"truncated in the records", 0, 0, flagsEnd + 10},
        {"truncated before the end", 0, 0, good.usedSize - 3},
    };
    Error_SetThrowing(true);
    for (const Case& c : cases) {
        IBuffer bad(good.usedSize, BUFFER_FIXED, 1);
        std::memcpy(bad.data, good.data, good.usedSize);
        if (c.keep) bad.Resize(c.keep);
        else PutWord(bad, c.offset, c.value);
        bad.position = 0;
        EXPECT_THROW(Variable_ReadTables(&bad, false), ZZKVLException) << c.name;
        EXPECT_EQ(bad.position, 0u) << c.name;
        EXPECT_EQ(Variable_GetUserFlags(VARIABLE_USER_BASE + 5), 0) << c.name;
        EXPECT_EQ(g_UserVariableFlags.length, GLOBAL_FLAGS_INITIAL_LENGTH) << c.name;
        EXPECT_EQ(Text(Get(name_)), "changed") << c.name;
    }
}

TEST_F(GlobalVars, AnotherNumberOfGlobalsIsRefusedUnlessTheErrorReturns) {
    IBuffer buffer(64, BUFFER_GROW, 1);
    WriteSection(buffer);
    SetString(other_, "one more global than was saved");

    Error_SetThrowing(true);
    EXPECT_THROW(Variable_ReadTables(&buffer, false), ZZKVLException);
    EXPECT_EQ(Text(Get(name_)), "changed");
    EXPECT_EQ(Variable_GetUserFlags(VARIABLE_USER_BASE + 5), 0);

    Error_SetSuppressed(true);
    EXPECT_TRUE(Variable_ReadTables(&buffer, false));
    EXPECT_TRUE(Error_Pending());
    EXPECT_EQ(Text(Get(name_)), "ada");
    EXPECT_EQ(Variable_GetUserFlags(VARIABLE_USER_BASE + 5), 1);
}

}  // namespace
