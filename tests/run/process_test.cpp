#include "runner/gfx/page_quad.h"
#include "runner/run/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/capture.h"
#include "runner/base/memory.h"
#include "runner/builtins/debug_functions.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/korvane-process-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    void Touch(const std::string& name, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
        std::ofstream(path_ + "/" + name) << name;
        fs::permissions(path_ + "/" + name, perms);
    }
    bool Exists(const std::string& rel) const { return fs::exists(path_ + "/" + rel); }

private:
    std::string path_;
};

std::string Take(char* p) {
    std::string s(p);
    KV_FREE(p);
    return s;
}

}  // namespace

TEST(AtSignFiles, PlainFilesBecomePathsEverythingElseStays) {
    TempDir d;
    d.Touch("levels@one.txt");
    d.Touch("a@b@c.dat");
    d.Touch("plain.txt");
    d.Touch(".hidden@x");
    d.Touch("..@escape");
    d.Touch("a@@b");
    d.Touch("sub@.x");
    d.Touch("ro@file", fs::perms::owner_read);
    fs::create_directory(d.path() + "/dir@name");

    ConsoleCapture capture;
    EXPECT_EQ(Runner_FixAtSignFiles(d.path().c_str()), 2);

    EXPECT_TRUE(d.Exists("levels/one.txt"));
    EXPECT_TRUE(d.Exists("a/b/c.dat"));
    EXPECT_FALSE(d.Exists("levels@one.txt"));
    // Left alone: no '@', hidden, a part that is not a plain name, read-only, a directory.
    for (const char* kept : {"plain.txt", ".hidden@x", "..@escape", "a@@b", "sub@.x", "ro@file", "dir@name"})
        EXPECT_TRUE(d.Exists(kept)) << kept;
    EXPECT_FALSE(fs::exists(fs::path(d.path()).parent_path() / "escape"));
    EXPECT_TRUE(capture.contains("..@escape"));
}

TEST(AtSignFiles, AMissingEmptyOrRootFolderMovesNothing) {
    for (const char* folder : {"/nonexistent-korvane-dir", "", "/", "//"})
        EXPECT_EQ(Runner_FixAtSignFiles(folder), 0) << folder;
}

// A part that is a symbolic link, at any depth, stops the move: nothing is
// created or moved outside the game folder.
TEST(AtSignFiles, LinksInsideTheFolderAreNeverFollowed) {
    TempDir outside;
    TempDir d;
    fs::create_directory_symlink(outside.path(), d.path() + "/out");
    fs::create_directory(d.path() + "/real");
    fs::create_directory_symlink(outside.path(), d.path() + "/real/deep");
    fs::create_symlink(outside.path() + "/missing", d.path() + "/dangling");
    d.Touch("out@moved.txt");
    d.Touch("out@made@x.txt");
    d.Touch("real@deep@y.txt");
    d.Touch("dangling@z.txt");
    fs::create_symlink(d.path() + "/out@moved.txt", d.path() + "/link@file.txt");

    ConsoleCapture capture;
    EXPECT_EQ(Runner_FixAtSignFiles(d.path().c_str()), 0);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    for (const char* kept : {"out@moved.txt", "out@made@x.txt", "real@deep@y.txt", "dangling@z.txt"})
        EXPECT_TRUE(d.Exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(d.path() + "/link@file.txt"));
    EXPECT_FALSE(fs::exists(d.path() + "/link"));
    EXPECT_TRUE(capture.contains("out@moved.txt"));
}

TEST(AtSignFiles, AnExistingFileIsNeverReplaced) {
    TempDir d;
    fs::create_directory(d.path() + "/a");
    std::ofstream(d.path() + "/a/b.txt") << "kept";
    d.Touch("a@b.txt");
    d.Touch("a@c.txt");

    ConsoleCapture capture;
    EXPECT_EQ(Runner_FixAtSignFiles(d.path().c_str()), 1);
    std::ifstream in(d.path() + "/a/b.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(d.Exists("a@b.txt"));
    EXPECT_TRUE(d.Exists("a/c.txt"));
    EXPECT_TRUE(capture.contains("the file exists"));
}

TEST(ProcessPaths, DumpFileNameHasOneSeparator) {
    EXPECT_EQ(Take(Minidump_FilePath("/tmp/dumps/", "u")), "/tmp/dumps/u.dmp");
    EXPECT_EQ(Take(Minidump_FilePath("/tmp/dumps", "u")), "/tmp/dumps/u.dmp");
}

TEST(ProcessPaths, GameFolderPrefix) {
    const struct {
        const char* game;
        const char* prefix;
    } cases[] = {{"/games/drift/data.win", "/games/drift/"}, {"/data.win", "/"}, {"data.win", "/"}};
    for (const auto& c : cases) {
        RunSettings_SetString(&g_RunSettings.gameFile, c.game);
        Process_ResetPaths();
        EXPECT_STREQ(GetGameDirPrefix(), c.prefix) << c.game;
    }
    RunSettings_SetString(&g_RunSettings.gameFile, nullptr);
    Process_ResetPaths();
}

TEST(ProcessPaths, SaveAreaFollowsProjectAndRoamingFlag) {
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("XDG_CONFIG_HOME", "/xdg/config/", 1);
    const struct {
        const char* project;
        uint32_t flags;
        const char* prefix;
    } cases[] = {
        {nullptr, 0, ""},
        {"", 0, ""},
        {"Drift", 0, "/xdg/data/Drift/"},
        {"Drift", 1u << 13, "/xdg/config/Drift/"},
    };
    for (const auto& c : cases) {
        g_GameHeader.projectName = c.project;
        g_GameHeader.windowFlags = c.flags;
        Process_ResetPaths();
        EXPECT_STREQ(GetSavePrePend(), c.prefix) << (c.project ? c.project : "(null)") << " " << c.flags;
    }
    // Without XDG folders the home folder's defaults are used.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/player", 1);
    g_GameHeader.projectName = "Drift";
    g_GameHeader.windowFlags = 0;
    Process_ResetPaths();
    EXPECT_STREQ(GetSavePrePend(), "/home/player/.local/share/Drift/");
    unsetenv("XDG_CONFIG_HOME");
    g_GameHeader.projectName = nullptr;
    Process_ResetPaths();
}

TEST(Splash, LetterboxKeepsTheImageAspect) {
    const struct {
        float w, h, iw, ih;
        SplashQuad q;
    } cases[] = {
        {1600, 900, 1024, 768, {200, 0, 1400, 900}},  // wider window: bars left and right
        {800, 800, 1000, 500, {0, 200, 800, 600}},    // taller window: bars above and below
        {640, 480, 320, 240, {0, 0, 640, 480}},       // same aspect
    };
    for (const auto& c : cases) {
        const SplashQuad q = Splash_Letterbox(c.w, c.h, c.iw, c.ih);
        EXPECT_FLOAT_EQ(q.left, c.q.left);
        EXPECT_FLOAT_EQ(q.top, c.q.top);
        EXPECT_FLOAT_EQ(q.right, c.q.right);
        EXPECT_FLOAT_EQ(q.bottom, c.q.bottom);
    }
}

TEST(ProcessSwitches, DrawDepthIsClamped) {
    for (auto [in, out] : {std::pair{20000.0f, 16000.0f}, {-20000.0f, -16000.0f}, {12.5f, 12.5f}}) {
        Graphics_SetDrawDepth(in);
        EXPECT_EQ(Graphics_GetDrawDepth(), out);
    }
    Graphics_SetDrawDepth(0);
}

TEST(CrashHandlerDeathTest, AFaultWritesTheReportAndEndsWithCodeOne) {
    // Forked without exec: the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir d;
    const std::string dumps = d.path() + "/dumps";
    EXPECT_EXIT(
        {
            RunSettings_SetString(&g_RunSettings.minidumpDir, dumps.c_str());
            Runner_InstallCrashHandler();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "");
    // The child wrote its report into the dump folder.
    ASSERT_TRUE(fs::exists(dumps));
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(dumps)) {
        EXPECT_EQ(entry.path().extension(), ".dmp");
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("signal 11"), std::string::npos) << text;
        ++reports;
    }
    EXPECT_EQ(reports, 1);
}

TEST(ShowDebugMessage, PlaceholdersAndEscapes) {
    const struct {
        const char* format;
        std::vector<const char*> texts;
        bool escape;
        const char* out;
    } cases[] = {
        {"{0} + {1}", {"1", "2"}, true, "1 + 2"},
        {"{1}{0}{1}", {"a", "b"}, true, "bab"},
        {"{{0}} {5}", {"x"}, true, "{0} {5}"},  // escaped braces; no argument 5
        {"{{0}}", {"x"}, false, "{x}"},         // without escapes the placeholder inside matches
        {"{ lone }", {"x"}, true, "{ lone }"},
        {"no texts {0}", {}, true, "no texts {0}"},
        {"é{0}ü", {"ß"}, true, "éßü"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String_FormatPlaceholders(c.format, c.texts, c.escape), c.out) << c.format;
}

TEST(ShowDebugMessage, LongTextsGoOutInPieces) {
    ConsoleCapture capture;
    const std::string text(2100, 'x');
    ShowDebugMessageText(text.c_str());
    std::string joined;
    for (const std::string& line : capture.lines()) joined += line;
    EXPECT_EQ(joined, text + "\n");
    EXPECT_EQ(capture.lines().size(), 3u);
}
