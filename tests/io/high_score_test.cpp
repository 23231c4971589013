// The high-score table: its order, its file's exact bytes, and what the
// reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/io/high_score.h"

namespace {

class HighScores : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        HighScore_Reset();
    }
    std::vector<std::pair<std::string, int32_t>> Table() {
        std::vector<std::pair<std::string, int32_t>> out;
        for (int32_t p = 1; p <= kHighScorePlaces; ++p) out.emplace_back(HighScore_GetName(p), HighScore_GetValue(p));
        return out;
    }
    static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
};

TEST_F(HighScores, TiesKeepTheOlderEntryAndLowScoresChangeNothing) {
    HighScore_Add("zero", 0);
    HighScore_Add("minus", -1);
    EXPECT_FALSE(HighScore_Changed()) << "no place has a lower score";
    HighScore_Add("a", 5);
    HighScore_Add("b", 10);
    HighScore_Add("c", 5);
    const auto t = Table();
    EXPECT_EQ(t[0], (std::pair<std::string, int32_t>{"b", 10}));
    EXPECT_EQ(t[1], (std::pair<std::string, int32_t>{"a", 5}));
    EXPECT_EQ(t[2], (std::pair<std::string, int32_t>{"c", 5}));
    EXPECT_EQ(t[3], (std::pair<std::string, int32_t>{"<nobody>", 0}));
    EXPECT_TRUE(HighScore_Changed());
    for (int i = 0; i < 12; ++i) HighScore_Add("late", 20 + i);
    EXPECT_EQ(HighScore_GetValue(1), 31);
    EXPECT_EQ(HighScore_GetValue(10), 22) << "the tenth drops out";
}

TEST_F(HighScores, FileBytesArePaddedWithF0AndReadBack) {
    HighScore_Add("abc", 7);
    HighScore_Add("abcd", 3);
    const std::vector<uint8_t> bytes = HighScore_Serialise();
    std::string expected = "HISC";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) expected += char(v >> (8 * i));
    };
    u32(8 + 12 + 12 + 8 * 16);
    u32(3), expected += "abc\xF0", u32(7);
    u32(4), expected += "abcd", u32(3);
    for (int i = 0; i < 8; ++i) u32(8), expected += "<nobody>", u32(0);
    EXPECT_EQ(Bytes(bytes), expected);

    HighScore_Save();
    EXPECT_EQ(ReadFile(area_ + "hiscore.dat"), expected);
    EXPECT_FALSE(HighScore_Changed());
    fs::remove(area_ + "hiscore.dat");
    HighScore_Save();
    EXPECT_FALSE(fs::exists(area_ + "hiscore.dat")) << "written only when changed";

    HighScore_Reset();
    Put(area_ + "hiscore.dat", expected);
    HighScore_EnsureLoaded();
    EXPECT_EQ(HighScore_GetName(1), "abc");
    EXPECT_EQ(HighScore_GetValue(2), 3);
}

// Names are kept whole through the file, whatever their length; a file whose
// name was cut to 256 bytes (as written before) still reads.
TEST_F(HighScores, LongNamesRoundTripWholeAndBadFilesAreIgnored) {
    const std::string longName = std::string(299, 'n') + "\xC3\xA9";  // 301 bytes, a character across 256
    const std::string cut(256, 'c');
    struct Named {
        const char* what;
        std::string name;
    } names[] = {{"over 256 bytes", longName}, {"exactly 256 bytes", cut}, {"far over", std::string(70000, 'x')}};
    for (const Named& n : names) {
        HighScore_Reset();
        HighScore_Add(n.name.c_str(), 9);
        HighScore_Add("after", 1);
        HighScore_Save();
        HighScore_Reset();
        HighScore_Load();
        EXPECT_EQ(HighScore_GetName(1), n.name) << n.what;
        EXPECT_EQ(HighScore_GetName(2), "after") << n.what << ": the entries after a long name are kept";
    }

    HighScore_Reset();
    HighScore_Add("abc", 7);
    const std::string good = Bytes(HighScore_Serialise());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"stored size beyond the file", good.substr(0, good.size() - 1)},
        {"foreign", "HISX" + good.substr(4)},
        {"short", "HIS"},
    };
    for (const Case& c : cases) {
        HighScore_Reset();
        Put(area_ + "hiscore.dat", c.bytes);
        HighScore_Load();
        EXPECT_EQ(HighScore_GetName(1), "<nobody>") << c.what;
        EXPECT_FALSE(HighScore_Changed()) << c.what;
    }
    // A name length past the stored size ends the reading at that entry.
    std::string over = good;
    over[8] = char(0x01), over[9] = char(0x02);  // 513: beyond this file
    HighScore_Reset();
    Put(area_ + "hiscore.dat", over);
    HighScore_Load();
    EXPECT_EQ(HighScore_GetName(1), "<nobody>");
}

}  // namespace
