// The overlay's frame on the recording device: timing sections and the frame
// rate they give, the window list and the masks, drawing through the batcher
// only while shown, input taken from the game only while shown and wanted,
// and typed characters reaching the console's input line.
#include <string>
#include <vector>

#include "overlay/overlay_fixture.h"
#include "runner/overlay/overlay_windows.h"
#include "support/builtin_call.h"

namespace {

std::vector<double> g_received;
void F_Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < argc; ++i) g_received.push_back(RValue_ToReal(&args[i]));
    RValue_Release(&result);
    result.kind = KIND_REAL;
    result.real = 42;
}

TEST_F(OverlayTest, FrameTimingKeepsItsSectionsAndTheFrameRate) {
    const uint32_t before = DebugOverlay_FrameCounter();
    // A section opened before the device's frame begins that frame.
    FrameTiming_Begin("TimingWait");
    EXPECT_STREQ(FrameTiming_Section(0).name, "Total");
    EXPECT_EQ(FrameTiming_Section(0).colour, 0xff000080u);
    EXPECT_STREQ(FrameTiming_Section(1).name, "TimingWait");
    EXPECT_EQ(FrameTiming_Section(1).colour, 0xff804040u);
    FrameTiming_End();
    for (int i = 0; i < 1100; ++i) {
        FrameTiming_Begin("Update");
        FrameTiming_End();
    }
    EXPECT_EQ(FrameTiming_Count(), kFrameTimingSections) << "sections beyond 1024 are ignored";
    FrameTiming_End();  // closes "Total"
    FrameTiming_End();  // nothing left open: nothing happens
    DebugOverlay_EndFrame();
    EXPECT_EQ(DebugOverlay_FrameCounter(), before + 1);
    const FrameTimingSection& total = FrameTiming_Section(0);
    EXPECT_GE(total.end, total.begin);
    if (total.end > total.begin) EXPECT_FLOAT_EQ(DebugOverlay_FpsReal(), float(1e6 / double(total.end - total.begin)));
    // Hidden, every frame still stores the rate and counts.
    Open() = 0;
    Frame("Draw");
    EXPECT_EQ(DebugOverlay_FrameCounter(), before + 2);
    EXPECT_GT(DebugOverlay_FpsReal(), 0.0f);
}

TEST_F(OverlayTest, TheWindowsFollowTheOpenAndCollapsedMasks) {
    Frame();
    const struct {
        const char* title;
        uint32_t bit;
    } expected[] = {
        {"FPS", 0x2},       {"Log", 0x4},          {"Audio", 0x10},     {"Memory", 0x200}, {"Texture Groups", 0x80},
        {"Texture", 0x400}, {"FlexPanel", 0x1000}, {"DebugView", 0x100}};
    ASSERT_EQ(DebugOverlay_WindowCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(DebugOverlay_WindowTitle(i), expected[i].title);
        EXPECT_EQ(DebugOverlay_WindowBit(i), expected[i].bit);
    }

    CallTaking("show_debug_overlay", {Bool(true)});
    EXPECT_EQ(Open(), 0x40000002u);
    EXPECT_EQ(g_RunSettings.debugOverlayCollapsed & 0x2, 0x2u) << "the frame-time window starts collapsed";
    CallTaking("show_debug_overlay", {Bool(true), Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayCollapsed & 0x2, 0u);
    CallTaking("show_debug_log", {Bool(true)});
    EXPECT_EQ(Open(), 0x40000006u);
    Frames(3);
    EXPECT_EQ(Open(), 0x40000006u) << "drawn windows keep their bits";

    // A close box: the window's flag goes false while it draws, and its bit goes.
    auto& log = *DebugOverlay_Windows()[1];
    log.LoadOpenFlag();
    EXPECT_TRUE(log.open);
    log.open = false;
    log.StoreOpenFlag();
    EXPECT_EQ(Open(), 0x40000002u);
    log.open = true;  // ticked again in the Debug menu
    log.StoreOpenFlag();
    EXPECT_EQ(Open(), 0x40000006u);

    CallTaking("show_debug_log", {Bool(false)});
    EXPECT_EQ(Open() & 0x40000004u, 0u) << "the console and the whole overlay hidden";
    EXPECT_EQ(RealOf(CallTaking("is_debug_overlay_open", {})), 0);
}

TEST_F(OverlayTest, TheShownOverlayDrawsThroughTheBatcherAndTheHiddenOneNothing) {
    Open() = 0;
    Frames(2);
    Rec().ClearLog();
    Frames(2);
    EXPECT_EQ(Draws(), 0) << "hidden: nothing drawn";

    ZZObjectBase* globals = GC_GetGlobalObject();
    globals->AddRealByName("hp", 5);
    const int32_t hp = DebugRef_Create("hp", globals, Variable_FindOrAddId("hp"), kDebugNoIndex);
    DebugOverlay_AddView("Tuning", true, 100, 100, 300, 300);
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<DBGControl>();
        c->kind = i % 2 ? DebugControlKind::Slider : DebugControlKind::Watch;
        c->label = "hp";
        c->ref = hp;
        c->numbers[1] = 10;
        c->numbers[2] = -1;
        DebugOverlay_AddControl(std::move(c));
    }
    Open() = 0x40000106u;
    Frames(8);  // the frame-time window draws after its first five
    Rec().ClearLog();
    Frame("Draw");
    EXPECT_GT(Draws(), 3);
    int32_t scissors = 0;
    for (const RecordCall& c : Rec().Log())
        if (c.op == kRecord_SetScissor) ++scissors;
    EXPECT_GT(scissors, 1) << "one scissor per draw command";
}

TEST_F(OverlayTest, InputIsTakenFromTheGameOnlyWhileShownAndWanted) {
    Open() = 0x40000004u;  // the console at (60, 84)
    MouseAt(120, 200);
    Frames(3);
    EXPECT_TRUE(DebugOverlay_WantsMouse()) << "hovering a window";
    EXPECT_TRUE(DebugOverlay_WantsKeyboard()) << "the console's input line has the focus";
    Open() &= ~0x40000000u;
    EXPECT_FALSE(DebugOverlay_WantsMouse());
    EXPECT_FALSE(DebugOverlay_WantsKeyboard());
    Open() |= 0x40000000u;
    MouseAt(630, 470);
    Frames(2);
    EXPECT_FALSE(DebugOverlay_WantsMouse()) << "over the game, outside every window";
}

TEST_F(OverlayTest, TypedCharactersReachTheConsoleAndEnterRunsTheLine) {
    g_received.clear();
    Function_Add("test_record", F_Record, -1, 1);
    Function_Add(
        "script_execute",
        [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
            std::vector<RValue*> rest;
            for (int i = 1; i < argc; ++i) rest.push_back(&args[i]);
            Function_CallByIndex(self, other, result, argc - 1, RValue_ToInt32(&args[0]), rest.data());
        },
        -1, 1);
    // The frame-time window open too: it shows only after its first calls,
    // and its appearing must leave the keyboard with the console.
    Open() = 0x40000006u;
    Frames(8);
    for (char c : std::string("test_record 5")) DebugOverlay_AddInputCharacter(uint32_t(c));
    Frame();
    Press(13);
    Frame();
    Release(13);
    Frame();
    ASSERT_EQ(DebugConsole_History().size(), 1u);
    EXPECT_EQ(DebugConsole_History()[0], "test_record 5");
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], 5);
    EXPECT_NE(DebugLog_Text().find(">test_record 5\n42\n"), std::string::npos) << DebugLog_Text();
}

}  // namespace

#include <imgui_internal.h>

namespace {

// Every entry of the Debug menu, clicked, opens its window.
TEST_F(OverlayTest, TheDebugMenuOpensEachWindow) {
    Open() = 0x40000000u;
    Frames(2);
    for (int32_t i = 0; i < DebugOverlay_WindowCount(); ++i) {
        ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        if (!menu || !menu->Active) Click(20, 8);  // "Debug" on the menu bar, unless still open
        menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->Active || menu->WasActive) << "the menu is open";
        const ImGuiStyle& style = ImGui::GetStyle();
        const float pitch = ImGui::GetFontSize() + style.ItemSpacing.y;
        const int32_t y = int32_t(menu->Pos.y + style.WindowPadding.y + pitch * float(i) + pitch / 2 - 1);
        Click(int32_t(menu->Pos.x) + 30, y);
        // A window appearing takes the focus (the frame-time window after its
        // first five frames): the menu is clicked again once it stands.
        Frames(8);
        EXPECT_NE(Open() & DebugOverlay_WindowBit(i), 0u) << DebugOverlay_WindowTitle(i);
    }
}

}  // namespace
