#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/refstring.h"

namespace {

class BuiltinTable : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        Function_FreeTable();
        Function_SetExtensionLookup(nullptr);
        Error_ClearPending();
    }
};

void Nop(RValue&, CInstance*, CInstance*, int, RValue*) {}
void Other(RValue&, CInstance*, CInstance*, int, RValue*) {}

// What the recording builtin saw on its last call.
struct Seen {
    int calls = 0;
    int argc = -1;
    std::vector<double> reals;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    uint32_t resultKindOnEntry = 0;
    BuiltinFunctionEntry* current = nullptr;
} g_seen;

void Record(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_seen.calls;
    g_seen.argc = argc;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.resultKindOnEntry = result.kind;
    g_seen.current = g_CurrentBuiltin;
    g_seen.reals.clear();
    for (int i = 0; i < argc; ++i) g_seen.reals.push_back(args[i].real);
    if (argc > 0) args[0].real = -1.0;  // the builtin's own copy
    result.kind = KIND_REAL;
    result.real = static_cast<double>(argc);
}

TEST_F(BuiltinTable, GrowsByFiveHundredAndKeepsEveryEntry) {
    static char names[1001][12];
    for (int i = 0; i < 1001; ++i) {
        std::snprintf(names[i], sizeof names[i], "fn_%d", i);
        Function_Add(names[i], (i % 2) ? Nop : Other, i % 7 - 1, 0);
        if (i == 0 || i == 499) {
            EXPECT_EQ(g_BuiltinFunctionCapacity, 500);
        } else if (i == 500) {
            EXPECT_EQ(g_BuiltinFunctionCapacity, 1000);
        }
    }
    EXPECT_EQ(g_BuiltinFunctionCount, 1001);
    EXPECT_EQ(g_BuiltinFunctionCapacity, 1500);
    for (int i = 0; i < 1001; ++i) {
        int32_t id = -5;
        ASSERT_TRUE(Function_Find(names[i], &id));
        EXPECT_EQ(id, i);
        const char* name = nullptr;
        BuiltinFunction fn = nullptr;
        int32_t argc = 99;
        Function_GetByIndex(id, &name, &fn, &argc);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(fn, (i % 2) ? Nop : Other);
        EXPECT_EQ(argc, i % 7 - 1);
    }
    EXPECT_FALSE(Error_Pending());
}

TEST_F(BuiltinTable, LookupsOfUnknownAndBadNamesAndIndexes) {
    Function_Add("draw_self", Nop, 0, 0);
    Function_Add("string", Nop, -1, 1);
    struct Case {
        const char* name;
        bool found;
        int32_t id;
    } cases[] = {
        {"draw_self", true, 0}, {"string", true, 1}, {"String", false, -1},
        {"draw_sel", false, -1}, {"", false, -1},    {nullptr, false, -1},
    };
    for (const Case& c : cases) {
        int32_t id = 1234;
        EXPECT_EQ(Function_Find(c.name, &id), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }

    for (int32_t index : {-1, 2, 100000, INT32_MIN, INT32_MAX}) {
        const char* name = "untouched";
        BuiltinFunction fn = Other;
        int32_t argc = 42;
        Function_GetByIndex(index, &name, &fn, &argc);
        EXPECT_STREQ(name, "untouched") << index;
        EXPECT_EQ(fn, Other) << index;
        EXPECT_EQ(argc, 42) << index;
    }
}

TEST_F(BuiltinTable, SecondRegistrationRaisesAndTakesTheNameOver) {
    Function_Add("show_debug_message", Nop, 1, 0);
    Function_Add("abs", Nop, 1, 0);
    EXPECT_FALSE(Error_Pending());
    Function_Add("show_debug_message", Record, 2, 0);
    EXPECT_TRUE(Error_Pending());
    EXPECT_STREQ(Error_LastText(), "Function_Add being called twice for the same function name show_debug_message");
    EXPECT_EQ(g_BuiltinFunctionCount, 3);

    int32_t id = -1;
    ASSERT_TRUE(Function_Find("show_debug_message", &id));
    EXPECT_EQ(id, 2);
    // The older entry stays callable by its id.
    BuiltinFunction fn = nullptr;
    Function_GetByIndex(0, nullptr, &fn, nullptr);
    EXPECT_EQ(fn, Nop);
}

// A test registration of the extension packages.
int32_t TestExtensions(const char* name) {
    if (!std::strcmp(name, "both")) return 7;
    if (!std::strcmp(name, "ext_only")) return 2;
    return -1;
}

TEST_F(BuiltinTable, ExtensionsWinOverBuiltins) {
    Function_Add("both", Nop, 0, 0);
    Function_Add("ext_only", Nop, 0, 0);
    Function_Add("builtin_only", Nop, 0, 0);
    Function_SetExtensionLookup(TestExtensions);
    struct Case {
        const char* name;
        int32_t id;
    } cases[] = {
        {"both", 500007}, {"ext_only", 500002}, {"builtin_only", 2}, {"nothing", -1},
    };
    for (const Case& c : cases) {
        int32_t id = 77;
        EXPECT_EQ(Function_Find(c.name, &id), c.id != -1) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // Without the extension table the builtin answers.
    Function_SetExtensionLookup(nullptr);
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("both", &id));
    EXPECT_EQ(id, 0);
}

// Only names some code looked up count as callable: an extension function of
// the same name, a failed lookup or the question itself marks nothing, and a new
// table forgets them.
TEST_F(BuiltinTable, LookedUpNamesAreTheOnesCodeCanCall) {
    Function_Add("draw_getpixel", Nop, 2, 0);
    Function_Add("screen_save", Nop, 1, 0);
    Function_Add("get_string", Nop, 2, 0);
    Function_Add("both", Nop, 0, 0);
    EXPECT_FALSE(Function_LookedUp("draw_getpixel"));
    EXPECT_FALSE(Function_LookedUp("draw_getpixel")) << "asking does not mark";
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("draw_getpixel", &id));
    EXPECT_EQ(Function_FindBuiltin("screen_save"), 1);
    EXPECT_FALSE(Function_Find("nothing", &id));
    Function_SetExtensionLookup(TestExtensions);
    EXPECT_TRUE(Function_Find("both", &id));  // found as the extension function
    EXPECT_TRUE(Function_LookedUp("draw_getpixel"));
    EXPECT_TRUE(Function_LookedUp("screen_save"));
    EXPECT_FALSE(Function_LookedUp("get_string"));
    EXPECT_FALSE(Function_LookedUp("both"));
    EXPECT_FALSE(Function_LookedUp("nothing"));
    EXPECT_FALSE(Function_LookedUp(nullptr));
    Function_FreeTable();
    Function_Add("draw_getpixel", Nop, 2, 0);
    EXPECT_FALSE(Function_LookedUp("draw_getpixel"));
}

TEST_F(BuiltinTable, ReplaceRebindsOnlyRegisteredNames) {
    Function_Add("ds_grid_get", Nop, 3, 0);
    Function_Replace("ds_grid_set", Record);  // not registered
    EXPECT_EQ(g_BuiltinFunctionCount, 1);
    Function_Replace("ds_grid_get", Record);
    const char* name = nullptr;
    BuiltinFunction fn = nullptr;
    int32_t argc = 0;
    Function_GetByIndex(0, &name, &fn, &argc);
    EXPECT_STREQ(name, "ds_grid_get");
    EXPECT_EQ(fn, Record);
    EXPECT_EQ(argc, 3);
    Function_Replace(nullptr, Nop);
    Function_Replace("", Nop);
}

TEST_F(BuiltinTable, CallByIndexPassesCopiesOfTheArguments) {
    Function_Add("nop", Nop, 0, 0);
    Function_Add("record", Record, -1, 0);
    CInstance* self = reinterpret_cast<CInstance*>(0x1000);
    CInstance* other = reinterpret_cast<CInstance*>(0x2000);

    for (int argc : {0, 1, 3, 16, 17, 40}) {
        std::vector<RValue> values(argc);
        std::vector<RValue*> argv(argc);
        for (int i = 0; i < argc; ++i) {
            values[i].kind = KIND_REAL;
            values[i].flags = 0;
            values[i].real = 10.0 + i;
            argv[i] = &values[i];
        }
        g_seen = {};
        RValue result;
        result.kind = KIND_INT32;
        result.i64 = 5;
        RValue& back = Function_CallByIndex(self, other, result, argc, 1, argv.data());
        EXPECT_EQ(&back, &result);
        ASSERT_EQ(g_seen.calls, 1) << argc;
        EXPECT_EQ(g_seen.argc, argc);
        EXPECT_EQ(g_seen.self, self);
        EXPECT_EQ(g_seen.other, other);
        EXPECT_EQ(g_seen.resultKindOnEntry, static_cast<uint32_t>(KIND_UNDEFINED));
        EXPECT_EQ(g_seen.current, &g_BuiltinFunctions[1]);
        EXPECT_EQ(g_CurrentBuiltin, nullptr);
        for (int i = 0; i < argc; ++i) EXPECT_EQ(g_seen.reals[i], 10.0 + i) << argc << " " << i;
        if (argc > 0) {
            EXPECT_EQ(values[0].real, 10.0) << "the caller's value was changed";
        }
        EXPECT_EQ(result.kind, static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(result.real, static_cast<double>(argc));
    }
}

// Registered for 3: 10 x the count it was given + how many of the 3 values it
// may read are undefined.
void Padded(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int undefined = 0;
    for (int i = 0; i < 3; ++i) undefined += args[i].kind == KIND_UNDEFINED;
    result.kind = KIND_REAL;
    result.real = 10.0 * argc + undefined;
}

TEST_F(BuiltinTable, ACallShortOfTheRegisteredCountReadsUndefinedForTheRest) {
    Function_Add("padded", Padded, 3, 0);
    RValue values[4];
    RValue* argv[4];
    for (int i = 0; i < 4; ++i) {
        values[i].kind = KIND_REAL;
        values[i].flags = 0;
        values[i].real = i;
        argv[i] = &values[i];
    }
    for (const auto& [argc, expected] : {std::pair{0, 3.0}, {1, 12.0}, {2, 21.0}, {3, 30.0}, {4, 40.0}}) {
        RValue result;
        result.kind = KIND_UNDEFINED;
        Function_CallByIndex(nullptr, nullptr, result, argc, 0, argv);
        EXPECT_EQ(result.real, expected) << argc;
        // By id, as method_call reaches a builtin: values, not pointers, and
        // none at all for an empty argument array.
        RValue byId;
        byId.kind = KIND_UNDEFINED;
        ASSERT_TRUE(Script_Perform(0, nullptr, nullptr, argc, &byId, argc ? values : nullptr));
        EXPECT_EQ(byId.real, expected) << argc;
    }
}

TEST_F(BuiltinTable, CallByIndexReleasesTheOldResultAndPresetsUndefined) {
    Function_Add("nop", Nop, 0, 0);
    RValue result;
    RValue_NewStringRef(&result, "held");
    RefString* record = result.str;
    RefString_AddRef(record);
    Function_CallByIndex(nullptr, nullptr, result, 0, 0, nullptr);
    EXPECT_EQ(RefString_GetRefCount(record), 1);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_EQ(result.flags, 0u);
    EXPECT_EQ(result.i64, 0);
    RefString_Release(record);
}

TEST_F(BuiltinTable, CallByIndexOutsideTheTableRaisesAndCallsNothing) {
    Function_Add("record", Record, -1, 0);
    for (int index : {-1, 1, 100000, 500000, INT32_MIN}) {
        Error_ClearPending();
        g_seen = {};
        RValue result;
        result.kind = KIND_REAL;
        result.real = 3.0;
        Function_CallByIndex(nullptr, nullptr, result, 0, index, nullptr);
        EXPECT_EQ(g_seen.calls, 0) << index;
        EXPECT_TRUE(Error_Pending()) << index;
        EXPECT_EQ(Error_LastText(), "attempting to call invalid function with script index " + std::to_string(index));
        EXPECT_EQ(result.kind, static_cast<uint32_t>(KIND_UNDEFINED));
    }
}

TEST_F(BuiltinTable, FreeTableLetsASecondPassRegisterCleanly) {
    for (int pass = 0; pass < 3; ++pass) {
        Function_Add("camera_create", Nop, 0, 0);
        Function_Add("camera_destroy", Record, 1, 0);
        EXPECT_FALSE(Error_Pending()) << pass << ": " << Error_LastText();
        int32_t id = -1;
        EXPECT_TRUE(Function_Find("camera_destroy", &id));
        EXPECT_EQ(id, 1);
        Function_FreeTable();
        EXPECT_EQ(g_BuiltinFunctionCount, 0);
        EXPECT_EQ(g_BuiltinFunctions, nullptr);
        EXPECT_FALSE(Function_Find("camera_destroy", &id));
        const char* name = "untouched";
        Function_GetByIndex(0, &name, nullptr, nullptr);
        EXPECT_STREQ(name, "untouched");
    }
}

}  // namespace
