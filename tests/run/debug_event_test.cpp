// debug_event: command words matched on their first characters, the
// switches they set, and the reports they add to the answer.
#include "runner/run/debug_event.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/command_line.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

// The address and thread sanitizers put their own fault handler in front of
// the process's: it reports the fault and ends the process its own way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DEBUG_EVENT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DEBUG_EVENT_SANITIZED 1
#endif
#endif

namespace {

class DebugEvent : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (const BuiltinFunctionEntry& b : DebugEventFunctions_Builtins())
            Function_Add(b.name, b.function, b.argCount, 0);
    }
    void TearDown() override {
        DebugEvent_Reset();
        Error_SetWarningsAreErrors(false);
        g_ConsoleSettings.outputDebugString = false;
        RuntimeState_Reset();
    }
    static HeldValue Event(const char* command, int quietArg = -1) {
        std::vector<RValue> args{Str(command)};
        if (quietArg >= 0) args.push_back(Bool(quietArg != 0));
        HeldValue result = CallBuiltin("debug_event", args);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    static const RValue* Field(const RValue& s, const char* name) {
        const int32_t id = Variable_FindId(name);
        return id < 0 ? nullptr : s.obj->FindSlot(id);
    }
};

TEST_F(DebugEvent, CommandsMatchOnTheirFirstCharacters) {
    Event("VMTraceOnPlease");
    EXPECT_TRUE(g_RunSettings.vmTrace);
    Event("VMTraceOff");
    EXPECT_FALSE(g_RunSettings.vmTrace);
    Event("VMBadRefsIgnoreAll");
    EXPECT_TRUE(DebugEvent_BadRefsIgnored());
    Event("VMBadRefsCrash");
    EXPECT_FALSE(DebugEvent_BadRefsIgnored());
    Event("OutputDebugOnNow");
    EXPECT_TRUE(g_ConsoleSettings.outputDebugString);
    Event("OutputDebugOff");
    EXPECT_FALSE(g_ConsoleSettings.outputDebugString);
    Event("ErrorOnWarning");
    EXPECT_TRUE(Error_WarningsAreErrors());
    Event("BreakOnError");
    EXPECT_TRUE(DebugEvent_BreakOnError());

    HeldValue memory = Event("DumpMe", 1);
    ASSERT_EQ(RValue_GetKind(&memory), KIND_OBJECT);
    const RValue* used = Field(memory, "totalUsed");
    ASSERT_NE(used, nullptr) << "DumpMe acts as DumpMemory";
    EXPECT_EQ(RValue_GetKind(used), KIND_INT64);

    HeldValue usedMem = Event("GetUsedMem");
    const RValue* bytes = Field(usedMem, "usedMem");
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(RValue_GetKind(bytes) == KIND_INT64 ? bytes->i64 > 0 : bytes->real == -1);

    ConsoleCapture capture;
    HeldValue unknown = Event("NoSuchCommand");
    ASSERT_EQ(RValue_GetKind(&unknown), KIND_OBJECT);
    EXPECT_TRUE(!unknown.obj->varMap || unknown.obj->varMap->count == 0) << "an empty struct";
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DebugEvent, ResourceCountsFillTheStructAndPrintUnlessQuiet) {
    {
        ConsoleCapture capture;
        HeldValue counts = Event("ResourceCountsAndMore", 1);
        EXPECT_TRUE(capture.lines().empty()) << capture.all();
        for (const char* name : {"listCount", "listMaxIndex", "listArrayAllocatedSize", "mapCount", "bufferMaxIndex",
                                 "vertexBufferCount", "surfaceCount", "partEmitterCount", "partTypeArrayAllocatedSize",
                                 "timeSourceCount", "spriteCount", "pathCount", "fontCount", "roomCount",
                                 "timelineCount"}) {
            const RValue* f = Field(counts, name);
            ASSERT_NE(f, nullptr) << name;
            EXPECT_EQ(RValue_GetKind(f), KIND_REAL) << name;
        }
        EXPECT_EQ(Field(counts, "listMaxIndex")->real, -1) << "no list alive";
        EXPECT_EQ(Field(counts, "instanceCount"), nullptr) << "no room, no instance list";
    }
    ConsoleCapture capture;
    Event("ResourceCounts");
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_EQ(capture.lines().front(), "Resource Counts\n");
    EXPECT_TRUE(capture.contains("DS Lists: 0 (Max Index -1 Allocated Size "));
    EXPECT_TRUE(capture.contains("Timelines: "));
}

using DebugEventDeathTest = DebugEvent;

TEST_F(DebugEventDeathTest, CrashNowFaultsTheCallingThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(DEBUG_EVENT_SANITIZED)
    EXPECT_DEATH(Event("CrashNowPlease"), "Sanitizer: SEGV");
#else
    EXPECT_EXIT(Event("CrashNowPlease"), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

}  // namespace
