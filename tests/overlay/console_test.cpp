// The overlay's log and console: trimming by whole lines, appends from many
// threads, commands typed by how their words read, unknown words, builtin
// variables, errors inside a command, completion order and the history.
#include <atomic>
#include <set>
#include <thread>

#include "overlay/overlay_fixture.h"
#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"

namespace {

TEST(DebugLog, TrimsWholeLeadingLinesOnlyWhenABreakEndsBeyondTheExcess) {
    const struct Case {
        const char* text;
        size_t limit;
        const char* kept;
    } cases[] = {
        {"ab\ncd\nef\n", 9, "ab\ncd\nef\n"},  // within the limit
        {"ab\ncd\nef\n", 7, "cd\nef\n"},      // excess 2: the first break ends at 3
        {"ab\ncd\nef\n", 4, "ef\n"},          // excess 5: the break ending at 6
        {"ab\r\ncd\n", 4, "cd\n"},            // CR LF is one break
        {"ab\n\rcd\n", 4, "cd\n"},            // and LF CR
        {"ab\rcd\n", 4, "cd\n"},              // a lone CR
        {"abcdefgh\n", 4, ""},                // a long line with its break goes whole
        {"abcdefgh", 4, "abcdefgh"},          // no break beyond the excess: kept until one comes
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        DebugLog_Trim(&text, c.limit);
        EXPECT_EQ(text, c.kept) << c.text;
    }
}

// Four threads print at once, one of them also reading the log under its own
// lock meanwhile: nothing deadlocks and no line is lost or torn while the log
// stays within its size; under more output than it holds, it keeps its size
// and only whole lines.
void Write(int thread, int lines) {
    char line[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "t%d-%04d\n", thread, i);
        DebugLog_Append(line);
        if (thread == 0 && i % 50 == 0) (void)DebugLog_Text();
    }
}
std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(log.substr(start) + "<torn>");
            break;
        }
        out.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(DebugLog, FourThreadsAppendingAtOnceLoseAndTearNothing) {
    for (int lines : {250, 5000}) {
        DebugLog_Clear();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back(Write, t, lines);
        for (auto& t : threads) t.join();
        const std::string log = DebugLog_Text();
        EXPECT_LE(log.size(), kDebugLogBytes);
        const std::vector<std::string> got = Lines(log);
        std::set<std::string> distinct;
        for (const std::string& line : got) {
            int thread = -1, index = -1;
            EXPECT_EQ(line.size(), 7u) << line;
            EXPECT_EQ(std::sscanf(line.c_str(), "t%d-%d", &thread, &index), 2) << line;
            distinct.insert(line);
        }
        EXPECT_EQ(distinct.size(), got.size()) << "no line twice";
        if (lines == 250) EXPECT_EQ(got.size(), 1000u) << "everything fits: every line is there";
        else EXPECT_GT(log.size(), kDebugLogBytes - 8);
    }
}

class ConsoleTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        g_args.clear();
        g_ConsoleSettings.outputHook = DebugLog_Append;
        Function_Add("test_args", F_Args, -1, 1);
        Function_Add("test_fails", F_Fails, -1, 1);
        Function_Add("script_execute", F_Execute, -1, 1);
        BuiltinVar_Add(
            "test_level",
            [](CInstance*, int32_t, RValue& r) {
                r.kind = KIND_REAL;
                r.real = 7;
                return true;
            },
            nullptr, 0);
    }
    static void F_Args(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
        for (int i = 0; i < argc; ++i) {
            g_args.push_back(RValue_GetKind(&args[i]));
        }
        RValue_Release(&result);
        result.kind = KIND_REAL;
        result.real = argc;
    }
    static void F_Fails(RValue&, CInstance*, CInstance*, int, RValue*) {
        RValue thrown;
        Exception_MakeStruct(&thrown, "it broke", "it broke", "test", 1, nullptr, 0);
        Exception_Throw(thrown);
    }
    static void F_Execute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
        std::vector<RValue*> rest;
        for (int i = 1; i < argc; ++i) rest.push_back(&args[i]);
        Function_CallByIndex(self, other, result, argc - 1, RValue_ToInt32(&args[0]), rest.data());
    }
    static std::string Run(const char* line) {
        DebugLog_Clear();
        DebugConsole_Submit(line);
        return DebugLog_Text();
    }
    static std::vector<uint32_t> g_args;
};
std::vector<uint32_t> ConsoleTest::g_args;

TEST_F(ConsoleTest, CommandsRunWithTheirWordsTypedAndPrintTheirResult) {
    EXPECT_EQ(Run("test_args \"ab\" global true 2.5 word"), ">test_args \"ab\" global true 2.5 word\n5\n");
    EXPECT_EQ(g_args, (std::vector<uint32_t>{KIND_STRING, KIND_OBJECT, KIND_BOOL, KIND_REAL, KIND_STRING}));
    EXPECT_EQ(Run("nothing_by_this_name 1"),
              ">nothing_by_this_name 1\nERROR : unknown command \"nothing_by_this_name\"\n");
    EXPECT_EQ(Run("test_level"), ">test_level\n7\n") << "a builtin variable is read";
    EXPECT_EQ(Run("test_fails"), ">test_fails\nERROR : it broke\n\n") << "the error is printed";
    EXPECT_EQ(Run("test_args"), ">test_args\n0\n") << "and the console goes on";
    EXPECT_EQ(Run("   "), "") << "a blank line runs nothing";
    EXPECT_EQ(DebugConsole_History().size(), 5u);
}

TEST_F(ConsoleTest, HistoryRecallsTheLastThenWrapsAround) {
    EXPECT_EQ(DebugConsole_Recall(true), "");
    Run("test_args 1");
    Run("test_args 2");
    EXPECT_EQ(DebugConsole_Recall(true), "test_args 2");
    EXPECT_EQ(DebugConsole_Recall(true), "test_args 1");
    EXPECT_EQ(DebugConsole_Recall(true), "test_args 2");
    EXPECT_EQ(DebugConsole_Recall(false), "test_args 1");
}

TEST_F(ConsoleTest, CandidatesBeginningWithTheWordComeFirstShortestFirst) {
    Function_Add("room_goto", F_Args, 1, 1);
    Function_Add("room_goto_next", F_Args, 0, 1);
    Function_Add("is_room_", F_Args, 0, 1);
    Function_Add("@@room_hidden", F_Args, 0, 1);
    BuiltinVar_Add("room_speed", nullptr, nullptr, 0);
    const std::vector<std::string> got = DebugConsole_BuildCandidates("room_");
    const std::vector<std::string> want = {"room_goto", "room_speed", "room_goto_next", "is_room_"};
    EXPECT_EQ(got, want);
}

}  // namespace
