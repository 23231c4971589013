// The engine's own dialogs in the game window: their states driven by typed
// units and clicks, its layout fitted to the prompt, and the whole road on the
// offscreen driver: the windowing system's events pushed, pumped into the
// dialog, the answers delivered as the dialog event or returned by the
// synchronous builtins.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "platform/window/window.h"
#include "runner/data/command_line.h"
#include "runner/gfx/texture_page.h"
#include "runner/input/dialog_overlay.h"
#include "runner/input/dialogs.h"
#include "runner/input/input_functions.h"
#include "runner/input/input_state.h"
#include "runner/io/async_requests.h"
#include "runner/run/run_state.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "input/dialog_events.h"
#include "support/builtin_call.h"
#include "support/value_text.h"

namespace {

// Every character ten pixels wide.
float TenEach(const char* text) {
    float w = 0;
    for (const char* p = text; *p; ++p)
        if ((uint8_t(*p) & 0xC0) != 0x80) w += 10;
    return w;
}

std::vector<uint16_t> Units(const std::u16string& s) { return {s.begin(), s.end()}; }

struct TypingCase {
    const char* name;
    int32_t kind;
    const char* first;   // default text, or default user name
    const char* second;  // default password
    std::u16string typed;
    bool answered, ok;
    const char* text;
    const char* password;
};

TEST(DialogOverlayStates, TypedUnitsGiveTheAnswer) {
    const TypingCase cases[] = {
        {"typed then OK", kDialogInput, "", "", u"abc\r", true, true, "abc", ""},
        {"the default kept", kDialogInput, "5", "", u"\r", true, true, "5", ""},
        {"backspace", kDialogInput, "12", "", u"\b\b\b7.5\r", true, true, "7.5", ""},
        {"escape cancels", kDialogInput, "keep", "", u"xyz\x1b", true, false, "", ""},
        {"no answer yet", kDialogInput, "", "", u"abc", false, false, "", ""},
        {"control characters type nothing", kDialogInput, "", "", u"a\x01\x7f\nb\r", true, true, "ab", ""},
        {"tab stays in one field", kDialogInput, "", "", u"a\tb\r", true, true, "ab", ""},
        {"a pair becomes one character", kDialogInput, "", "", u"x\U0001F600\r", true, true, "x\xF0\x9F\x98\x80", ""},
        {"backspace takes a whole character", kDialogInput, "\xC3\xA9t\xC3\xA9", "", u"\b\b\r", true, true,
         "\xC3\xA9", ""},
        {"a lone low surrogate types nothing", kDialogInput, "", "", u"a\xDC00\r", true, true, "a", ""},
        {"login defaults", kDialogLogin, "bob", "pw", u"\r", true, true, "bob", "pw"},
        {"login tab to the password", kDialogLogin, "", "", u"ann\ts3cret\r", true, true, "ann", "s3cret"},
        {"login tab back", kDialogLogin, "a", "", u"\t1\tb\r", true, true, "ab", "1"},
        {"login cancelled", kDialogLogin, "bob", "pw", u"\x1b", true, false, "", ""},
        {"typing after the answer is ignored", kDialogInput, "", "", u"a\rb", true, true, "a", ""},
        {"question: return is Yes", kDialogQuestion, "", "", u"ab\r", true, true, "1", ""},
        {"question: escape is No", kDialogQuestion, "", "", u"\tx\x1b", true, false, "", ""},
        {"message: return is OK", kDialogMessage, "", "", u"\r", true, true, "OK", ""},
        {"message: escape does nothing", kDialogMessage, "", "", u"\x1b\b\t", false, false, "", ""},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogOverlay o;
        DialogAsk ask;
        ask.kind = c.kind;
        if (c.kind == kDialogLogin) {
            ask.caption = c.first;
            ask.prompt = c.second;
        } else {
            ask.defaultText = c.first;
        }
        o.Open(ask);
        for (uint16_t u : Units(c.typed)) EXPECT_TRUE(o.Character(u));
        EXPECT_EQ(o.Answered(), c.answered);
        DialogAnswer a;
        EXPECT_EQ(o.TakeAnswer(&a), c.answered);
        if (!c.answered) continue;
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.password, c.password);
        EXPECT_FALSE(o.IsOpen());
        EXPECT_FALSE(o.Character('x'));  // closed: the game gets its keys again
    }
}

TEST(DialogOverlayStates, FieldsAreBoundedThePasswordMaskedAndWipedOnClose) {
    DialogOverlay o;
    DialogAsk ask;
    ask.kind = kDialogLogin;
    ask.caption = "me";
    ask.prompt = "hunter2";
    o.Open(ask);
    // The default password lives in its field only.
    EXPECT_TRUE(o.Ask().prompt.empty());
    EXPECT_EQ(o.Shown(0), "me");
    EXPECT_EQ(o.Shown(1), "*******");
    o.Character('\t');
    o.Character(0x00E9);
    EXPECT_EQ(o.Shown(1), "********");  // one star a character, not a byte
    for (int i = 0; i < 5000; ++i) o.Character('x');
    EXPECT_EQ(o.Field(1).size(), kDialogFieldChars + 1);  // 4096 characters, é taking two bytes
    o.Close();
    EXPECT_TRUE(o.Field(0).empty());
    EXPECT_TRUE(o.Field(1).empty());
    EXPECT_FALSE(o.Answered());

    // Four-byte characters reach the byte limit before the character limit.
    ask.kind = kDialogInput;
    o.Open(ask);
    for (int i = 0; i < 4096; ++i) {
        o.Character(0xD83D);
        o.Character(0xDE00);
    }
    EXPECT_LE(o.Field(0).size(), kDialogTextBytes);
    EXPECT_EQ(o.Field(0).size() % 4, 0u);
}

TEST(DialogOverlayLayout, PromptLinesAreCountedAndGrowTheDialog) {
    struct Case {
        const char* text;
        float width;
        int32_t lines;
    } cases[] = {
        {"", 100, 2},
        {"abc", 100, 2},
        {"a\nb\nc", 100, 4},
        {"a\r\nb", 100, 3},
        {"one two three", 100, 3},       // "one two" fits in 70, "three" goes under it
        {"one two three", 55, 4},        // one word a line
        {"abcdefghijklmnop", 100, 2},    // a word wider than the control stands alone
        {"ab cd\nefgh ijkl mnop", 100, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dialog_FitTextLines(c.text, c.width, TenEach), c.lines);
    }

    const float h = 13;
    const OverlayLayout one = DialogOverlay_Layout(kDialogInput, "Name?", 1280, 720, h, TenEach);
    const OverlayLayout three = DialogOverlay_Layout(kDialogInput, "One\nTwo\nThree", 1280, 720, h, TenEach);
    const float oneHeight = one.box.y2 - one.box.y1, threeHeight = three.box.y2 - three.box.y1;
    EXPECT_FLOAT_EQ(threeHeight - oneHeight, 2 * h);
    EXPECT_FLOAT_EQ(three.box.x2 - three.box.x1, one.box.x2 - one.box.x1);
    // What is under the prompt keeps its place against the box's bottom.
    EXPECT_FLOAT_EQ(three.box.y2 - three.ok.y1, one.box.y2 - one.ok.y1);
    EXPECT_FLOAT_EQ(three.box.y2 - three.field[0].y1, one.box.y2 - one.field[0].y1);
    EXPECT_GE(three.field[0].y1, three.prompt.y2);
    // Centred in the window.
    EXPECT_NEAR(one.box.x1 + one.box.x2, 1280, 1);
    EXPECT_NEAR(one.box.y1 + one.box.y2, 720, 1);

    // A question and a message fit their text the same way and have no field.
    for (int32_t kind : {kDialogQuestion, kDialogMessage}) {
        const OverlayLayout a = DialogOverlay_Layout(kind, "Sure?", 1280, 720, h, TenEach);
        const OverlayLayout b = DialogOverlay_Layout(kind, std::string(60, 'w') + " " + std::string(20, 'w') + "\n\n\n\n",
                                                     1280, 720, h, TenEach);
        EXPECT_EQ(a.fields, 0);
        EXPECT_EQ(b.promptLines, 7);
        EXPECT_GT(b.box.y2 - b.box.y1, a.box.y2 - a.box.y1);
        EXPECT_FLOAT_EQ(b.box.y2 - b.ok.y1, a.box.y2 - a.ok.y1);
        EXPECT_EQ(a.cancel.x2 > a.cancel.x1, kind == kDialogQuestion);  // a message has only OK
    }

    const OverlayLayout login = DialogOverlay_Layout(kDialogLogin, "", 640, 360, h, TenEach);
    EXPECT_EQ(login.fields, 2);
    EXPECT_LT(login.ok.x1, login.cancel.x1);
    EXPECT_LT(login.field[0].y1, login.field[1].y1);
    // A wide font pushes the fields past its labels, and the box widens as much.
    auto wide = [](const char* text) { return 3 * TenEach(text); };
    const OverlayLayout wider = DialogOverlay_Layout(kDialogLogin, "", 640, 360, h, wide);
    EXPECT_GE(wider.field[0].x1, wider.label[0].x1 + 240);
    EXPECT_GE(wider.field[1].x1, wider.label[1].x1 + 240);
    EXPECT_FLOAT_EQ((wider.box.x2 - wider.field[0].x2) , (login.box.x2 - login.field[0].x2));
    EXPECT_FLOAT_EQ((wider.box.x2 - wider.cancel.x1), (login.box.x2 - login.cancel.x1));
}

TEST(DialogOverlayLayout, ClicksAnswerOrMoveTheFocus) {
    const OverlayLayout l = DialogOverlay_Layout(kDialogLogin, "", 640, 360, 13, TenEach);
    auto centre = [](const OverlayRect& r, float* x, float* y) {
        *x = (r.x1 + r.x2) / 2;
        *y = (r.y1 + r.y2) / 2;
    };
    DialogOverlay o;
    DialogAsk ask;
    ask.kind = kDialogLogin;
    o.Open(ask);
    float x, y;
    EXPECT_FALSE(o.Click(l.box.x1 - 5, l.box.y1 - 5, l));  // outside: the game's click
    centre(l.field[1], &x, &y);
    EXPECT_TRUE(o.Click(x, y, l));
    EXPECT_EQ(o.Focus(), 1);
    o.Character('p');
    centre(l.field[0], &x, &y);
    o.Click(x, y, l);
    o.Character('u');
    centre(l.title, &x, &y);
    EXPECT_TRUE(o.Click(x, y, l));  // on the dialog, no answer
    EXPECT_FALSE(o.Answered());
    centre(l.ok, &x, &y);
    o.Click(x, y, l);
    DialogAnswer a;
    ASSERT_TRUE(o.TakeAnswer(&a));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "u");
    EXPECT_EQ(a.password, "p");

    o.Open(ask);
    centre(l.cancel, &x, &y);
    o.Click(x, y, l);
    ASSERT_TRUE(o.TakeAnswer(&a));
    EXPECT_FALSE(a.ok);
}

// ---- the whole road on the offscreen driver ---------------------------------------------------

using dialog_events::Event;
using dialog_events::Record;
constexpr auto events = dialog_events::Events;

class DialogWindowTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Window_Reset();
        DisplayState_Reset();
        RunningFlag = 1;
        IO_SetSystemKeyReader([](int32_t) { return false; });
        IO_Init();
        Window_Create(640, 360);
        ASSERT_TRUE(Window_Exists());
        PlatformWindow_FlushMessages();
        IO_Update();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
        Function_FreeTable();
        Interaction_Register();
        provider_ = Dialogs_MakeWindowProvider();
        Dialogs_SetProvider(provider_.get());
    }
    void TearDown() override {
        Dialogs_SetProvider(nullptr);
        AsyncRequests_Shutdown();
        DialogQueue_Reset();
        AsyncEvent_SetDispatcher(nullptr);
        Function_FreeTable();
        IO_SetSystemKeyReader(nullptr);
        IO_Shutdown();
        Window_Destroy();
        Window_Reset();
        DisplayState_Reset();
        RunSettings_Shutdown();
        RunState_Reset();
        // The overlay's text lays out in the built-in font, whose sheet is a texture page.
        Texture_FreeAll();
        DsTest::TearDown();
    }
    static uint32_t WindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(PlatformWindow_NativeHandle())); }
    static void Type(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    static void Press(SDL_Scancode sc) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = WindowId();
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = sc;
            SDL_PushEvent(&e);
        }
    }
    static void Click(float x, float y) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = WindowId();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = int32_t(x);
            e.button.y = int32_t(y);
            SDL_PushEvent(&e);
        }
    }
    // A frame as far as dialogs go: the pump, the input update, the request pass.
    static std::vector<Event> Frame() {
        events().clear();
        Window_ProcessMessages();
        IO_Update();
        HandleHttpEvents();
        return events();
    }
    static std::string Call(const char* name, std::vector<RValue> args = {}) {
        HeldValue r = CallBuiltin(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return RValue_GetKind(&r) == KIND_UNDEFINED ? "undefined" : TextOf(r);
    }
    std::unique_ptr<DialogProvider> provider_;
};

TEST_F(DialogWindowTest, AsynchronousEntryTakesTheWindowsTypingAndAnswersThroughTheEvent) {
    const std::string id = Call("get_integer_async", {Str("How many?"), Real(5)});
    ASSERT_TRUE(Dialogs_Overlay().IsOpen());
    EXPECT_EQ(Dialogs_Overlay().Field(0), "5");
    EXPECT_TRUE(Frame().empty());  // open: the game runs on
    Press(SDL_SCANCODE_BACKSPACE);
    Type("12.5");
    EXPECT_TRUE(Frame().empty());
    // The game saw none of it.
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(IO_KeyIsDown(0x08));
    Press(SDL_SCANCODE_RETURN);
    const std::vector<Event> e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], (Event{{"id", id}, {"result", "12.5"}, {"value", "12.50"}, {"status", "1"}}));
    EXPECT_FALSE(Dialogs_Overlay().IsOpen());
    // Closed: typing is the game's again.
    Type("z");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "z");
}

TEST_F(DialogWindowTest, LoginsQueueBehindEachOtherAndLeaveNoPasswordBehind) {
    Call("get_login_async", {Str("bob"), Str("default-pw")});
    const std::string second = Call("get_login_async", {Str(""), Str("")});
    EXPECT_EQ(DialogQueue_Count(), 2);
    // The first one: the defaults, the password replaced through its field.
    Press(SDL_SCANCODE_TAB);
    for (int i = 0; i < 10; ++i) Press(SDL_SCANCODE_BACKSPACE);
    Type("s3cret");
    EXPECT_EQ(Dialogs_Overlay().Shown(1), "**********");  // the default, masked: not pumped yet
    Frame();
    EXPECT_EQ(Dialogs_Overlay().Shown(1), "******");
    const OverlayLayout l = DialogOverlay_CurrentLayout(640, 360);
    Click((l.ok.x1 + l.ok.x2) / 2, (l.ok.y1 + l.ok.y2) / 2);
    std::vector<Event> e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["username"], "bob");
    EXPECT_EQ(e[0]["password"], "s3cret");
    EXPECT_EQ(e[0]["status"], "4");
    // The click on the dialog was not the game's.
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    // The second is shown in the frame the first one's event ran; cancelled.
    ASSERT_TRUE(Dialogs_Overlay().IsOpen());
    EXPECT_TRUE(Dialogs_Overlay().Field(0).empty());
    Press(SDL_SCANCODE_ESCAPE);
    e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], (Event{{"id", second}, {"username", ""}, {"password", ""}, {"status", "0"}}));
    EXPECT_TRUE(Dialogs_Overlay().Field(1).empty());
}

TEST_F(DialogWindowTest, AsynchronousQuestionsAndMessagesAreTheEnginesToo) {
    const std::string question = Call("show_question_async", {Str("Sure?")});
    Call("show_message_async", {Str("Saved.")});
    ASSERT_TRUE(Dialogs_Overlay().IsOpen());
    EXPECT_EQ(Dialogs_Overlay().Kind(), kDialogQuestion);
    Type("y");
    Press(SDL_SCANCODE_RETURN);
    std::vector<Event> e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], (Event{{"id", question}, {"result", "1"}, {"value", "1"}, {"status", "1"}}));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // The message: escape leaves it up, its OK button answers.
    ASSERT_EQ(Dialogs_Overlay().Kind(), kDialogMessage);
    Press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(Frame().empty());
    const OverlayLayout l = DialogOverlay_CurrentLayout(640, 360);
    Click((l.ok.x1 + l.ok.x2) / 2, (l.ok.y1 + l.ok.y2) / 2);
    e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].at("status"), "1");
    EXPECT_FALSE(Dialogs_Overlay().IsOpen());
}

TEST_F(DialogWindowTest, SynchronousEntryWaitsForTheAnswerAndLeavesAWaitingRequestAlone) {
    Call("get_string_async", {Str("later"), Str("async")});
    // What the player types while the call waits.
    Type("abc");
    Press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(Call("get_string", {Str("Name?"), Str("")}), "abc");
    Press(SDL_SCANCODE_BACKSPACE);
    Type("12.5");
    Press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "12.50");
    Press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "undefined");
    Press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Call("get_string", {Str("s?"), Str("d")}), "");
    // The waiting request kept its own dialog and default.
    ASSERT_TRUE(Dialogs_Overlay().IsOpen());
    EXPECT_EQ(Dialogs_Overlay().Field(0), "async");
    EXPECT_TRUE(Frame().empty());
    Press(SDL_SCANCODE_RETURN);
    const std::vector<Event> e = Frame();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].at("result"), "async");
}

TEST_F(DialogWindowTest, ClosingTheWindowCancelsAWaitingCallAndStillEndsTheGame) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = WindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_EQ(Call("get_string", {Str("Name?"), Str("x")}), "");
    // The frame loop still gets the quit.
    EXPECT_TRUE(Window_ProcessMessages() || Window_QuitReceived());
    // Once quitting, a later call does not wait at all.
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(1)}), "undefined");
}

}  // namespace
