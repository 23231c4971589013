// The gc_* builtins over the collector's controls, the extension_* look-ups
// over a package table, and external_define's checks before the loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/builtins/extension_functions.h"
#include "runner/builtins/gc_functions.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class CollectorExtensionBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (auto family : {GCFunctions_Builtins(), ExtensionFunctions_Builtins(), ExternalFunctions_Builtins()})
            for (const BuiltinFunctionEntry& b : family) Function_Add(b.name, b.function, b.argCount, 0);
        ExtensionPackages_Set({{"Steamworks", "1.2.3",
                                {{"debug", 0, "VHJ1ZQ=="},          // "True"
                                 {"appId", 1, "NDgwLjU="},          // "480.5"
                                 {"title", 2, "RHJpZnRnbGFzcw=="},  // "Driftglass"
                                 {"off", 0, "RmFsc2U="}}}});        // "False"
    }
    void TearDown() override {
        ExtensionPackages_Clear();
        External_SetLoader(nullptr);
        g_RunSettings.wallpaper = false;
        GC_SetAutoCollect(true);
        GC_SetTargetFrameTime(100);
        RuntimeState_Reset();
    }
    // Releases the values it is handed: the callers make them for the call.
    static HeldValue Call(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
        HeldValue r = CallBuiltinReportingValues(name, args, error);
        for (RValue& a : args) RValue_Release(&a);
        return r;
    }
    static uint32_t KindOf(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        return RValue_GetKind(&r);
    }
    static const RValue* Field(const RValue& object, const char* name) {
        const int32_t id = Variable_FindId(name);
        return id < 0 ? nullptr : object.obj->FindSlot(id);
    }
};

TEST_F(CollectorExtensionBuiltins, CollectorSwitchesAndBudget) {
    Call("gc_enable", {Bool(false)});
    EXPECT_EQ(RealOf(Call("gc_is_enabled", {})), 0);
    EXPECT_FALSE(GC_IsAutoCollect());
    Call("gc_enable", {Bool(true)});
    EXPECT_EQ(RealOf(Call("gc_is_enabled", {})), 1);
    Call("gc_target_frame_time", {Real(250)});
    HeldValue budget = Call("gc_get_target_frame_time", {});
    EXPECT_EQ(RValue_GetKind(&budget), KIND_INT64);
    EXPECT_EQ(budget.i64, 250);
}

TEST_F(CollectorExtensionBuiltins, StatsStructShape) {
    HeldValue stats = Call("gc_get_stats", {});
    ASSERT_EQ(RValue_GetKind(&stats), KIND_OBJECT);
    for (const char* name : {"objects_touched", "objects_collected", "traversal_time", "collection_time", "gc_frame",
                             "generation_collected", "num_generations"}) {
        const RValue* f = Field(stats, name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(RValue_GetKind(f), KIND_REAL) << name;
    }
    EXPECT_EQ(Field(stats, "objects_touched")->real, 0) << "before any collection";
    EXPECT_EQ(Field(stats, "num_generations")->real, 5);
    const RValue* counts = Field(stats, "num_objects_in_generation");
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(RValue_ArrayLength(counts), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_GE(RValue_ArrayElementPtr(counts, i)->real, 0) << "generation " << i;
}

TEST_F(CollectorExtensionBuiltins, PackageLookups) {
    EXPECT_EQ(RealOf(Call("extension_exists", {Str("Steamworks")})), 1);
    EXPECT_EQ(RealOf(Call("extension_exists", {Str("Nope")})), 0);
    HeldValue version = Call("extension_get_version", {Str("Steamworks")});
    EXPECT_EQ(StringText(&version), "1.2.3");
    EXPECT_EQ(KindOf("extension_get_version", {Str("Nope")}), KIND_UNDEFINED);
    EXPECT_EQ(RealOf(Call("extension_get_option_count", {Str("Steamworks")})), 4);
    HeldValue names = Call("extension_get_option_names", {Str("Steamworks")});
    ASSERT_EQ(RValue_ArrayLength(&names), 4);
    EXPECT_EQ(StringText(RValue_ArrayElementPtr(&names, 2)), "title");

    HeldValue debug = Call("extension_get_option_value", {Str("Steamworks"), Str("debug")});
    EXPECT_EQ(RValue_GetKind(&debug), KIND_BOOL);
    EXPECT_EQ(debug.real, 1);
    EXPECT_EQ(RealOf(Call("extension_get_option_value", {Str("Steamworks"), Str("off")})), 0);
    EXPECT_EQ(RealOf(Call("extension_get_option_value", {Str("Steamworks"), Str("appId")})), 480.5);
    EXPECT_EQ(KindOf("extension_get_option_value", {Str("Steamworks"), Str("missing")}),
              KIND_UNDEFINED);
    HeldValue options = Call("extension_get_options", {Str("Steamworks")});
    ASSERT_EQ(RValue_GetKind(&options), KIND_OBJECT);
    EXPECT_EQ(StringText(Field(options, "title")), "Driftglass");

    EXPECT_EQ(Extension_GetVersionText("Nope"), "undefined");
    EXPECT_EQ(Extension_GetOptionReal("Steamworks", "appId"), 480.5);
    // Numbers as a script's text shows them.
    EXPECT_EQ(Extension_GetOptionText("Steamworks", "appId"), "480.50");
}

TEST_F(CollectorExtensionBuiltins, ArgumentCountsAreChecked) {
    const struct {
        const char* name;
        int argc;
        const char* message;
    } cases[] = {
        {"extension_exists", 0, "extension_exists() - requires one argument to be passed in"},
        {"extension_get_version", 2, "extension_get_version() - requires one argument to be passed in"},
        {"extension_get_options", 2, "extension_get_options() - requires one argument to be passed in"},
        {"extension_get_option_count", 2, "extension_get_option_count() - requires one argument to be passed in"},
        {"extension_get_option_names", 2, "extension_get_option_names() - requires one argument to be passed in"},
        {"extension_get_option_value", 1, "extension_get_option_value() - requires two arguments to be passed in"},
    };
    for (const auto& c : cases) {
        std::string error;
        std::vector<RValue> args;
        for (int i = 0; i < c.argc; ++i) args.push_back(Str("Steamworks"));
        Call(c.name, args, &error);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

int32_t g_defined = 0;
int32_t RecordDefine(const char*, const char*, int32_t, int32_t, const bool*, bool) { return g_defined++; }

TEST_F(CollectorExtensionBuiltins, ExternalDefineChecksBeforeTheLoader) {
    auto define = [](const char* library, int32_t n, std::vector<double> types, std::string* error) {
        std::vector<RValue> args{Str(library), Str("fn"), Real(0), Real(0), Real(n)};
        for (double t : types) args.push_back(Real(t));
        return RealOf(Call("external_define", args, error));
    };
    std::string error;
    define("lib.so", 17, std::vector<double>(17, 0), &error);
    EXPECT_NE(error.find("DLL functions can have at most 16 arguments"), std::string::npos) << error;
    define("lib.so", 5, {0, 0, 1, 0, 0}, &error);
    EXPECT_NE(error.find("DLL functions with more than 4 arguments cannot have string arguments"), std::string::npos);
    define("lib.so", 5, {0, 0, 0, 0}, &error);
    EXPECT_NE(error.find("Wrong number of arguments to external_define()"), std::string::npos) << error;
    define("lib.so", 1, {1}, &error);
    EXPECT_NE(error.find("Error defining an external function."), std::string::npos) << "no loader: " << error;

    static const ExternalLoader loader{RecordDefine, nullptr, nullptr};
    External_SetLoader(&loader);
    g_defined = 7;
    EXPECT_EQ(define("plugins/lib.so", 2, {1, 0}, &error), 7);
    EXPECT_EQ(error, "");
    // A library outside the game's folder is never loaded.
    for (const char* outside : {"/tmp/evil.so", "../evil.so", "plugins/../../evil.so", "C:evil.dll", "..\\evil.dll"}) {
        define(outside, 0, {}, &error);
        EXPECT_NE(error.find("Error defining an external function."), std::string::npos) << outside;
    }
    EXPECT_EQ(g_defined, 8) << "the loader saw only the allowed library";

    EXPECT_EQ(RealOf(Call("external_call", {Real(-1)})), -1);
    g_RunSettings.wallpaper = true;
    Call("external_call", {Real(0)}, &error);
    EXPECT_NE(error.find("Error :: external_call invalid in a Live Wallpaper"), std::string::npos) << error;
}

}  // namespace
