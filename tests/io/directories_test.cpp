#include "runner/io/directories.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/data/game_header.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own $TMPDIR and a game name; both are put back after.
class Directories : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-dirs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* old = std::getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        if (old) oldTmp_ = old;
        setenv("TMPDIR", root_.c_str(), 1);
        g_GameHeader.projectName = "dirs_game";
    }
    void TearDown() override {
        File_RemoveTempDirectory();
        g_GameHeader.projectName = nullptr;
        if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

    std::string root_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(Directories, TemporaryFolderIsPrivateUniqueAndGoesWithItsContents) {
    // Folders of the names the next seconds would give exist already: the
    // counter passes over them.
    const long long now = static_cast<long long>(std::time(nullptr));
    for (long long t = now; t < now + 3; ++t) fs::create_directory(root_ + "/dirs_game." + std::to_string(t));
    File_CreateTempDirectory();
    const char* dir = File_GetTempDirectory();
    ASSERT_NE(dir, nullptr);
    const std::string made = dir;
    EXPECT_EQ(made.rfind(root_ + "/dirs_game.", 0), 0u) << made;
    EXPECT_EQ(made.back(), '/');
    for (long long t = now; t < now + 3; ++t) EXPECT_NE(made, root_ + "/dirs_game." + std::to_string(t) + "/");
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A second call in the same pass keeps the folder.
    File_CreateTempDirectory();
    EXPECT_EQ(made, File_GetTempDirectory());

    // Contents of any depth go with it; a link inside is removed, not followed.
    fs::create_directories(made + "a/b");
    Touch(made + "a/b/f.txt");
    const fs::path outside = fs::path(root_) / "outside";
    fs::create_directory(outside);
    Touch(outside / "keep.txt");
    fs::create_directory_symlink(outside, made + "a/link");
    chmod((made + "a/b").c_str(), 0500);  // a folder its owner made read-only
    File_RemoveTempDirectory();
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(Directories, TemporaryFolderIsNamedInsideTheTemporaryPathWhateverTheGameIsCalled) {
    fs::create_directory(root_ + "/inner");
    setenv("TMPDIR", (root_ + "/inner").c_str(), 1);
    for (const char* name : {"../escape", "..", "a\\b/c"}) {
        g_GameHeader.projectName = name;
        File_CreateTempDirectory();
        ASSERT_NE(File_GetTempDirectory(), nullptr) << name;
        const std::string made = File_GetTempDirectory();
        EXPECT_EQ(fs::path(made).parent_path().parent_path(), fs::path(root_ + "/inner")) << made;
        File_RemoveTempDirectory();
    }
    // Nothing was made beside the temporary path.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"inner"});
}

TEST_F(Directories, TemporaryFolderFailureLeavesNone) {
    setenv("TMPDIR", (root_ + "/missing/deeper").c_str(), 1);
    File_CreateTempDirectory();
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
}

TEST_F(Directories, CacheFolderIsMadeOnceAndOnlyWhereItIsSafe) {
    const char* dir = File_GetCacheDirectory();
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(std::string(dir), root_ + "/dirs_game/");
    EXPECT_TRUE(File_DirectoryExists(dir));
    // It outlives the run's temporary folder.
    File_RemoveTempDirectory();
    EXPECT_TRUE(fs::exists(root_ + "/dirs_game"));
    EXPECT_STREQ(File_GetCacheDirectory(), (root_ + "/dirs_game/").c_str());
    File_RemoveTempDirectory();

    struct Case {
        const char* name;
        const char* why;
    };
    const fs::path elsewhere = fs::path(root_) / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, root_ + "/linked");
    fs::create_directory(root_ + "/open");
    chmod((root_ + "/open").c_str(), 0777);
    Touch(root_ + "/plainfile");
    for (const Case& c : {Case{nullptr, "no game name"}, Case{"", "an empty name"},
                          Case{"linked", "a link someone put where the folder goes"},
                          Case{"open", "a folder others may write to"}, Case{"plainfile", "a file of that name"},
                          Case{"../escape", "a name that leaves the temporary path"}, Case{"..", "the parent"}}) {
        g_GameHeader.projectName = c.name;
        EXPECT_EQ(File_GetCacheDirectory(), nullptr) << c.why;
    }
    EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "escape"));
}

TEST_F(Directories, CreateMakesParentsAndRefusesEmptyPaths) {
    const std::string deep = root_ + "/x/y/z";
    EXPECT_TRUE(File_CreateDirectory(deep.c_str()));
    EXPECT_TRUE(File_DirectoryExists(deep.c_str()));
    EXPECT_TRUE(File_CreateDirectory((deep + "/").c_str()));
    EXPECT_FALSE(File_CreateDirectory(""));
    EXPECT_FALSE(File_CreateDirectory(nullptr));
    Touch(root_ + "/afile");
    EXPECT_FALSE(File_CreateDirectory((root_ + "/afile/sub").c_str()));
    EXPECT_TRUE(File_DeleteDirectory((root_ + "/x").c_str()));
    EXPECT_FALSE(fs::exists(root_ + "/x"));
    // A link to a directory is not a tree to delete.
    fs::create_directory(root_ + "/target");
    fs::create_directory_symlink(root_ + "/target", root_ + "/alias");
    EXPECT_FALSE(File_DeleteDirectory((root_ + "/alias").c_str()));
    EXPECT_TRUE(fs::exists(root_ + "/target"));
}

}  // namespace
