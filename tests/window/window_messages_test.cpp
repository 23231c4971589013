// Events of the windowing system, pushed as the system would deliver them,
// through the translation and the window procedure.
#include "support/capture.h"
#include "window_fixture.h"

namespace {

struct KeyCase {
    SDL_Scancode scancode;
    uint16_t mod;
    uint32_t message;
    uint64_t vk;
    bool extended;
};

}  // namespace

TEST_F(WindowTest, KeysBecomeVirtualKeysWithTheirFlags) {
    Create();
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, 0, kMsg_KeyDown, 'A', false},
        {SDL_SCANCODE_7, 0, kMsg_KeyDown, '7', false},
        {SDL_SCANCODE_F5, 0, kMsg_KeyDown, 0x74, false},
        {SDL_SCANCODE_LEFT, 0, kMsg_KeyDown, 0x25, true},
        {SDL_SCANCODE_DELETE, 0, kMsg_KeyDown, 0x2E, true},
        {SDL_SCANCODE_KP_ENTER, 0, kMsg_KeyDown, 0x0D, true},
        {SDL_SCANCODE_RETURN, 0, kMsg_KeyDown, 0x0D, false},
        {SDL_SCANCODE_KP_4, KMOD_NUM, kMsg_KeyDown, 0x64, false},
        {SDL_SCANCODE_KP_4, 0, kMsg_KeyDown, 0x25, false},  // Num Lock off: the keypad's left arrow
        {SDL_SCANCODE_SEMICOLON, 0, kMsg_KeyDown, 0xBA, false},
        {SDL_SCANCODE_LCTRL, 0, kMsg_KeyDown, 0x11, false},
        {SDL_SCANCODE_RCTRL, 0, kMsg_KeyDown, 0x11, true},
        {SDL_SCANCODE_LALT, 0, kMsg_SysKeyDown, 0x12, false},
        {SDL_SCANCODE_RALT, 0, kMsg_SysKeyDown, 0x12, true},
        {SDL_SCANCODE_F10, 0, kMsg_SysKeyDown, 0x79, false},
        {SDL_SCANCODE_X, KMOD_LALT, kMsg_SysKeyDown, 'X', false},
        {SDL_SCANCODE_X, KMOD_LALT | KMOD_RCTRL, kMsg_KeyDown, 'X', false},  // AltGr types
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        const auto m = Translate({Key(true, c.scancode, c.mod)});
        ASSERT_GE(m.size(), 1u);
        EXPECT_EQ(m[0].message, c.message);
        EXPECT_EQ(m[0].wParam, c.vk);
        EXPECT_EQ((m[0].lParam & kKeyFlag_Extended) != 0, c.extended);
        EXPECT_EQ(m[0].lParam & kKeyFlag_WasDown, 0);
    }
    // An unknown key sends nothing.
    EXPECT_TRUE(Translate({Key(true, SDL_SCANCODE_UNKNOWN)}).empty());
}

TEST_F(WindowTest, RepeatAndReleaseFlags) {
    Create();
    const auto m = Translate({Key(true, SDL_SCANCODE_B), Key(true, SDL_SCANCODE_B, 0, true), Key(false, SDL_SCANCODE_B)});
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].lParam & (kKeyFlag_WasDown | kKeyFlag_Release), 0);
    EXPECT_EQ(m[1].lParam & (kKeyFlag_WasDown | kKeyFlag_Release), kKeyFlag_WasDown);
    EXPECT_EQ(m[2].message, kMsg_KeyUp);
    EXPECT_EQ(m[2].lParam & (kKeyFlag_WasDown | kKeyFlag_Release), kKeyFlag_WasDown | kKeyFlag_Release);
}

TEST_F(WindowTest, AltAndControlAreSplitLeftAndRight) {
    Create();
    struct { SDL_Scancode sc; int32_t specific; } cases[] = {
        {SDL_SCANCODE_LALT, 0xA4}, {SDL_SCANCODE_RALT, 0xA5}, {SDL_SCANCODE_LCTRL, 0xA2}, {SDL_SCANCODE_RCTRL, 0xA3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.specific);
        const int32_t generic = c.specific >= 0xA4 ? 0x12 : 0x11;
        for (const PlatformMessage& m : Translate({Key(true, c.sc)})) Window_Proc(PlatformWindow_Handle(), m.message, m.wParam, m.lParam);
        EXPECT_TRUE(g_IOPending.keyHeld[generic]);
        EXPECT_TRUE(g_IOPending.keyHeld[c.specific]);
        EXPECT_EQ(g_IOPending.currentKey, c.specific);
        for (const PlatformMessage& m : Translate({Key(false, c.sc)})) Window_Proc(PlatformWindow_Handle(), m.message, m.wParam, m.lParam);
        EXPECT_FALSE(g_IOPending.keyHeld[generic]);
        EXPECT_FALSE(g_IOPending.keyHeld[c.specific]);
    }
}

TEST_F(WindowTest, TypedTextArrivesAsUtf16Units) {
    Create();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = WindowId();
    strcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");  // a, e acute, a face beyond the BMP
    std::vector<uint64_t> units;
    for (const PlatformMessage& m : Translate({text})) {
        EXPECT_EQ(m.message, kMsg_Char);
        units.push_back(m.wParam);
    }
    EXPECT_EQ(units, (std::vector<uint64_t>{'a', 0xE9, 0xD83D, 0xDE00}));
}

TEST_F(WindowTest, ControlCharactersAreMadeForKeysThatTypeNoText) {
    Create();
    struct { SDL_Scancode sc; uint16_t mod; uint64_t ch; } cases[] = {
        {SDL_SCANCODE_BACKSPACE, 0, 0x08}, {SDL_SCANCODE_TAB, 0, 0x09}, {SDL_SCANCODE_RETURN, 0, 0x0D},
        {SDL_SCANCODE_ESCAPE, 0, 0x1B}, {SDL_SCANCODE_C, KMOD_LCTRL, 0x03}, {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x7F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        const auto m = Translate({Key(true, c.sc, c.mod)});
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[1].message, kMsg_Char);
        EXPECT_EQ(m[1].wParam, c.ch);
    }
    // A plain letter leaves its character to the text event.
    EXPECT_EQ(Translate({Key(true, SDL_SCANCODE_C)}).size(), 1u);
}

TEST_F(WindowTest, WheelNotchesAndZeroDelta) {
    Create();
    struct { float y; float delta; bool up, down; int64_t result; } cases[] = {
        {1.0f, 1.0f, true, false, 0}, {-1.0f, -1.0f, false, true, 0}, {0.0f, 0.0f, false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        IO_Init();
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        e.wheel.y = int32_t(c.y);
        e.wheel.preciseY = c.y;
        const auto m = Translate({e});
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].message, kMsg_MouseWheel);
        EXPECT_EQ(int16_t(m[0].wParam >> 16), int16_t(c.y * 120));
        EXPECT_EQ(Window_Proc(PlatformWindow_Handle(), m[0].message, m[0].wParam, m[0].lParam), c.result);
        EXPECT_EQ(g_IOPending.wheelUp != 0, c.up);
        EXPECT_EQ(g_IOPending.wheelDown != 0, c.down);
        if (c.result == 0) {
            EXPECT_EQ(g_IOPending.wheelDeltaY, c.delta);
        }
    }
}

namespace {
SDL_Event Finger(uint32_t type, uint32_t window, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.windowID = window;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
}  // namespace

TEST_F(WindowTest, TouchFillsPointerSlotsAndLosingFocusReleasesThem) {
    Create(640, 360);
    const uint32_t w = WindowId();
    SDL_Event down = Finger(SDL_FINGERDOWN, w, 7, 0.5f, 0.5f), down2 = Finger(SDL_FINGERDOWN, w, 9, 0.25f, 0.0f);
    SDL_PushEvent(&down);
    SDL_PushEvent(&down2);
    Window_ProcessMessages();
    EXPECT_EQ(g_PointerTable[0].state, kPointerDown);
    EXPECT_EQ(g_PointerTable[0].id, 7);
    EXPECT_EQ(g_PointerTable[0].x, 320);
    EXPECT_EQ(g_PointerTable[0].y, 180);
    EXPECT_EQ(g_IOTouchWord[0], 1u);
    EXPECT_EQ(g_PointerTable[1].id, 9);
    EXPECT_EQ(g_PointerTable[1].x, 160);

    SDL_Event move = Finger(SDL_FINGERMOTION, w, 9, 0.5f, 0.5f), up = Finger(SDL_FINGERUP, w, 7, 0.5f, 0.5f);
    SDL_PushEvent(&move);
    SDL_PushEvent(&up);
    Window_ProcessMessages();
    EXPECT_EQ(g_PointerTable[1].state, kPointerMoved);
    EXPECT_EQ(g_PointerTable[0].state, 0);
    EXPECT_EQ(g_PointerTable[0].id, -1);
    EXPECT_EQ(g_IOTouchWord[0], 0u);

    SDL_Event lost = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&lost);
    Window_ProcessMessages();
    EXPECT_EQ(g_PointerTable[1].state, 0);
    EXPECT_EQ(g_PointerTable[1].id, -1);
    EXPECT_EQ(g_pWindowState->hasFocus, 0);
}

TEST_F(WindowTest, AllPointerSlotsBusyOrUnknownIdsChangeNothing) {
    Create();
    const uint64_t hwnd = PlatformWindow_Handle();
    for (int32_t i = 0; i < kPointerSlots; ++i) EXPECT_EQ(Window_Proc(hwnd, kMsg_PointerDown, uint64_t(i), 0), 0);
    PointerSlot before[kPointerSlots];
    memcpy(before, g_PointerTable, sizeof before);
    Window_Proc(hwnd, kMsg_PointerDown, 500, PlatformMessage_Point(5, 5));
    Window_Proc(hwnd, kMsg_PointerUpdate, 600, PlatformMessage_Point(5, 5));
    Window_Proc(hwnd, kMsg_PointerUp, 600, PlatformMessage_Point(5, 5));
    EXPECT_EQ(memcmp(before, g_PointerTable, sizeof before), 0);
}

TEST_F(WindowTest, ClosingTheWindowLogsGameEndAndStopsTheLoop) {
    Create();
    ConsoleCapture capture;
    SDL_Event close = WindowEvent(SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    Run_ProcessMessages();
    EXPECT_TRUE(capture.contains("###game_end###254\n"));
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_TRUE(Window_QuitReceived());
}

TEST_F(WindowTest, AltF4ClosesAndAltEnterSwitchesFullscreenOnlyWithTheOption) {
    Create();
    {
        ConsoleCapture capture;
        SDL_Event f4 = Key(true, SDL_SCANCODE_F4, KMOD_LALT);
        SDL_PushEvent(&f4);
        Run_ProcessMessages();
        EXPECT_TRUE(capture.contains("###game_end###254"));
        EXPECT_EQ(RunningFlag, 0);
    }
    RunningFlag = 1;
    for (bool option : {false, true}) {
        SCOPED_TRACE(option);
        g_GameOptions.flags = option ? uint64_t(OPTION_ALT_ENTER_FULLSCREEN) : uint64_t(0);
        const auto m = Translate({Key(true, SDL_SCANCODE_RETURN, KMOD_LALT)});
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[1].message, kMsg_SysCommand);
        for (const PlatformMessage& msg : m) EXPECT_EQ(Window_Proc(PlatformWindow_Handle(), msg.message, msg.wParam, msg.lParam), 0);
        EXPECT_EQ(Window_GetFullscreen(), option);
    }
}

TEST_F(WindowTest, ButtonsCaptureTheMouseUntilTheLastRelease) {
    Create();
    const uint64_t hwnd = PlatformWindow_Handle();
    Window_Proc(hwnd, kMsg_LButtonDown, 0, PlatformMessage_Point(10, 20));
    Window_Proc(hwnd, kMsg_XButtonDown, uint64_t(2) << 16, PlatformMessage_Point(10, 20));
    EXPECT_EQ(Window_CaptureCount(), 2);
    EXPECT_TRUE(g_IOPending.buttonHeld[0]);
    EXPECT_TRUE(g_IOPending.buttonHeld[4]);
    Window_Proc(hwnd, kMsg_LButtonUp, 0, PlatformMessage_Point(-3, 20));
    EXPECT_EQ(g_PointerTable[0].x, -3);  // the left button's pointer slot is let go where it rose
    Window_Proc(hwnd, kMsg_XButtonUp, uint64_t(2) << 16, 0);
    EXPECT_EQ(Window_CaptureCount(), 0);
    EXPECT_FALSE(PlatformMouse_IsCaptured());
    // Another release never takes the count below zero.
    Window_Proc(hwnd, kMsg_RButtonUp, 0, 0);
    EXPECT_EQ(Window_CaptureCount(), 0);
}

TEST_F(WindowTest, FocusMessagesFollowActivation) {
    Create();
    ConsoleCapture capture;
    Window_SetActivationLogging(true);
    SDL_Event gained = WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_PushEvent(&gained);
    Window_ProcessMessages();
    EXPECT_EQ(g_pWindowState->hasFocus, 1);
    EXPECT_FALSE(Window_TakePauseEvent());
    g_IOPending.keyHeld['A'] = 1;
    SDL_Event lost = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&lost);
    Window_ProcessMessages();
    EXPECT_EQ(g_pWindowState->hasFocus, 0);
    EXPECT_TRUE(Window_TakePauseEvent());
    EXPECT_FALSE(g_IOPending.keyHeld['A']);
    EXPECT_TRUE(capture.contains("WM_ACTIVATE called with wParam 0 raising pause event\n"));
    EXPECT_TRUE(capture.contains("WM_KILLFOCUS setting focus to false\n"));
}

TEST_F(WindowTest, ProgrammaticResizeRequestsAtOnceUserDragOnlyWhenItEnds) {
    Create(640, 360);
    g_DisplayState.swapChainExists = true;
    // The program's own resize: the canvas follows at once.
    PlatformWindow_SetClientSize(800, 600);
    Window_ProcessMessages();
    EXPECT_EQ(g_DisplayState.requestedCanvasWidth, 800);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 1);
    EXPECT_FALSE(Window_UserSizing());

    // The user's drag: sizing starts, the end comes with the first quiet pump.
    DisplayState_Reset();
    SDL_Event drag = WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 500);
    SDL_PushEvent(&drag);
    Window_ProcessMessages();
    EXPECT_TRUE(Window_UserSizing());
    EXPECT_FALSE(g_DisplayState.windowResized);
    Window_ProcessMessages();
    EXPECT_FALSE(Window_UserSizing());
    EXPECT_TRUE(g_DisplayState.windowResized);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 10);
    EXPECT_EQ(g_DisplayState.requestedCanvasWidth, 800);  // the client size the system reports
}

TEST_F(WindowTest, DeviceChangesReachTheHandler) {
    Create();
    static int calls;
    calls = 0;
    g_WindowDeviceChangeHandler = [] { ++calls; };
    SDL_Event e{};
    e.type = SDL_JOYDEVICEADDED;
    SDL_PushEvent(&e);
    Window_ProcessMessages();
    g_WindowDeviceChangeHandler = nullptr;
    EXPECT_EQ(calls, 1);
}
