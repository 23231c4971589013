#include "runner/data/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/data/ini_file.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using Params = std::vector<std::string>;

Params ParameterList() {
    Params p;
    for (int32_t i = 0; i < Runner_ParameterCount(); ++i) p.emplace_back(Runner_Parameter(i));
    return p;
}

std::string Str(const char* s) { return s ? s : "<null>"; }

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunSettings_Shutdown();
        savedMargin_ = Timing_GetSleepMargin();
    }
    void TearDown() override {
        RunSettings_Shutdown();
        Timing_SetSleepMargin(savedMargin_);
    }
    // Parses quietly: the banner goes to the capture, not only stdout.
    void Parse(const char* line) {
        ConsoleCapture capture;
        Runner_ParseCommandLine(line);
    }
    void ReadIni(const char* text) {
        IniFile ini;
        ini.LoadFromString(text);
        Options_ReadIni(&ini);
    }

private:
    int32_t savedMargin_ = 10;
};

TEST_F(CommandLineTest, PrintsTheBannerOnTheGameConsole) {
    ConsoleCapture capture;
    Runner_ParseCommandLine(nullptr);
    EXPECT_TRUE(capture.contains("\n***************************************\n *     Korvane v0.1.0.0    *\n"
                                 "***************************************\n"));
    EXPECT_EQ(Runner_ParameterCount(), 0);
}

TEST_F(CommandLineTest, TokenizerSplitsOnControlCharactersOutsideQuotes) {
    const struct {
        const char* line;
        Params tokens;
    } cases[] = {
        {"prog.exe -game \"C:\\My Games\\data.win\"", {"prog.exe", "-game", "C:\\My Games\\data.win"}},
        {"   a  b\t\tc", {"a", "b", "c"}},
        {"a\x01\x02\x1f" "b", {"a", "b"}},
        {"\"a b\"c\" d\"", {"a bc d"}},
        {"a\"\"b \"\"", {"ab", ""}},
        {"\"tab\there\" \"line\nend\"", {"tab\there", "line\nend"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"jeu \"donn\xC3\xA9" "es/\xE6\xB8\xB8\xE6\x88\x8F.win\"", {"jeu", "donn\xC3\xA9" "es/\xE6\xB8\xB8\xE6\x88\x8F.win"}},
        {"a ", {"a", ""}},  // trailing blanks still read one (empty) token
        {"", {}},
    };
    for (const auto& c : cases) {
        Parse(c.line);
        EXPECT_EQ(ParameterList(), c.tokens) << c.line;
    }
}

TEST_F(CommandLineTest, OptionsAtTheEndGetTheEmptyToken) {
    Parse("prog -output");
    EXPECT_EQ(ParameterList(), (Params{"prog", "-output", ""}));
    EXPECT_EQ(Str(g_RunSettings.outputFile), "");
    Parse("prog -profiledump dump.bin");
    EXPECT_EQ(Str(g_RunSettings.profileDumpFile), "dump.bin");
    EXPECT_EQ(g_RunSettings.profileDumpInterval, 0);
}

TEST_F(CommandLineTest, LongTokensAreCutAtAWholeCharacter) {
    const std::string ascii(5000, 'a');
    // 4094 bytes, then a two-byte character that would end at byte 4096.
    const std::string utf8 = std::string(4094, 'b') + "\xC3\xA9" + "tail";
    // Quotes past the cut still count: the token's spaces stay inside it.
    const std::string quoted = "\"" + std::string(4100, 'c') + " still\" next";
    Parse(("prog " + ascii + " " + utf8 + " " + quoted).c_str());
    const Params p = ParameterList();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[1], std::string(kTokenBufferSize - 1, 'a'));
    EXPECT_EQ(p[2], std::string(4094, 'b'));
    EXPECT_EQ(p[3], std::string(kTokenBufferSize - 1, 'c'));
    EXPECT_EQ(p[4], "next");
}

TEST_F(CommandLineTest, SwitchesBeforeAndAfterTheGameFile) {
    Parse("prog -trace -vmtrace -game \"my game.win\" -noaudio -ext -noerrors -oldexec -inawindow "
          "-exit second.win -record rec.bin -playback play.bin -minidumpdir dumps -profiledump prof.bin 120 "
          "-multivb -manualvsync -nodirectinput -networkdebug -steam -wallpaper -dir d -zzdebugpath z "
          "-software -intel -vanillaGFX -compresstextures -runTest -fullminidump");
    const RunSettings& s = g_RunSettings;
    EXPECT_EQ(Str(s.gameFile), "my game.win");
    EXPECT_TRUE(s.scriptTrace);
    EXPECT_TRUE(s.vmTrace);
    EXPECT_FALSE(s.audioOn);
    EXPECT_FALSE(s.extensionCallsOn);
    EXPECT_TRUE(s.noErrorForms);
    EXPECT_FALSE(s.codeRunnerOn);
    EXPECT_TRUE(s.forceWindowed);
    EXPECT_EQ(Str(s.exitFile), "second.win");
    EXPECT_TRUE(s.recording);
    EXPECT_EQ(Str(s.recordFile), "rec.bin");
    EXPECT_TRUE(s.playback);
    EXPECT_EQ(Str(s.playbackFile), "play.bin");
    EXPECT_EQ(Str(s.minidumpDir), "dumps");
    EXPECT_TRUE(s.profileDump);
    EXPECT_EQ(Str(s.profileDumpFile), "prof.bin");
    EXPECT_EQ(s.profileDumpInterval, 120);
    EXPECT_EQ(s.vertexBufferMethod, 1);
    EXPECT_TRUE(s.manualVSync);
    EXPECT_TRUE(s.noDirectInput);
    EXPECT_TRUE(s.networkDebug);
    EXPECT_TRUE(s.steam);
    EXPECT_TRUE(s.wallpaper);
    EXPECT_EQ(Str(s.dir), "d");
    EXPECT_EQ(Str(s.zzdebugPath), "z");
    EXPECT_TRUE(s.minidump);
    EXPECT_TRUE(s.fullMinidump);
    EXPECT_FALSE(s.headless);

    // The next parse puts the documented defaults back.
    Parse("prog");
    EXPECT_TRUE(s.audioOn);
    EXPECT_TRUE(s.extensionCallsOn);
    EXPECT_TRUE(s.codeRunnerOn);
    EXPECT_FALSE(s.forceWindowed);
    EXPECT_FALSE(s.recording);
    EXPECT_FALSE(s.playback);
    EXPECT_EQ(ParameterList(), (Params{"prog"}));
}

// A frame limit is a count of frames: none, or one at or below 0, never ends the run.
TEST_F(CommandLineTest, FramesLimitTheRunOnlyWhenPositive) {
    const struct {
        const char* line;
        int32_t limit;
    } cases[] = {{"prog -frames 240", 240}, {"prog -frames 0", 0}, {"prog -frames -5", 0}, {"prog -frames x", 0},
                 {"prog", 0}};
    for (const auto& c : cases) {
        Parse(c.line);
        EXPECT_EQ(g_RunSettings.frameLimit, c.limit) << c.line;
    }
}

// The room shots take a folder and a step; a step that is no positive count
// keeps nothing, and the next parse has none.
TEST_F(CommandLineTest, RoomShotsTakeAFolderAndAPositiveStep) {
    const struct {
        const char* line;
        const char* dir;
        int32_t step;
    } cases[] = {{"prog -roomshots shots 60 -frames 9", "shots", 60}, {"prog -roomshots \"my shots\" 0", "my shots", 0},
                 {"prog -roomshots shots x", "shots", 0}};
    for (const auto& c : cases) {
        Parse(c.line);
        EXPECT_EQ(Str(g_RunSettings.roomShotDir), c.dir) << c.line;
        EXPECT_EQ(g_RunSettings.roomShotStep, c.step) << c.line;
    }
    EXPECT_EQ(g_RunSettings.frameLimit, 0);
    Parse("prog -roomshots shots 60 -frames 9");
    EXPECT_EQ(g_RunSettings.frameLimit, 9);
    Parse("prog");
    EXPECT_EQ(g_RunSettings.roomShotStep, 0);
}

TEST_F(CommandLineTest, HeadlessTurnsOnItsCompanions) {
    Parse("prog -headless");
    EXPECT_TRUE(g_RunSettings.headless);
    EXPECT_TRUE(g_RunSettings.minidump);
    EXPECT_FALSE(g_RunSettings.fullMinidump);
    EXPECT_TRUE(g_RunSettings.noErrorForms);
    EXPECT_TRUE(g_RunSettings.collectorAutoOff);
}

TEST_F(CommandLineTest, DebugOnlyWhileNoGameFileIsKnown) {
    const struct {
        const char* defaultGame;  // "data.win" found beside the executable
        const char* line;
        bool debug;
    } cases[] = {
        {nullptr, "prog -debug", true},
        {nullptr, "prog -debug -game g.win", true},
        {nullptr, "prog -game g.win -debug", false},
        {"/games/data.win", "prog -debug", false},
    };
    for (const auto& c : cases) {
        RunSettings_Shutdown();
        RunSettings_SetString(&g_RunSettings.gameFile, c.defaultGame);
        Parse(c.line);
        EXPECT_EQ(g_RunSettings.debugMode, c.debug) << c.line;
        EXPECT_EQ(g_RunSettings.debugOverlayFlags, c.debug ? kDebugOverlayOpen : 0u) << c.line;
    }
    // The overlay flags and debug mode are reset by every parse.
    Parse("prog -audiodebug");
    EXPECT_FALSE(g_RunSettings.debugMode);
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugOverlayAudio);
}

TEST_F(CommandLineTest, MonitorPlacement) {
    const struct {
        const char* value;
        int32_t mode, index;
    } cases[] = {{"2", kMonitorIndex, 2}, {"main", kMonitorMain, 0}, {"span", kMonitorSpan, 0}, {"Main", kMonitorIndex, 0}};
    for (const auto& c : cases) {
        RunSettings_Shutdown();
        Parse((std::string("prog -monitor ") + c.value).c_str());
        EXPECT_EQ(g_RunSettings.monitorMode, c.mode) << c.value;
        EXPECT_EQ(g_RunSettings.monitorIndex, c.index) << c.value;
    }
}

TEST_F(CommandLineTest, NumbersAreDecimalWithWhitespaceAndSign) {
    const struct {
        const char* value;
        int32_t number;
    } cases[] = {
        {"\"  -3\"", -3}, {"abc", 0}, {"+12", 12}, {"7x", 7}, {"\"\t 42\"", 42},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"--1", 0},
    };
    for (const auto& c : cases) {
        Parse((std::string("prog -profiledump f ") + c.value).c_str());
        EXPECT_EQ(g_RunSettings.profileDumpInterval, c.number) << c.value;
    }
}

TEST_F(CommandLineTest, RepeatedPathOptionsReplaceTheirString) {
    char dirName[] = "/tmp/cmdline_test_XXXXXX";
    const fs::path dir = ::mkdtemp(dirName);
    const std::string o1 = (dir / "o1.txt").string(), o2 = (dir / "o2.txt").string();
    // The sanitizer build reports the earlier strings if they leak.
    Parse(("prog -game a.win -game b.win -output " + o1 + " -output " + o2 + " -exit x -exit y -dir 1 -dir 2").c_str());
    EXPECT_EQ(Str(g_RunSettings.gameFile), "b.win");
    EXPECT_EQ(Str(g_RunSettings.exitFile), "y");
    EXPECT_EQ(Str(g_RunSettings.dir), "2");
    EXPECT_EQ(g_ConsoleSettings.outputFile, g_RunSettings.outputFile);
    EXPECT_EQ(Str(g_ConsoleSettings.outputFile), o2);
    // A second pass parses again: the parameter list starts over.
    Parse("prog -game c.win");
    EXPECT_EQ(Str(g_RunSettings.gameFile), "c.win");
    EXPECT_EQ(ParameterList(), (Params{"prog", "-game", "c.win"}));
    RunSettings_Shutdown();
    fs::remove_all(dir);
}

TEST_F(CommandLineTest, UnknownTokensStayInTheParameterList) {
    Parse("prog -bogus value -trace -GAME x");
    EXPECT_EQ(ParameterList(), (Params{"prog", "-bogus", "value", "-trace", "-GAME", "x"}));
    EXPECT_EQ(g_RunSettings.gameFile, nullptr);  // options match exactly
    EXPECT_TRUE(g_RunSettings.scriptTrace);
    EXPECT_EQ(Runner_Parameter(6), nullptr);
    EXPECT_EQ(Runner_Parameter(-1), nullptr);
}

TEST_F(CommandLineTest, OutputSwitchesReachTheConsoles) {
    char dirName[] = "/tmp/cmdline_test_XXXXXX";
    const fs::path dir = ::mkdtemp(dirName);
    const std::string out = (dir / "game out.txt").string();
    const std::string dbg = (dir / "debug.txt").string();
    Parse(("prog -output \"" + out + "\" -debugoutput " + dbg + " -outputdebugstring").c_str());
    EXPECT_TRUE(g_ConsoleSettings.outputFileOn);
    EXPECT_TRUE(g_ConsoleSettings.debugOutputOn);
    EXPECT_TRUE(g_ConsoleSettings.outputDebugString);
    GameConsole.Output("game line\n");
    StartupConsole->Output("startup line\n");
    SystemConsole.Output("system line\n");

    EXPECT_NE(ReadFile(out).find("game line\n"), std::string::npos);
    EXPECT_EQ(ReadFile(out).find("system line"), std::string::npos);
    EXPECT_EQ(ReadFile(dbg), "startup line\nsystem line\n");

    // Shutting down puts the consoles back: the startup console discards again.
    RunSettings_Shutdown();
    EXPECT_FALSE(g_ConsoleSettings.outputFileOn);
    EXPECT_EQ(g_ConsoleSettings.outputFile, nullptr);
    ConsoleCapture capture;
    StartupConsole->Output("discarded\n");
    EXPECT_TRUE(capture.lines().empty());
    fs::remove_all(dir);
}

TEST_F(CommandLineTest, SleepMarginFromTheCommandLineBeatsOptionsIni) {
    Parse("prog -sleepmargin 3");
    ReadIni("[Windows]\nSleepMargin=8\n");
    EXPECT_EQ(Timing_GetSleepMargin(), 3);

    RunSettings_Shutdown();  // "given" is no parse default: start clean
    Parse("prog");
    ReadIni("[Windows]\nSleepMargin=8\n");
    EXPECT_EQ(Timing_GetSleepMargin(), 8);
    ReadIni("[Windows]\nSleepMargin=-5\n");
    EXPECT_EQ(Timing_GetSleepMargin(), 0);
}

TEST_F(CommandLineTest, VertexBufferAndSyncSwitchesBeatOptionsIni) {
    const char* ini = "[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=0\n";
    Parse("prog -multivb -manualvsync");
    ReadIni(ini);
    EXPECT_EQ(g_RunSettings.vertexBufferMethod, 1);
    EXPECT_TRUE(g_RunSettings.manualVSync);

    RunSettings_Shutdown();
    Parse("prog");
    ReadIni("[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\n");
    EXPECT_EQ(g_RunSettings.vertexBufferMethod, 2);
    EXPECT_TRUE(g_RunSettings.manualVSync);
    ReadIni("[Windows]\nVertexBufferMethod=7\nAlternateSyncMethod=0\n");
    EXPECT_EQ(g_RunSettings.vertexBufferMethod, 2);  // out of range: unchanged
    EXPECT_FALSE(g_RunSettings.manualVSync);
}

TEST_F(CommandLineTest, OptionsIniDebugAndTraceOverrideTheCommandLine) {
    Parse("prog -debug -trace");
    ASSERT_TRUE(g_RunSettings.debugMode);
    ReadIni("[DEFAULT]\nDebug=0\nTrace=0\n");
    EXPECT_FALSE(g_RunSettings.debugMode);
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugOverlayOpen);  // zero leaves the flags
    EXPECT_FALSE(g_RunSettings.scriptTrace);

    Parse("prog -audiodebug");
    ReadIni("[DEFAULT]\nDebug=1\nTrace=1\n");
    EXPECT_TRUE(g_RunSettings.debugMode);
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugOverlayOpen);
    EXPECT_TRUE(g_RunSettings.scriptTrace);

    ReadIni("[Other]\nDebug=0\nTrace=0\n");  // only [DEFAULT] counts
    EXPECT_TRUE(g_RunSettings.debugMode);
    EXPECT_TRUE(g_RunSettings.scriptTrace);
}

TEST_F(CommandLineTest, OrientationValues) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"True", true}, {"TRUE", false}, {"1", true}, {"0", false}, {"False", false}, {"TrueXX", false}, {"  7", true}};
    for (const auto& c : cases) {
        ReadIni((std::string("[DEFAULT]\nOrientPortrait=") + c.value + "\n").c_str());
        EXPECT_EQ(g_RunSettings.orientPortrait, c.on) << c.value;
    }
}

TEST_F(CommandLineTest, MissingOptionsIniChangesNothing) {
    Parse("prog -debug -trace -sleepmargin 5");
    const RunSettings before = g_RunSettings;
    Options_ReadIni(nullptr);
    IniFile missing("/nonexistent/folder/options.ini", true, true);
    Options_ReadIni(&missing);
    ReadIni("[DEFAULT]\n[Windows]\n");  // no keys
    EXPECT_EQ(g_RunSettings.debugMode, before.debugMode);
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, before.debugOverlayFlags);
    EXPECT_EQ(g_RunSettings.scriptTrace, before.scriptTrace);
    EXPECT_EQ(g_RunSettings.vertexBufferMethod, before.vertexBufferMethod);
    EXPECT_EQ(g_RunSettings.preGraphicsInitCount, 0);
    EXPECT_EQ(Timing_GetSleepMargin(), 5);
}

// Only a bare library name is accepted, and it stands in the game's directory.
TEST_F(CommandLineTest, PreGraphicsInitFileIsRecordedOnlyAsABareName) {
    RunSettings_SetString(&g_RunSettings.gameFile, "/games/drift/data.win");
    ConsoleCapture capture;
    ReadIni("[ext]\nPreGraphicsInitFile=frame.so\nPreGraphicsInitArg=\"on top\"\n"
            "[up]\nPreGraphicsInitFile=../evil.so\n"
            "[abs]\nPreGraphicsInitFile=/usr/lib/evil.so\n"
            "[sub]\nPreGraphicsInitFile=plugins/evil.so\n"
            "[win]\nPreGraphicsInitFile=plugins\\evil.dll\n"
            "[dots]\nPreGraphicsInitFile=..\n"
            "[empty]\nPreGraphicsInitFile=\"\"\n"
            "[plain]\nPreGraphicsInitFile=second.so\n");
    ASSERT_EQ(g_RunSettings.preGraphicsInitCount, 2);
    const PreGraphicsInitRequest& first = g_RunSettings.preGraphicsInit[0];
    EXPECT_EQ(Str(first.name), "frame.so");
    EXPECT_EQ(Str(first.path), "/games/drift/frame.so");
    EXPECT_EQ(Str(first.arg), "on top");
    EXPECT_EQ(Str(g_RunSettings.preGraphicsInit[1].name), "second.so");
    EXPECT_EQ(Str(g_RunSettings.preGraphicsInit[1].arg), "");
    for (const char* refused : {"../evil.so", "/usr/lib/evil.so", "plugins/evil.so", "plugins\\evil.dll"})
        EXPECT_TRUE(capture.contains(std::string("!!! PreGraphicsInitFile \"") + refused + "\" refused")) << refused;
}

// The rebuilt command line tokenizes back into the arguments (minus the
// double quotes, which the tokenizer cannot carry).
TEST_F(CommandLineTest, CommandLineFromArgumentsTokenizesBack) {
    const struct {
        std::vector<const char*> argv;
        const char* line;
        Params tokens;
    } cases[] = {
        {{"/opt/game/driftglass", "-game", "data.win"}, "/opt/game/driftglass -game data.win",
         {"/opt/game/driftglass", "-game", "data.win"}},
        {{"prog", "-game", "/home/me/My Games/d.win"}, "prog -game \"/home/me/My Games/d.win\"",
         {"prog", "-game", "/home/me/My Games/d.win"}},
        {{"prog", "", "x"}, "prog \"\" x", {"prog", "", "x"}},
        {{"prog", "say \"hi\" now"}, "prog \"say \"\"hi\"\" now\"", {"prog", "say hi now"}},
        {{"prog", "\"", "tab\there"}, "prog \"\"\"\" \"tab\there\"", {"prog", "", "tab\there"}},
        {{"prog", "caf\xC3\xA9"}, "prog caf\xC3\xA9", {"prog", "caf\xC3\xA9"}},
        {{"prog", nullptr}, "prog \"\"", {"prog", ""}},
    };
    for (const auto& c : cases) {
        char* line = Runner_BuildCommandLine(int(c.argv.size()), c.argv.data());
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, c.line);
        Parse(line);
        EXPECT_EQ(ParameterList(), c.tokens) << c.line;
        KV_FREE(line);
    }
    char* empty = Runner_BuildCommandLine(0, nullptr);
    EXPECT_STREQ(empty, "");
    KV_FREE(empty);
}

}  // namespace
