// What start-up installs for the floors below, with nothing installed by the
// test itself: the keyboard and mouse variables read the input block, an error
// report names the room and clears the input, and a long bytecode loop pumps
// the window's messages.
#include <gtest/gtest.h>

#include <string>

#include "asm.h"
#include "platform/window/window.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/main_entry.h"
#include "runner/run/run_state.h"
#include "runner/input/input_state.h"
#include "runner/window/window.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"

namespace {

class StartupServices : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        IO_Init();
        IO_Update();  // the first frame
        Runner_InstallServices();
    }
    void TearDown() override {
        Runner_UninstallServices();
        IO_Shutdown();
        PlatformWindow_FlushMessages();
        Window_Reset();
        Room_SetCurrent(nullptr, -1);
        Room_FreeAll();
        RunState_Reset();
        g_ErrorContext = ErrorContext{};
        BuiltinVar_SetFamilies({});
        RuntimeState_Reset();
        WadFixture::TearDown();
    }
    static RValue Get(const char* name) {
        RValue r;
        RValue_InitUnset(&r);
        const int32_t id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        BuiltinVar_Get(nullptr, id, ARRAY_WHOLE_VALUE_INDEX, r);
        return r;
    }
    static double Num(const char* name) {
        const RValue r = Get(name);
        return RValue_ToReal(&r);
    }
    static std::string Text(const char* name) {
        RValue r = Get(name);
        std::string text = RValue_GetKind(&r) == KIND_STRING ? RValue_StringText(&r) : "(not a string)";
        RValue_Release(&r);
        return text;
    }
};

TEST_F(StartupServices, KeyboardAndMouseVariablesReadTheInputBlock) {
    IO_OnKeyDown('Q', false);
    IO_OnChar('z');
    IO_OnMouseMove(30, 40);
    IO_OnMouseButtonDown(2, 30, 40);
    IO_Update();
    EXPECT_EQ(Num("keyboard_key"), 'Q');
    EXPECT_EQ(Num("keyboard_lastkey"), 'Q');
    EXPECT_EQ(Text("keyboard_lastchar"), "z");
    EXPECT_EQ(Text("keyboard_string"), "z");
    EXPECT_EQ(Num("mouse_button"), 2);
    EXPECT_EQ(Num("mouse_lastbutton"), 2);
    // Without a room the window point is the room point.
    EXPECT_EQ(Num("mouse_x"), 30);
    EXPECT_EQ(Num("mouse_y"), 40);

    // A script takes the character by writing the empty string; a value that
    // is no string changes nothing.
    auto set = [](const char* name, RValue v) {
        EXPECT_TRUE(BuiltinVar_Set(nullptr, BuiltinVar_Find(name), ARRAY_WHOLE_VALUE_INDEX, &v));
        RValue_Release(&v);
    };
    RValue number;
    RValue_InitReal(&number, 5);
    set("keyboard_lastchar", number);
    EXPECT_EQ(Text("keyboard_lastchar"), "z");
    RValue empty;
    RValue_NewStringRef(&empty, "");
    set("keyboard_lastchar", empty);
    EXPECT_EQ(Text("keyboard_lastchar"), "");
}

TEST_F(StartupServices, AnErrorReportNamesTheRoomAndClearsTheInput) {
    g_RunSettings.noErrorForms = true;
    const int32_t n = Room_Add(new CRoom(), "rm_named");
    g_ErrorContext.eventType = -2;
    g_ErrorContext.room = n;
    IO_OnKeyDown('A', false);
    IO_Update();
    ConsoleCapture capture;
    Error_Raise("broken");
    EXPECT_TRUE(capture.contains("FATAL ERROR in Room Creation Code for room rm_named")) << capture.all();
    EXPECT_FALSE(IO_KeyIsDown('A'));
    EXPECT_FALSE(g_IOPending.keyHeld['A']);
    EXPECT_EQ(RoomChangeCode, kRoomChange_Abort);
}

TEST_F(StartupServices, ViewCurrentFollowsTheViewBeingDrawn) {
    EXPECT_EQ(Num("view_current"), 0);
    g_DrawingView.index = 3;
    EXPECT_EQ(Num("view_current"), 3);
}

TEST_F(StartupServices, ALongBytecodeLoopAnswersTheWindowsQuit) {
    // 5000 turns of a loop: more than 4096 branches.
    const AsmProgram loop = Asm_Assemble(R"(
            push.i 0
            pop.v.i local.i
    top:    push.v local.i
            push.i 5000
            set.i.v lt
            bf done
            push.v local.i
            push.e 1
            add.i.v
            pop.v.v local.i
            b top
    done:   exit.i
    )");
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    w.AddCode({{"kvl_loop", Asm_AddBlob(w, loop, vars, funcs), 1, 0}});
    WadVariables vv;
    vv.vars = vars;
    w.AddVariables(vv);
    ASSERT_TRUE(Load(w.Build().bytes)) << Wad_LastError();
    ZZObjectBase* global = GC_GetGlobalObject() ? GC_GetGlobalObject() : RuntimeState_MakeGlobals();

    RunningFlag = 1;
    PlatformWindow_PostMessage(kMsg_Quit, 0, 0, false);
    CCode code(0, 0);
    ASSERT_NE(code.bytecode, nullptr);
    VM_Execute(&code, global, global, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_TRUE(Window_QuitReceived());
}

}  // namespace
