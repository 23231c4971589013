// Creation, the window routines, the clipboard and message boxes.
#include "support/capture.h"
#include "window_fixture.h"

TEST_F(WindowTest, CreatesHiddenUntilTheFirstPresent) {
    Create(640, 360);
    EXPECT_FALSE(PlatformWindow_IsShown());
    Window_Uncloak();
    EXPECT_TRUE(PlatformWindow_IsShown());
    EXPECT_EQ(g_pWindowState->uncloakCount, 1);
    EXPECT_EQ(g_pWindowState->handle, PlatformWindow_Handle());
    EXPECT_EQ(g_pWindowState->clientWidth, 640);
    EXPECT_EQ(Window_GetBaseWidth(), 640);
    int32_t w, h;
    PlatformWindow_GetClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
}

TEST_F(WindowTest, TheRecordKeepsItsLayout) {
    EXPECT_EQ(offsetof(WindowState, createStyle), 32u);
    EXPECT_EQ(offsetof(WindowState, minWidth), 48u);
    EXPECT_EQ(offsetof(WindowState, hasFocus), 64u);
    EXPECT_EQ(offsetof(WindowState, borderlessFullscreen), 67u);
    EXPECT_EQ(offsetof(WindowState, handle), 72u);
    EXPECT_EQ(offsetof(WindowState, childThreadId), 80u);
    EXPECT_EQ(offsetof(WindowState, uncloakCount), 88u);
    EXPECT_EQ(offsetof(WindowState, placement), 92u);
}

TEST_F(WindowTest, SizesOfZeroOrBeyondTheDisplay) {
    // The offscreen display is 1024 x 768.
    struct { int32_t w, h; uint32_t flags; int32_t ew, eh; } cases[] = {
        {0, 0, 0, 1, 1},
        {-5, 200, 0, 1, 200},
        {2000, 600, 0, 1024, 600},
        {2000, 1000, 0, 1024, 768},
        {2048, 1536, kWindowFlag_KeepAspect, 1024, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        g_GameHeader.windowFlags = c.flags;
        Window_Create(c.w, c.h);
        ASSERT_TRUE(Window_Exists());
        int32_t w, h;
        PlatformWindow_GetClientSize(&w, &h);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(g_pWindowState->clientWidth, c.ew);
        Window_Destroy();
    }
}

TEST_F(WindowTest, FitToScreenKeepsTheAspectOnlyWhenAsked) {
    // 2000 x 1200 on 1920 x 1080 with a 40-pixel frame.
    int32_t w = 2000, h = 1200;
    Window_FitToScreen(&w, &h, 1920, 1080, 40, true);
    EXPECT_EQ(h, 1040);
    EXPECT_EQ(w, 1733);  // 1920 x 1152 first, then shrunk to the available height
    w = 2000, h = 1200;
    Window_FitToScreen(&w, &h, 1920, 1080, 40, false);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1040);
}

TEST_F(WindowTest, WallpaperAreaByMonitorMode) {
    const MonitorRect two[] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1200}};
    struct { int32_t mode, index; MonitorRect expected; } cases[] = {
        {kMonitorSpan, 0, {0, 0, 3840, 1200}},
        {kMonitorIndex, 1, {1920, 0, 3840, 1200}},
        {kMonitorIndex, 5, {0, 0, 1920, 1080}},
        {kMonitorMain, 1, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.index);
        const MonitorRect r = Window_WallpaperArea(two, 2, 0, c.mode, c.index);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(WindowTest, WallpaperModeOpensANormalWindowNeverOccluded) {
    g_RunSettings.wallpaper = true;
    Create(320, 200);
    // The window covers the (only) monitor and is never reported occluded.
    EXPECT_EQ(g_pWindowState->clientWidth, 1024);
    EXPECT_FALSE(Window_IsOccluded());
    ConsoleCapture capture;
    Window_SetMouseHook(true);
    EXPECT_TRUE(capture.contains("#######!!!!!####### Hooking Mouse Input\n"));
    EXPECT_TRUE(Window_MouseHooked());
}

TEST_F(WindowTest, CursorStartsHiddenWithoutTheHeaderFlag) {
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        g_GameHeader.windowFlags = shown ? kWindowFlag_ShowCursor : 0;
        Window_Create(100, 100);
        EXPECT_EQ(Window_GetCursor(), shown ? 0 : -1);
        EXPECT_EQ(Window_CurrentCursorEntry(), shown ? kCursor_Arrow : kCursor_None);
        Window_Destroy();
    }
}

TEST_F(WindowTest, CursorKindsChooseTheirCursor) {
    Create();
    struct { int32_t kind; int32_t entry; } cases[] = {
        {0, kCursor_Arrow}, {-2, kCursor_Arrow}, {-1, kCursor_None}, {-5, kCursor_None}, {-3, kCursor_Cross},
        {-4, kCursor_IBeam}, {-6, kCursor_SizeNESW}, {-7, kCursor_SizeNS}, {-8, kCursor_SizeNWSE}, {-9, kCursor_SizeWE},
        {-10, kCursor_UpArrow}, {-11, kCursor_Wait}, {-12, kCursor_Hand}, {-21, kCursor_Hand}, {-13, kCursor_No},
        {-18, kCursor_No}, {-19, kCursor_AppStarting}, {-22, kCursor_SizeAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Window_SetCursor(c.kind);
        EXPECT_EQ(Window_GetCursor(), c.kind);
        EXPECT_EQ(Window_CurrentCursorEntry(), c.entry);
    }
    // Kinds without a cursor are kept but change nothing visible.
    for (int32_t kind : {-20, -23, 1}) {
        Window_SetCursor(-4);
        Window_SetCursor(kind);
        EXPECT_EQ(Window_GetCursor(), kind);
        EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_IBeam);
    }
}

TEST_F(WindowTest, LockedMouseHidesEveryCursorUntilUnlocked) {
    Create();
    Window_SetCursor(-3);
    Window_SetMouseLocked(true);
    EXPECT_EQ(Window_MouseLockCountdown(), 10);
    EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_None);
    Window_SetCursor(-12);
    EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_None);
    Window_SetMouseLocked(false);
    EXPECT_EQ(Window_CurrentCursorEntry(), kCursor_Hand);
}

TEST_F(WindowTest, FullscreenRemembersTheWindowedSize) {
    Create();
    g_DisplayState.portWidth = 640;
    g_DisplayState.portHeight = 360;
    Window_SetFullscreen(false);  // already windowed: nothing
    EXPECT_FALSE(g_DisplayState.windowResized);
    Window_SetFullscreen(true);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(g_pWindowState->savedWidth, 640);
    EXPECT_EQ(g_pWindowState->savedHeight, 360);
    EXPECT_TRUE(g_DisplayState.windowResized);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 10);
    // While fullscreen, a new size is only recorded.
    Window_SetSize(800, 600);
    EXPECT_EQ(g_DisplayState.requestedCanvasWidth, 800);
    int32_t w, h;
    PlatformWindow_GetClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    // Leaving it: the request stays for the display reset to apply.
    Window_SetFullscreen(false);
    EXPECT_EQ(g_DisplayState.requestedCanvasWidth, 800);
    EXPECT_EQ(g_DisplayState.requestedCanvasHeight, 600);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 10);
}

TEST_F(WindowTest, SetSizeWithTheCurrentSizeDoesNotResetTheDisplay) {
    Create(640, 360);
    Window_SetSize(640, 360);
    EXPECT_FALSE(g_DisplayState.windowResized);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 0);
    Window_SetSize(0, 100);
    EXPECT_EQ(g_DisplayState.requestedCanvasWidth, 640);
    g_DisplayState.windowResizeCountdown = 1;
    Window_SetSize(700, 400);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 1);
    EXPECT_TRUE(g_DisplayState.windowResized);
}

TEST_F(WindowTest, ShowBorderFollowsTheStyles) {
    Create();
    EXPECT_TRUE(Window_GetShowBorder());
    Window_SetShowBorder(false);
    EXPECT_FALSE(Window_GetShowBorder());
    EXPECT_EQ(g_pWindowState->currentStyle, kStyle_Popup | kStyle_SysMenu);
    EXPECT_EQ(g_DisplayState.windowResizeCountdown, 10);
}

TEST_F(WindowTest, CaptionColourAndLimits) {
    Create();
    Window_SetCaption("Driftglass \xC3\xA9");
    EXPECT_STREQ(Window_GetCaption(), "Driftglass \xC3\xA9");
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(PlatformWindow_NativeHandle())), "Driftglass \xC3\xA9");
    // Without a caption the window still has a title: the project's name, else the runner's.
    const char* project = g_GameHeader.projectName;
    for (const char* name : {"e2e_project", static_cast<const char*>(nullptr)}) {
        g_GameHeader.projectName = name;
        Window_SetCaption(nullptr);
        EXPECT_STREQ(Window_GetCaption(), "");
        EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(PlatformWindow_NativeHandle())),
                     name ? name : "Korvane");
    }
    g_GameHeader.projectName = project;
    Window_SetColour(0x12345678);
    EXPECT_EQ(Window_GetColour(), 0x345678u);
    Window_SetMinWidth(200);
    Window_SetMaxHeight(-1);
    EXPECT_EQ(g_pWindowState->minWidth, 200);
    EXPECT_EQ(g_pWindowState->maxHeight, -1);
}

TEST_F(WindowTest, AppSurfaceRectLetterboxesWithKeepAspect) {
    g_DisplayState.portWidth = 1920;
    g_DisplayState.portHeight = 1080;
    g_DisplayState.appSurfaceWidth = 1024;
    g_DisplayState.appSurfaceHeight = 768;
    int32_t x1, y1, x2, y2;
    Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 1920);
    g_GameHeader.windowFlags = kWindowFlag_KeepAspect;
    Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 240);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 1680);
    EXPECT_EQ(y2, 1080);
}

TEST_F(WindowTest, BestDisplayByOverlapThenDistance) {
    // Two monitors side by side: the list as Display_ListWithOverlap makes it.
    const double list[] = {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3840, 1080};
    EXPECT_EQ(Display_FindBest(1800, 100, 400, 300, 2, list, false), 1);  // more of it on the second
    EXPECT_EQ(Display_FindBest(1700, 100, 400, 300, 2, list, false), 0);
    EXPECT_EQ(Display_FindBest(5000, 100, 400, 300, 2, list, false), -1);
    EXPECT_EQ(Display_FindBest(5000, 100, 400, 300, 2, list, true), 1);
    EXPECT_EQ(Display_FindBest(-900, 100, 400, 300, 2, list, true), 0);
}

TEST_F(WindowTest, VisibleRectsAndKeepingTheWindowOnADisplay) {
    Create(200, 100);
    std::vector<double> list;
    ASSERT_EQ(Display_ListWithOverlap(2000, 0, 2100, 100, &list), 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[2], 0);
    EXPECT_EQ(list[6], 1024);
    ASSERT_EQ(Display_ListWithOverlap(1000, 700, 1100, 800, &list), 1);
    EXPECT_EQ(list[0], 1000);
    EXPECT_EQ(list[3], 768);
    // Dragged off every monitor: back to the nearest edge.
    PlatformWindow_SetClientPosition(3000, 100);
    Window_KeepOnDisplay();
    EXPECT_EQ(Window_GetX(), 1024 - 200);
    EXPECT_EQ(Window_GetY(), 100);
}

TEST_F(WindowTest, ClipboardRoundTripAndEmptying) {
    Create();
    if (!PlatformClipboard_SetText("probe")) GTEST_SKIP() << "this video driver has no clipboard: " << PlatformWindow_DriverName();
    Clipboard_SetText("caf\xC3\xA9 \xF0\x9F\x98\x80", strlen("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_TRUE(Clipboard_HasText());
    EXPECT_EQ(Clipboard_GetText(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // Text that is not UTF-8 goes on the clipboard repaired.
    Clipboard_SetText("a\xFF" "b", 3);
    EXPECT_EQ(Clipboard_GetText(), "a\xEF\xBF\xBD" "b");
    Clipboard_SetText("", 0);
    EXPECT_FALSE(Clipboard_HasText());
    EXPECT_EQ(Clipboard_GetText(), "");
}

TEST(ClipboardText, MalformedInputIsRepaired) {
    struct { std::string in, out; } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong slash
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},            // cut short at the end
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Clipboard_Sanitize(c.in.data(), c.in.size()), c.out);
    }
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(PlatformText_Utf16ToUtf8(lone, 3), "x\xEF\xBF\xBDy");
}

TEST_F(WindowTest, MessageBoxesAreLoggedWhenNoOneCanAnswer) {
    Create();
    ConsoleCapture capture;
    ShowMessageBox("Failed to compile the scripts.");
    EXPECT_TRUE(capture.contains("Failed to compile the scripts.\n"));
    std::string path = "x";
    EXPECT_FALSE(Window_OpenFileDialog("*.win", &path));
    EXPECT_TRUE(path.empty());
}

TEST_F(WindowTest, ShutdownDestroysTheWindowAndDropsItsMessages) {
    Create();
    PlatformWindow_PostMessage(kMsg_Close, 0, 0, true);
    Window_Destroy();
    EXPECT_FALSE(Window_Exists());
    EXPECT_EQ(g_pWindowState->handle, 0u);
    PlatformMessage m;
    EXPECT_FALSE(PlatformWindow_PeekMessage(&m));
}
