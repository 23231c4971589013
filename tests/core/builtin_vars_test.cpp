#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/builtin_vars.h"
#include "support/capture.h"

namespace {

class BuiltinVars : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        BuiltinVar_SetFamilies({});
        BuiltinVar_FreeTable();
    }
};

struct Access {
    int calls = 0;
    CInstance* self = nullptr;
    int32_t index = 0;
    double value = 0;
} g_access;

bool GetSeven(CInstance* self, int32_t index, RValue& result) {
    ++g_access.calls;
    g_access.self = self;
    g_access.index = index;
    result.kind = KIND_REAL;
    result.real = 7.0;
    return true;
}
bool GetNothing(CInstance*, int32_t, RValue&) {
    ++g_access.calls;
    return false;
}
bool SetRecord(CInstance* self, int32_t index, RValue* value) {
    ++g_access.calls;
    g_access.self = self;
    g_access.index = index;
    g_access.value = value->real;
    return true;
}

// The families as start-up hands them over.
void Instance() {
    BuiltinVar_Add("x", GetSeven, SetRecord, 0);
    BuiltinVar_Add("y", GetSeven, SetRecord, 0);
    BuiltinVar_Add("id", GetSeven, nullptr, 0);
}
void Global() {
    std::string room = "room";  // a registrant's temporary text
    BuiltinVar_Add(room.c_str(), GetSeven, SetRecord, 0);
    BuiltinVar_Add("fps", GetNothing, nullptr, 1);
}
void System() { BuiltinVar_Add("os_type", GetSeven, nullptr, 0); }
void Wallpaper() { BuiltinVar_Add("wallpaper_config", GetSeven, nullptr, 0); }

const BuiltinVarFamilies kFamilies{Instance, Global, System, nullptr, Wallpaper};

TEST_F(BuiltinVars, InitRegistersInstanceVariablesBeforeGlobalOnes) {
    BuiltinVar_SetFamilies(kFamilies);
    BuiltinVar_Init();
    EXPECT_EQ(g_BuiltinVariableCount, 7);
    EXPECT_EQ(BuiltinVar_InstanceCount, 3);
    const char* order[] = {"x", "y", "id", "room", "fps", "os_type", "wallpaper_config"};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(BuiltinVar_Find(order[i]), i);
        EXPECT_STREQ(BuiltinVar_GetName(i), order[i]);
    }
    EXPECT_EQ(g_BuiltinVariables[0].settable, 1);
    EXPECT_EQ(g_BuiltinVariables[2].settable, 0);
    EXPECT_EQ(g_BuiltinVariables[4].settable, 0);
    for (int32_t id : {-1, 7, 499, 500, 10000})
        EXPECT_STREQ(BuiltinVar_GetName(id), "<unknown built-in variable>") << id;
    for (const char* name : {"X", "rooms", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(BuiltinVar_Find(name), -1) << (name ? name : "(null)");
}

TEST_F(BuiltinVars, InitAgainStartsFromAnEmptyTable) {
    BuiltinVar_SetFamilies(kFamilies);
    for (int pass = 0; pass < 3; ++pass) {
        BuiltinVar_Init();
        EXPECT_EQ(g_BuiltinVariableCount, 7) << pass;
        EXPECT_EQ(BuiltinVar_InstanceCount, 3) << pass;
        EXPECT_EQ(BuiltinVar_Find("room"), 3) << pass;
    }
    BuiltinVar_FreeTable();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(BuiltinVar_InstanceCount, 0);
    EXPECT_EQ(BuiltinVar_Find("room"), -1);
}

TEST_F(BuiltinVars, FindComparesTheTextNotOnlyTheHash) {
    // Equal 31-bit hashes.
    BuiltinVar_Add("v26295", GetSeven, nullptr, 0);
    EXPECT_EQ(BuiltinVar_Find("v101645"), -1);
    BuiltinVar_Add("v101645", GetSeven, nullptr, 0);
    EXPECT_EQ(BuiltinVar_Find("v26295"), 0);
    EXPECT_EQ(BuiltinVar_Find("v101645"), 1);
}

TEST_F(BuiltinVars, TheFiveHundredAndFirstVariableIsRefused) {
    std::vector<std::string> names;
    for (int i = 0; i < 501; ++i) names.push_back("var_" + std::to_string(i));
    ConsoleCapture capture;
    for (int i = 0; i < 500; ++i) BuiltinVar_Add(names[i].c_str(), GetSeven, nullptr, 0);
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_FALSE(capture.contains("INTERNAL ERROR"));
    BuiltinVar_Add(names[500].c_str(), GetSeven, nullptr, 0);
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_TRUE(capture.contains("INTERNAL ERROR: Adding too many variables"));
    EXPECT_EQ(BuiltinVar_Find("var_499"), 499);
    EXPECT_EQ(BuiltinVar_Find("var_500"), -1);
}

TEST_F(BuiltinVars, GetAndSetCallTheEntryWithIndexAndInstance) {
    BuiltinVar_SetFamilies(kFamilies);
    BuiltinVar_Init();
    CInstance* self = reinterpret_cast<CInstance*>(0x40);
    for (int32_t index : {ARRAY_WHOLE_VALUE_INDEX, 0, 3, -1}) {
        g_access = {};
        RValue result;
        result.kind = KIND_REAL;
        EXPECT_TRUE(BuiltinVar_Get(self, 1, index, result));
        EXPECT_EQ(g_access.index, index);
        EXPECT_EQ(g_access.self, self);
        EXPECT_EQ(result.real, 7.0);

        RValue value;
        value.kind = KIND_REAL;
        value.real = 2.5;
        EXPECT_TRUE(BuiltinVar_Set(nullptr, 3, index, &value));
        EXPECT_EQ(g_access.index, index);
        EXPECT_EQ(g_access.self, nullptr);
        EXPECT_EQ(g_access.value, 2.5);
    }
    // A getter that finds nothing leaves the result unset.
    RValue result;
    result.kind = KIND_REAL;
    EXPECT_FALSE(BuiltinVar_Get(nullptr, 4, ARRAY_WHOLE_VALUE_INDEX, result));
    EXPECT_EQ(result.kind, static_cast<uint32_t>(KIND_UNSET));
    // Read-only.
    g_access = {};
    RValue value{};
    EXPECT_FALSE(BuiltinVar_Set(nullptr, 2, ARRAY_WHOLE_VALUE_INDEX, &value));
    EXPECT_EQ(g_access.calls, 0);
}

TEST_F(BuiltinVars, IdsOutsideTheTableCallNothing) {
    BuiltinVar_SetFamilies(kFamilies);
    BuiltinVar_Init();
    for (int32_t id : {-1, 7, 499, 500, 9999, 10000, INT32_MIN, INT32_MAX}) {
        g_access = {};
        RValue result;
        result.kind = KIND_REAL;
        EXPECT_FALSE(BuiltinVar_Get(nullptr, id, 0, result)) << id;
        EXPECT_EQ(result.kind, static_cast<uint32_t>(KIND_UNSET)) << id;
        RValue value{};
        EXPECT_FALSE(BuiltinVar_Set(nullptr, id, 0, &value)) << id;
        EXPECT_EQ(g_access.calls, 0) << id;
    }
}

TEST_F(BuiltinVars, NullOrEmptyNamesAreRefused) {
    BuiltinVar_Add(nullptr, GetSeven, nullptr, 0);
    BuiltinVar_Add("", GetSeven, nullptr, 0);
    EXPECT_EQ(g_BuiltinVariableCount, 0);
}

}  // namespace
