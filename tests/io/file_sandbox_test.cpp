// The file sandbox: where a name may lead (one table of folders and names),
// the allow lists, and files of the save area reached without following a
// link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "io/sandbox_fixture.h"
#include "runner/base/file_write.h"
#include "runner/io/directories.h"
#include "support/capture.h"

namespace {

TEST(SandboxMapping, OneTableOfFoldersAndNames) {
    const SandboxFolders usual{"/home/u/.local/share/game/", "/opt/game/", "/home/u/work/", false};
    // The save area inside the current folder (a game run from the home folder).
    const SandboxFolders home{"/home/u/.local/share/game/", "/opt/game/", "/home/u/", false};
    // The save area inside the current folder, and the game's folder inside it too.
    const SandboxFolders nested{"/w/save/", "/w/", "/w/", false};
    const SandboxFolders off{"/home/u/.local/share/game/", "/opt/game/", "/home/u/", true};
    const SandboxFolders rootCwd{"/s/", "/g/", "/", false};
    const SandboxFolders noArea{"", "/g/", "/w/", false};
    struct Case {
        const char* what;
        const SandboxFolders* folders;
        const char* name;
        SandboxVerdict verdict;
        const char* path;
    } cases[] = {
        {"a plain name", &usual, "scores.txt", SandboxVerdict::Kept, "/home/u/.local/share/game/scores.txt"},
        {"a relative path", &usual, "sub/a.txt", SandboxVerdict::Kept, "/home/u/.local/share/game/sub/a.txt"},
        {"the other separator", &usual, "sub\\a.txt", SandboxVerdict::Kept, "/home/u/.local/share/game/sub/a.txt"},
        {"dots resolved inside", &usual, "a/./b/../c.txt", SandboxVerdict::Kept, "/home/u/.local/share/game/a/c.txt"},
        {"a path mapped once maps to itself", &usual, "/home/u/.local/share/game/x", SandboxVerdict::Kept,
         "/home/u/.local/share/game/x"},
        {"below the current folder", &usual, "/home/u/work/docs/x", SandboxVerdict::Redirected,
         "/home/u/.local/share/game/docs/x"},
        {"above the save area, but in the current folder", &home, "../x.txt", SandboxVerdict::Redirected,
         "/home/u/.local/share/game/.local/share/x.txt"},
        {"in the save area, inside the current folder: kept, not mapped twice", &home,
         "/home/u/.local/share/game/a", SandboxVerdict::Kept, "/home/u/.local/share/game/a"},
        {"below the game's folder", &usual, "/opt/game/data/x", SandboxVerdict::Redirected,
         "/home/u/.local/share/game/data/x"},
        {"above the save area", &usual, "../x.txt", SandboxVerdict::Refused, "/home/u/.local/share/x.txt"},
        {"far above, to the root", &usual, "../../../../../etc/passwd", SandboxVerdict::Refused, "/etc/passwd"},
        {"an absolute path outside", &usual, "/etc/passwd", SandboxVerdict::Refused, "/etc/passwd"},
        {"a folder whose name only starts like the game's", &usual, "/opt/gamefoo/x", SandboxVerdict::Refused,
         "/opt/gamefoo/x"},
        {"a save area below the working folder keeps its own paths", &nested, "/w/save/a", SandboxVerdict::Kept,
         "/w/save/a"},
        {"and moves the rest of the working folder into it", &nested, "/w/b", SandboxVerdict::Redirected, "/w/save/b"},
        {"the sandbox off: the joined path unchanged", &off, "/etc/x", SandboxVerdict::Kept, "/etc/x"},
        {"the sandbox off: relative names still in the save area", &off, "a", SandboxVerdict::Kept,
         "/home/u/.local/share/game/a"},
        {"the sandbox off: no redirection", &off, "/home/u/x", SandboxVerdict::Kept, "/home/u/x"},
        {"the root as current folder redirects nothing", &rootCwd, "/etc/x", SandboxVerdict::Refused, "/etc/x"},
        {"no save area: the current folder stands in", &noArea, "a", SandboxVerdict::Kept, "/w/a"},
        {"an empty name", &usual, "", SandboxVerdict::Refused, ""},
    };
    for (const Case& c : cases) {
        SandboxPath out;
        EXPECT_EQ(Sandbox_MapSave(*c.folders, c.name, &out, nullptr), c.verdict) << c.what;
        EXPECT_EQ(out.path, c.path) << c.what;
        if (c.verdict != SandboxVerdict::Refused) { EXPECT_FALSE(out.within.empty()) << c.what; }
    }
    SandboxPath out;
    EXPECT_EQ(Sandbox_MapSave(usual, nullptr, &out, nullptr), SandboxVerdict::Refused);
    // Paths and parts the system cannot take are refused, not cut.
    EXPECT_EQ(Sandbox_MapSave(usual, std::string(300, 'a').c_str(), &out, nullptr), SandboxVerdict::Refused);
    std::string deep;
    for (int i = 0; i < 500; ++i) deep += "abcdefgh/";
    EXPECT_EQ(Sandbox_MapSave(usual, deep.c_str(), &out, nullptr), SandboxVerdict::Refused);
}

TEST(SandboxMapping, BundleNamesLookInTheGamesFolder) {
    const SandboxFolders same{"/s/", "/g/", "/g/", false};
    const SandboxFolders other{"/s/", "/g/", "/w/", false};
    const SandboxFolders off{"/s/", "/g/", "/w/", true};
    struct Case {
        const char* what;
        const SandboxFolders* folders;
        const char* name;
        const char* path;  // "" when it maps to nothing
    } cases[] = {
        {"the current folder is the game's", &same, "data/level1.csv", "/g/data/level1.csv"},
        {"another current folder", &other, "data/level1.csv", "/g/data/level1.csv"},
        {"a path in the game's folder", &other, "/g/x", "/g/x"},
        {"above the current folder", &other, "../etc/passwd", ""},
        {"an absolute path outside", &other, "/etc/passwd", ""},
        {"the sandbox off", &off, "/etc/passwd", "/etc/passwd"},
        {"a prefix that is no folder", &other, "/gx/a", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Sandbox_MapBundle(*c.folders, c.name, &out), *c.path != '\0') << c.what;
        EXPECT_EQ(out, c.path) << c.what;
    }
    std::string out;
    EXPECT_FALSE(Sandbox_MapBundle(same, nullptr, &out));
}

class AllowLists : public SandboxTest {};

TEST_F(AllowLists, EntriesHoldWholePartsAndWarnWhenRedirecting) {
    LoadSave_AddAllowedPath(SaveAllowList, "/data/x", ALLOW_DIRECTORY);
    LoadSave_AddAllowedPath(SaveAllowList, "/data/Config.INI", ALLOW_FILE);
    EXPECT_TRUE(LoadSave_IsAllowedPath(SaveAllowList, "/data/x/y"));
    EXPECT_TRUE(LoadSave_IsAllowedPath(SaveAllowList, "/data/x"));
    EXPECT_FALSE(LoadSave_IsAllowedPath(SaveAllowList, "/data/xyz")) << "a directory entry ends on a separator";
    EXPECT_TRUE(LoadSave_IsAllowedPath(SaveAllowList, "/data/config.ini")) << "file entries ignore case";
    EXPECT_FALSE(LoadSave_IsAllowedPrefix(SaveAllowList, "/data/config.ini")) << "a file is no prefix";
    EXPECT_FALSE(LoadSave_IsAllowedPath(BundleAllowList, "/data/x/y")) << "the lists are apart";

    SandboxPath out;
    ConsoleCapture capture;
    ASSERT_TRUE(LoadSave_MapSave("/data/x/y", &out));
    EXPECT_EQ(out.path, "/data/x/y");
    EXPECT_EQ(out.within, "/data/x/");
    EXPECT_EQ(capture.all(), "") << "an allowed path passes without a word";
    // An allowed folder that also lies in the current folder is redirected, and said so.
    LoadSave_AllowDirectory(SaveAllowList, (work_ + "shared").c_str());
    ASSERT_TRUE(LoadSave_MapSave((work_ + "shared/f").c_str(), &out));
    EXPECT_EQ(out.path, area_ + "shared/f");
    EXPECT_TRUE(capture.contains("Warning! Save location - redirected to: '" + area_ + "shared/f'")) << capture.all();
    EXPECT_FALSE(LoadSave_MapSave((root_ + "/elsewhere").c_str(), &out));
    EXPECT_TRUE(capture.contains("Error! not allowing file operation with filename '" + root_ + "/elsewhere'."));
}

TEST_F(AllowLists, TheRunsOwnFoldersAreAllowedAndNoOthers) {
    setenv("TMPDIR", root_.c_str(), 1);
    g_GameHeader.projectName = "sandbox_game";
    File_CreateTempDirectory();
    const std::string temp = File_GetTempDirectory();
    EXPECT_TRUE(LoadSave_IsAllowedPath(SaveAllowList, (temp + "a").c_str()));
    EXPECT_TRUE(LoadSave_IsAllowedPath(BundleAllowList, (temp + "a").c_str()));
    EXPECT_TRUE(LoadSave_IsRunFolder((temp + "x/y").c_str()));
    EXPECT_FALSE(LoadSave_IsRunFolder(root_.c_str()));
    EXPECT_TRUE(LoadSave_WriteFile((temp + "scratch.txt").c_str(), "t", 1));
    EXPECT_EQ(ReadFile(temp + "scratch.txt"), "t");
    File_RemoveTempDirectory();
    g_GameHeader.projectName = nullptr;
    unsetenv("TMPDIR");
}

class SaveAreaFiles : public SandboxTest {};

TEST_F(SaveAreaFiles, LinksInTheSaveAreaAreNeverFollowed) {
    const std::string outside = root_ + "/outside/";
    Put(outside + "secret.txt", "secret");
    ASSERT_EQ(symlink(outside.c_str(), (area_ + "linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "secret.txt").c_str(), (area_ + "link.txt").c_str()), 0);
    ConsoleCapture capture;
    uint32_t size = 0;
    EXPECT_EQ(LoadSave_ReadFile("linkdir/secret.txt", kSandboxMaxFileSize, &size), nullptr);
    EXPECT_EQ(LoadSave_ReadFile("link.txt", kSandboxMaxFileSize, &size), nullptr);
    EXPECT_FALSE(LoadSave_SaveFileExists("link.txt"));
    EXPECT_FALSE(LoadSave_WriteFile("linkdir/new.txt", "x", 1));
    EXPECT_FALSE(fs::exists(outside + "new.txt"));
    // Writing over a link replaces the link, never what it points at.
    EXPECT_TRUE(LoadSave_WriteFile("link.txt", "mine", 4));
    EXPECT_EQ(ReadFile(outside + "secret.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(area_ + "link.txt"));
    // A folder that is a link is neither emptied nor deleted through it.
    ASSERT_EQ(symlink(outside.c_str(), (area_ + "tree").c_str()), 0);
    EXPECT_FALSE(LoadSave_DestroySaveDirectory("tree"));
    EXPECT_FALSE(LoadSave_DestroySaveDirectory("linkdir"));
    EXPECT_TRUE(fs::exists(outside + "secret.txt"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("linkdir/secret.txt"));
    EXPECT_TRUE(capture.contains("a folder on its way is a link or no folder")) << capture.all();
}

TEST_F(SaveAreaFiles, TreesGoWholeButLinksInsideThemAreOnlyRemoved) {
    const std::string outside = root_ + "/outside/";
    Put(outside + "keep.txt", "keep");
    Put(area_ + "tree/a/b.txt", "b");
    Put(area_ + "tree/ro.txt", "r");
    fs::permissions(area_ + "tree/ro.txt", fs::perms::owner_read);
    ASSERT_EQ(symlink(outside.c_str(), (area_ + "tree/a/out").c_str()), 0);
    EXPECT_TRUE(LoadSave_SaveDirectoryExists("tree/a"));
    EXPECT_TRUE(LoadSave_DestroySaveDirectory("tree"));
    EXPECT_FALSE(fs::exists(area_ + "tree"));
    EXPECT_EQ(ReadFile(outside + "keep.txt"), "keep");
    EXPECT_TRUE(LoadSave_CreateSaveDirectory("x/y/z"));
    EXPECT_TRUE(fs::is_directory(area_ + "x/y/z"));
    Put(area_ + "file", "f");
    ConsoleCapture capture;
    EXPECT_FALSE(LoadSave_CreateSaveDirectory("file/sub")) << "a file on the way";
    EXPECT_TRUE(capture.contains("Error creating directory"));
}

TEST_F(SaveAreaFiles, RenameNeverReplacesAndWritesLeaveNoHalfFile) {
    Put(area_ + "a.txt", "A");
    Put(area_ + "b.txt", "B");
    EXPECT_FALSE(LoadSave_RenameSaveFile("a.txt", "b.txt"));
    EXPECT_EQ(ReadFile(area_ + "b.txt"), "B");
    EXPECT_TRUE(LoadSave_RenameSaveFile("a.txt", "c.txt"));
    EXPECT_EQ(ReadFile(area_ + "c.txt"), "A");
    EXPECT_FALSE(LoadSave_RenameSaveFile("c.txt", "nofolder/c.txt")) << "no folders are made for a rename";

    // A save that cannot complete leaves the old file as it was.
    Put(area_ + "locked/save.dat", "old");
    fs::permissions(area_ + "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (access((area_ + "locked").c_str(), W_OK) != 0) {
        ConsoleCapture capture;
        EXPECT_FALSE(LoadSave_WriteFile("locked/save.dat", "new", 3));
        EXPECT_EQ(ReadFile(area_ + "locked/save.dat"), "old");
    }
    fs::permissions(area_ + "locked", fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(area_ + "locked"))
        EXPECT_EQ(e.path().filename(), "save.dat") << "no temporary file stays behind";
}

TEST_F(SaveAreaFiles, ReadsPreferTheSaveAreaAndKeepToRegularFiles) {
    Put(game_ + "level.txt", "game");
    uint32_t size = 0;
    char* bytes = LoadSave_ReadBundleFile("level.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size), "game");
    KV_FREE(bytes);
    EXPECT_FALSE(LoadSave_SaveFileExists("level.txt"));
    EXPECT_TRUE(LoadSave_BundleFileExists("level.txt"));
    Put(area_ + "empty", "");
    bytes = LoadSave_ReadFile("empty", kSandboxMaxFileSize, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bytes[0], '\0');
    KV_FREE(bytes);
    fs::create_directory(area_ + "folder");
    EXPECT_FALSE(LoadSave_SaveFileExists("folder"));
    EXPECT_TRUE(LoadSave_SaveDirectoryExists("folder"));
    ASSERT_EQ(mkfifo((area_ + "fifo").c_str(), 0600), 0);
    EXPECT_EQ(LoadSave_ReadFile("fifo", kSandboxMaxFileSize, &size), nullptr) << "never waited on";
}

// A write killed before its rename leaves its temporary; start-up removes
// those, and only those: never a file of the game's, a link, a folder, what
// a link leads to, or a temporary a live write still holds.
TEST_F(SaveAreaFiles, LeftoverWriteTemporariesAreRemovedAndNothingElse) {
    // A real leftover: a write killed at its first bytes (past a file size limit).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        const std::string big(4096, 'b');
        LoadSave_WriteFile("slot.sav", big.data(), big.size());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was to be killed";
    std::string killed;
    for (const auto& e : fs::directory_iterator(area_)) killed = e.path().filename();
    ASSERT_TRUE(File_IsWriteTemporaryName(killed.c_str())) << killed;
    EXPECT_FALSE(fs::exists(area_ + "slot.sav"));

    const std::string outside = root_ + "/outside/";
    Put(outside + ".o.kvwrite-00000000", "o");
    const struct {
        const char* name;
        bool removed;
    } names[] = {
        {".deep.sav.kvwrite-0badf00d", true},
        {"sub/.deep.sav.kvwrite-12345678", true},
        {"slot1.sav", false},
        {".kvwrite-12345678", false},             // no name before the mark
        {".a.kvwrite-1234567", false},            // seven digits
        {".a.kvwrite-1234567G", false},           // not hex
        {".a.kvwrite-0badf00d.txt", false},       // the mark not at the end
        {"a.kvwrite-0badf00d", false},            // not hidden
        {".held.sav.kvwrite-00000001", false},    // a live write's (locked below)
    };
    for (const auto& n : names) Put(area_ + n.name, "x");
    fs::create_directories(area_ + ".dir.kvwrite-00000002");
    ASSERT_EQ(symlink((outside + ".o.kvwrite-00000000").c_str(), (area_ + ".link.kvwrite-00000003").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (area_ + "linked").c_str()), 0);
    const int held = open((area_ + ".held.sav.kvwrite-00000001").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ConsoleCapture capture;
    EXPECT_EQ(LoadSave_RemoveLeftoverTemporaries(), 3);
    EXPECT_TRUE(capture.contains("Removed 3 unfinished save file(s)")) << capture.all();
    EXPECT_FALSE(fs::exists(area_ + killed));
    for (const auto& n : names) EXPECT_EQ(fs::exists(area_ + n.name), !n.removed) << n.name;
    EXPECT_TRUE(fs::is_directory(area_ + ".dir.kvwrite-00000002"));
    EXPECT_TRUE(fs::is_symlink(area_ + ".link.kvwrite-00000003"));
    EXPECT_TRUE(fs::exists(outside + ".o.kvwrite-00000000")) << "nothing through a link";
    close(held);

    // Nothing left to remove: nothing said.
    ConsoleCapture again;
    fs::remove(area_ + ".held.sav.kvwrite-00000001");
    EXPECT_EQ(LoadSave_RemoveLeftoverTemporaries(), 0);
    EXPECT_FALSE(again.contains("Removed"));
}

}  // namespace
