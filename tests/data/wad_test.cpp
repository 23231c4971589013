// The data file's image: the side file and the files beside the game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/data/game_header.h"
#include "support/capture.h"
#include "support/wad_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(WadSideFile, NameReplacesFromTheLastDot) {
    const struct {
        const char* game;
        const char* side;
    } cases[] = {
        {"/games/x/data.win", "/games/x/data.zzdebug"},
        {"data.win", "data.zzdebug"},
        {"/games/v1.2/data", "/games/v1.zzdebug"},  // the directory's '.' when the name has none
        {"/games/x/data", nullptr},
        {"a.b.c", "a.b.zzdebug"},
    };
    for (const auto& c : cases) {
        char* side = Wad_SideFilePath(c.game);
        if (c.side) {
            ASSERT_NE(side, nullptr) << c.game;
            EXPECT_STREQ(side, c.side);
        } else {
            EXPECT_EQ(side, nullptr) << c.game;
        }
        if (side) MemoryManager_Free(side);
    }
}

class WadFilesTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("korvane_wad_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        WadFixture::TearDown();
        fs::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(Wad_WriteFile(path, bytes, error)) << error;
        return path;
    }
    fs::path dir_;
};

TEST_F(WadFilesTest, SideFileGivesRecordsSourcesAndLineTables) {
    CWadWriter game;
    game.AddHeader({});
    const std::string path = Write("data.win", game.Build().bytes);

    CWadWriter side;
    side.AddDebugLineTables({std::nullopt, std::vector<WadLineEntry>{{0, 10}, {8, 12}}});
    side.AddDebugSources({std::string("x = 1;"), std::nullopt});
    side.AddDebugInstanceNames({"inst0", "inst1"});
    Write("data.zzdebug", side.Build().bytes);

    ASSERT_TRUE(RunnerLoadGame(path.c_str(), true));
    EXPECT_EQ(DebugSideFile_FindRecord(0), nullptr) << "no line table";
    ASSERT_NE(DebugSideFile_FindRecord(1), nullptr);
    EXPECT_EQ(DebugSideFile_FindRecord(2), nullptr) << "outside the table";
    EXPECT_EQ(DebugSideFile_FindRecord(-1), nullptr);
    uint32_t words = 0;
    const uint8_t* lines = DebugSideFile_GetLineTable(1, &words);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(words, 4u);
    EXPECT_EQ(Wad_Get32(lines + 8), 8u);
    EXPECT_EQ(Wad_Get32(lines + 12), 12u);
    EXPECT_STREQ(DebugSideFile_GetSource(0), "x = 1;");
    EXPECT_EQ(DebugSideFile_GetSource(1), nullptr);
    EXPECT_EQ(g_Wad.sideInstanceCount, 2u);
}

TEST_F(WadFilesTest, BrokenSideFileIsIgnored) {
    CWadWriter game;
    game.AddHeader({});
    const std::string path = Write("data.win", game.Build().bytes);
    CWadWriter side;
    side.AddDebugLineTables({std::vector<WadLineEntry>{{0, 10}}});
    for (EWadFault fault : {EWadFault::FormSizePlusOne, EWadFault::NegativeCount, EWadFault::ListOffsetPastEnd}) {
        SCOPED_TRACE(WadFault_Name(fault));
        Reset();
        WadImage img = side.Build();
        Wad_Malform(img, fault, "DBGI");
        Write("data.zzdebug", img.bytes);
        ASSERT_TRUE(RunnerLoadGame(path.c_str(), true));
        EXPECT_TRUE(Runner_ReadHeaderChunks()) << Wad_LastError();
        EXPECT_EQ(DebugSideFile_GetLineTable(0, nullptr), nullptr);
    }
}

// options.ini beside the game is read before the data file; the game's own
// "@@SleepMargin" constant is read after it and wins.
TEST_F(WadFilesTest, OptionsIniBesideTheGameAndTheGamesSleepMargin) {
    std::ofstream(dir_ / "options.ini") << "[Windows]\nSleepMargin=7\n";
    CWadWriter plain;
    plain.AddHeader({});
    const std::string path = Write("data.win", plain.Build().bytes);
    ASSERT_TRUE(RunnerLoadGame(path.c_str(), true));
    ASSERT_NE(g_Wad.options, nullptr);
    EXPECT_EQ(Timing_GetSleepMargin(), 7);

    Reset();
    CWadWriter w;
    w.AddHeader({});
    WadOptions o;
    o.constants = {{"@@SleepMargin", "4"}};
    w.AddOptions(o);
    Write("data.win", w.Build().bytes);
    ASSERT_TRUE(RunnerLoadGame(path.c_str(), true));
    ASSERT_TRUE(Runner_ReadHeaderChunks());
    ASSERT_TRUE(LoadGameData()) << Wad_LastError();
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
}

TEST_F(WadFilesTest, MissingGameFileFailsTheLoad) {
    ConsoleCapture capture;
    const std::string path = (dir_ / "nothing.win").string();
    EXPECT_FALSE(RunnerLoadGame(path.c_str(), true));
    EXPECT_TRUE(capture.contains("FAILED to load File " + path + "\n"));
    EXPECT_TRUE(capture.contains("Unable to find game!!: " + path));
    EXPECT_NE(std::string(Wad_LastError()).find("Unable to find game!!"), std::string::npos);

    Reset();
    EXPECT_FALSE(RunnerLoadGame(nullptr, true)) << "no path, headless";
    EXPECT_FALSE(RunnerLoadGame("", false)) << "no path, and no file dialog to ask";
}

TEST_F(WadFilesTest, ReadsTheGameFile) {
    CWadWriter w;
    WadHeader h;
    h.display = "Game";
    w.AddHeader(h);
    const std::string path = Write("data.win", w.Build().bytes);
    ConsoleCapture capture;
    ASSERT_TRUE(RunnerLoadGame(path.c_str(), true));
    EXPECT_TRUE(capture.contains("Loaded File " + path + "("));
    ASSERT_TRUE(Runner_ReadHeaderChunks());
    EXPECT_STREQ(g_GameHeader.displayName, "Game");
    EXPECT_STREQ(g_Wad.gamePath, path.c_str());
}

// What is wrong with a container is said in words, with its sizes and
// offsets as the file has them (offsets signed, as every load message).
TEST(WadContainer, ItsFaultsAreSaidPlainly) {
    // "FORM", a length word, then one chunk "ABCD" of 4 bytes.
    const auto image = [](uint32_t form, uint32_t chunkLength, size_t size) {
        std::vector<uint8_t> b{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'B', 'C', 'D', 0, 0, 0, 0, 1, 2, 3, 4};
        std::memcpy(&b[4], &form, 4);
        std::memcpy(&b[12], &chunkLength, 4);
        b.resize(size);
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* why;  // empty: accepted
    } cases[] = {
        {"whole", image(12, 4, 20), ""},
        {"cut short", image(12, 4, 18), "it is cut short: 18 bytes, where its container says 20"},
        {"a length word of 4 GB", image(0xFFFFFFF0u, 4, 20), "it is cut short: 20 bytes, where its container says 4294967288"},
        {"bytes added", image(12, 4, 26), "it has 6 bytes past the end of its container (26 bytes, where its container says 20)"},
        {"chunk cut", image(16, 12, 24), "chunk ABCD at offset 8: its length 12 runs past the end of the file"},
        {"chunk header cut", image(16, 4, 24), "chunk header at offset 20 is cut off by the end of the file"},
        {"too short", image(12, 4, 6), "file of 6 bytes is too short for its container"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WadChunkPos> chunks;
        std::string why;
        EXPECT_EQ(Wad_CheckContainer(c.bytes.data(), uint32_t(c.bytes.size()), &chunks, &why), *c.why == 0);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(why.find("szFORM"), std::string::npos);
    }
}

}  // namespace
