// Dialogs through a scripted provider: the asynchronous queue, its ids and
// event maps, the modal builtins' results, file dialogs and the sandbox, the
// working folder, and the error dialog's buttons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "io/sandbox_fixture.h"
#include "platform/window/window.h"
#include "runner/base/memory.h"
#include "runner/core/refstring.h"
#include "runner/data/game_header.h"
#include "runner/input/dialogs.h"
#include "runner/input/input_functions.h"
#include "runner/io/async_requests.h"
#include "runner/window/window.h"
#include "input/dialog_events.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/value_text.h"

namespace {

using dialog_events::Event;
using dialog_events::Record;
constexpr auto events = dialog_events::Events;

class DialogsTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
        Function_FreeTable();
        Interaction_Register();
    }
    void TearDown() override {
        Dialogs_SetProvider(nullptr);
        AsyncRequests_Shutdown();
        DialogQueue_Reset();
        AsyncEvent_SetDispatcher(nullptr);
        Function_FreeTable();
        DsTest::TearDown();
    }
    void Script(const char* answers) {
        provider_ = std::make_unique<ScriptedDialogProvider>(answers);
        Dialogs_SetProvider(provider_.get());
    }
    static std::string Call(const char* name, std::vector<RValue> args = {}) {
        HeldValue r = CallBuiltin(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return RValue_GetKind(&r) == KIND_UNDEFINED ? "undefined" : TextOf(r);
    }
    // One delivery pass: the events it ran, each map's entries as texts.
    static std::vector<Event> Pass() {
        events().clear();
        HandleHttpEvents();
        return events();
    }
    std::unique_ptr<ScriptedDialogProvider> provider_;
};

TEST_F(DialogsTest, AsynchronousDialogsAreShownOneAtATimeOldestFirst) {
    Script("ok|ok:12.5|cancel");
    const int32_t first = std::stoi(Call("show_message_async", {Str("one")}));
    const int32_t second = std::stoi(Call("get_integer_async", {Str("How many?"), Real(5)}));
    const int32_t third = std::stoi(Call("get_string_async", {Str("Name?"), Str("x")}));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(provider_->asked, "");  // the first is open, not yet answered
    std::vector<Event> e = Pass();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["id"], std::to_string(first));
    EXPECT_EQ(e[0]["status"], "1");
    EXPECT_EQ(DialogQueue_Count(), 2);
    e = Pass();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], (Event{{"id", std::to_string(second)}, {"result", "12.5"}, {"value", "12.50"}, {"status", "1"}}));
    e = Pass();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], (Event{{"id", std::to_string(third)}, {"result", ""}, {"value", "0"}, {"status", "0"}}));
    EXPECT_EQ(provider_->asked, "message: one\ninput: How many?\ninput: Name?\n");
    EXPECT_TRUE(Pass().empty());
}

TEST_F(DialogsTest, QuestionsAndLoginsCarryTheirAnswersAndNeverShowThePassword) {
    Script("yes|no|ok:bob#s3cret|ok:#pw|cancel");
    Call("show_question_async", {Str("Sure?")});
    Call("show_question_async", {Str("Really?")});
    Call("get_login_async", {Str("bob"), Str("default-password")});
    Call("get_login_async", {Str(""), Str("")});
    Call("get_login_async", {Str("x"), Str("y")});
    std::vector<Event> all;
    for (int i = 0; i < 5; ++i)
        for (const Event& e : Pass()) all.push_back(e);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]["result"], "1");
    EXPECT_EQ(all[0]["value"], "1");
    EXPECT_EQ(all[1]["result"], "");
    EXPECT_EQ(all[1]["status"], "0");
    EXPECT_EQ(all[2]["username"], "bob");
    EXPECT_EQ(all[2]["password"], "s3cret");
    EXPECT_EQ(all[2]["status"], "4");
    EXPECT_EQ(all[3]["status"], "0");
    EXPECT_EQ(all[4], (Event{{"id", all[4]["id"]}, {"username", ""}, {"password", ""}, {"status", "0"}}));
    EXPECT_EQ(provider_->asked.find("default-password"), std::string::npos);
}

TEST_F(DialogsTest, ModalDialogsAnswerAtOnceAndLeaveAWaitingRequestAlone) {
    Script("ok|ok:12.5|ok:abc|cancel|cancel|yes|no");
    Call("show_message_async", {Str("waiting")});  // open, answered by the next pass
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "5");
    EXPECT_EQ(provider_->asked, "input: n?\n");
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "12.50");
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "0");
    EXPECT_EQ(Call("get_integer", {Str("n?"), Real(5)}), "undefined");
    EXPECT_EQ(Call("get_string", {Str("s?"), Str("d")}), "");
    ConsoleCapture out;
    EXPECT_EQ(Call("show_question", {Real(7)}), "1");
    EXPECT_EQ(Call("show_question", {Str("q")}), "0");
    EXPECT_TRUE(out.contains("Finished dialog - IDOK"));
    EXPECT_TRUE(out.contains("Finished dialog - IDCANCEL"));
    // The script ran out: the waiting message still gets its OK.
    std::vector<Event> e = Pass();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["status"], "1");
}

TEST_F(DialogsTest, LongTextsAreCutWithinTheirBuffers) {
    const std::string longAnswer = "ok:" + std::string(9000, 'a');
    Script(longAnswer.c_str());
    EXPECT_EQ(Call("get_string", {Str("s?"), Str("")}).size(), kDialogFieldChars);
    // Without any answer left, a default over 8 KB comes back cut.
    Script("ok");
    const std::string longDefault(9000, 'b');
    EXPECT_EQ(Call("get_string", {Str("s?"), Str(longDefault.c_str())}).size(), kDialogFieldChars);
}

// The dialogs are titled as the game's window is: by the caption, else, for
// a game that gives none, by its project's name, else the runner's.
TEST_F(DialogsTest, DialogsShowTheTitleOfTheGamesWindow) {
    struct TitleRecorder : ScriptedDialogProvider {
        TitleRecorder() : ScriptedDialogProvider("ok:a|ok") {}
        bool Ask(const DialogAsk& ask, DialogAnswer* answer) override {
            titles.push_back(ask.caption);
            return ScriptedDialogProvider::Ask(ask, answer);
        }
        std::vector<std::string> titles;
    };
    const char* const project = g_GameHeader.projectName;
    const struct {
        const char* caption;
        const char* project;
        const char* title;
    } rows[] = {
        {"Drift Demo", "drift_demo", "Drift Demo"},
        {"", "drift_demo", "drift_demo"},
        {"", nullptr, "Korvane"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        g_GameHeader.projectName = r.project;
        Window_SetCaption(r.caption);
        TitleRecorder recorder;
        Dialogs_SetProvider(&recorder);
        Call("get_string", {Str("Name?"), Str("")});  // modal
        Call("show_message_async", {Str("hi")});     // in the window, answered at the next pass
        Pass();
        EXPECT_EQ(recorder.titles, (std::vector<std::string>{r.title, r.title}));
        EXPECT_STREQ(Window_GetCaption(), r.caption) << "scripts still read the game's own caption";
        Dialogs_SetProvider(nullptr);
    }
    g_GameHeader.projectName = project;
    Window_SetCaption("");
}

TEST_F(DialogsTest, ShowErrorRaisesItsMessageWithoutFormattingIt) {
    Call("show_error", {Str("100% %s %d broken"), Bool(true)});
    EXPECT_EQ(raised(), std::vector<std::string>{"100% %s %d broken"});
    ConsoleCapture out;
    EXPECT_EQ(Call("load_info", {Str("x")}), "0");
    Call("show_info");
    EXPECT_TRUE(out.contains("load_info(str) not supported"));
    EXPECT_TRUE(out.contains("show_info(str) not supported"));
}

TEST_F(DialogsTest, TheErrorDialogCopiesClearsAndOffersIgnoreOnlyWhenAllowed) {
    ASSERT_TRUE(PlatformWindow_Init());
    PlatformClipboard_SetText("before");
    Script("copy|abort|ignore|clear|copy|abort|ignore");
    EXPECT_EQ(ErrorDialog_Show("the error", false), 1);
    EXPECT_EQ(PlatformClipboard_GetText(), "the error");
    // Ignore is not there: the press does nothing; after Clear, Copy copies nothing.
    PlatformClipboard_SetText("before");
    EXPECT_EQ(ErrorDialog_Show("second", false), 1);
    EXPECT_EQ(PlatformClipboard_GetText(), "before");
    EXPECT_EQ(ErrorDialog_Show("third", true), 0);
    EXPECT_NE(provider_->asked.find("error: third [Ignore]"), std::string::npos);
}

class FileDialogsTest : public SandboxTest {
protected:
    void TearDown() override {
        Dialogs_SetProvider(nullptr);
        SandboxTest::TearDown();
    }
};

// Changes the working folder as a system dialog may, then answers a script.
class WanderingProvider : public ScriptedDialogProvider {
public:
    using ScriptedDialogProvider::ScriptedDialogProvider;
    bool File(const FileDialogAsk& ask, std::string* path) override {
        if (chdir("/") != 0) return false;
        return ScriptedDialogProvider::File(ask, path);
    }
};

TEST_F(FileDialogsTest, APickedFileIsReadableItsSiblingIsNotAndTheWorkingFolderStays) {
    const std::string outside = root_ + "/outside/";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "picked.txt") << "picked";
    std::ofstream(outside + "sibling.txt") << "sibling";
    const std::string script = "cancel|ok:" + outside + "picked.txt";
    WanderingProvider provider(script.c_str());
    Dialogs_SetProvider(&provider);
    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::string path;
    EXPECT_FALSE(FileDialog_Run(false, "Text|*.txt", "a", nullptr, nullptr, &path));
    EXPECT_TRUE(FileDialog_Run(false, "Text|*.txt", "a", nullptr, nullptr, &path));
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(path, outside + "picked.txt");
    uint32_t size = 0;
    char* text = LoadSave_ReadBundleFile((outside + "picked.txt").c_str(), &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size), "picked");
    KV_FREE(text);
    EXPECT_EQ(LoadSave_ReadBundleFile((outside + "sibling.txt").c_str(), &size), nullptr);
}

TEST(FileDialogExtension, TheFirstPatternGivesTheSaveDialogItsExtension) {
    struct Row {
        const char* filter;
        const char* extension;
    } rows[] = {{"Images|*.png", "png"}, {"Text|*.txt|All|*.*", "txt"}, {"Any|*", ""}, {"no bar.png", ""}, {nullptr, ""}};
    for (const Row& r : rows) EXPECT_EQ(FileDialog_DefaultExtension(r.filter), r.extension) << (r.filter ? r.filter : "null");
    ScriptedDialogProvider provider("cancel");
    Dialogs_SetProvider(&provider);
    std::string path;
    EXPECT_FALSE(FileDialog_Run(true, "Images|*.png", "shot", nullptr, nullptr, &path));
    EXPECT_EQ(provider.asked, "save: shot .png\n");
    Dialogs_SetProvider(nullptr);
}

}  // namespace
