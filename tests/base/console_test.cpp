#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runner/base/console.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

// Runs fn with standard output redirected into a temporary file; returns what it wrote.
template <class Fn>
std::string CaptureStdout(Fn fn) {
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    const int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    fn();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::rewind(tmp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

struct OutputCase {
    const char* name;
    const char* text;
    const char* stdoutExpected;
};

TEST(TConsole, StandardOutputFoldsLineBreakPairsAndEscapesControls) {
    const OutputCase cases[] = {
        {"plain", "hello\n", "hello\n"},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lfcr", "a\n\rb", "a\nb"},
        {"lone cr stays", "a\rb", "a\rb"},
        // Other control bytes reach no terminal raw: a name from a data file
        // must not clear the screen, ring the bell or send a command.
        {"escape sequence", "spr_\x1b[2Jx\x07", "spr_\\x1b[2Jx\\x07"},
        {"backspace and delete", "a\bb\x7f", "a\\x08b\\x7f"},
        {"C1 control in UTF-8", "a\xc2\x9b\x31m", "a\\xc2\\x9b1m"},  // CSI 1 m
        {"a stray byte", "a\x9b\x31m", "a\\x9b1m"},
        {"tab and text stay", "\tcaf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\tcaf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        const std::string out = CaptureStdout([&] { GameConsole.Output("%s", c.text); });
        EXPECT_EQ(out, c.stdoutExpected) << c.name;
    }
}

TEST(TConsole, NullFormatPrintsEmptyLine) {
    const std::string out = CaptureStdout([] { GameConsole.Output(nullptr); });
    EXPECT_EQ(out, "\n");
}

TEST(TConsole, CopyFilesKeepTheLineAsWrittenAndFollowTheirConsole) {
    char gameFile[] = "/tmp/kvconsoleXXXXXX";
    char debugFile[] = "/tmp/kvconsoleXXXXXX";
    close(mkstemp(gameFile));
    close(mkstemp(debugFile));
    ConsoleSettings saved = g_ConsoleSettings;
    g_ConsoleSettings.outputFileOn = true;
    g_ConsoleSettings.outputFile = gameFile;
    g_ConsoleSettings.debugOutputOn = true;
    g_ConsoleSettings.debugOutputFile = debugFile;
    CaptureStdout([] {
        GameConsole.Output("game %d\r\n", 1);
        SystemConsole.Output("system\n");
        Console_SetStartupLive(true);
        StartupConsole->Output("startup\n");
        Console_SetStartupLive(false);
        StartupConsole->Output("discarded\n");
    });
    g_ConsoleSettings = saved;
    EXPECT_EQ(ReadFile(gameFile), "game 1\r\n");
    EXPECT_EQ(ReadFile(debugFile), "system\nstartup\n");
    unlink(gameFile);
    unlink(debugFile);
}

TEST(TConsole, LongLinesAreCutAt4096Bytes) {
    ConsoleCapture capture;
    const std::string big(10000, 'x');
    CaptureStdout([&] { GameConsole.Output("%s", big.c_str()); });
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].size(), 4095u);
}

TEST(TErrStreamConsole, KeepsEverythingPastItsInitialCapacity) {
    TErrStreamConsole c;
    EXPECT_STREQ(c.GetText(), "");
    const std::string chunk(1000, 'a');
    for (int i = 0; i < 150; ++i) c.Output("%s%d\n", chunk.c_str(), i);
    const std::string text = c.GetText();
    EXPECT_GT(text.size(), 102400u);
    EXPECT_EQ(text.size(), size_t(c.length));
    EXPECT_NE(text.find("a149\n"), std::string::npos);
    EXPECT_EQ(text.substr(0, 1002), chunk + "0\n");
}

TEST(Console, PrintForExtensionGoesToTheSystemConsole) {
    ConsoleCapture capture;
    CaptureStdout([] { Console_PrintForExtension("value %d%%\n", 5); });
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "value 5%\n");
}

}  // namespace
