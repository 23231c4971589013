// The header chunk at each layout version, the game options chunk and the
// language table.
#include "runner/data/game_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runner/data/language.h"
#include "support/wad_fixture.h"

namespace {

class GameHeaderTest : public WadFixture {};

// Where the room count lies in the header, from the layout's own table: the
// writer's table is not trusted to check the reader's.
TEST_F(GameHeaderTest, RoomOrderAtEachVersion) {
    const struct {
        uint8_t version;
        uint32_t roomCountAt;
    } cases[] = {{7, 44}, {8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120}, {13, 124}, {14, 128}, {17, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        Reset();
        CWadWriter w;
        WadHeader h;
        h.version = c.version;
        h.rooms = {3, 1, 2};
        h.gameSpeed = 30.0f;
        w.AddHeader(h);
        const WadImage img = w.Build();
        const uint32_t payload = img.Find("GEN8")->payload;
        ASSERT_EQ(Wad_Get32(&img.bytes[payload + c.roomCountAt]), 3u);

        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        ASSERT_EQ(g_GameHeader.roomOrderCount, 3);
        EXPECT_EQ(g_GameHeader.roomOrder[0], 3);
        EXPECT_EQ(g_GameHeader.roomOrder[1], 1);
        EXPECT_EQ(g_GameHeader.roomOrder[2], 2);
        EXPECT_EQ(g_GameHeader.hasGameSpeed, c.version >= 14);
        if (c.version >= 14) {
            // After the three rooms: a u64, four u64, then the speed.
            float speed;
            std::memcpy(&speed, &img.bytes[payload + 172 + 4 * 3], 4);
            ASSERT_EQ(speed, 30.0f) << "the speed lies at 184 for three rooms";
            EXPECT_EQ(g_GameHeader.gameSpeed, 30.0);
        }
    }
}

TEST_F(GameHeaderTest, EarlyFieldsByVersion) {
    const struct {
        uint8_t version;
        bool inAWindow;
        const char* display;
        int32_t width;
        uint32_t flags;
        int64_t value112;
    } cases[] = {
        {7, false, "Made with Korvane", 800, 0, -1},
        {9, false, "Made with Korvane", 1024, 0x1001, -1},
        {10, true, "Driftglass", 1024, 0x1000, -1},
        {12, false, "Driftglass", 1024, 0x1001, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        Reset();
        g_RunSettings.forceWindowed = c.inAWindow;
        CWadWriter w;
        WadHeader h;
        h.version = c.version;
        h.display = "Driftglass";
        h.project = "drift";
        h.width = 1024;
        h.flags = 0x1001;  // fullscreen, store build
        h.value112 = 77;
        w.AddHeader(h);
        ASSERT_TRUE(LoadFirst(w.Build().bytes)) << Wad_LastError();
        EXPECT_STREQ(g_GameHeader.displayName, c.display);
        EXPECT_STREQ(g_GameHeader.configName, "Default");
        EXPECT_STREQ(g_GameHeader.projectName, "drift");
        EXPECT_EQ(g_GameHeader.windowWidth, c.width);
        EXPECT_EQ(g_GameHeader.requestedWidth, c.width);
        EXPECT_EQ(g_GameHeader.windowFlags, c.flags);
        EXPECT_EQ(g_GameHeader.value112, c.value112);
        EXPECT_EQ(g_RunSettings.steam, c.version >= 8) << "bit 12 is the store-build flag";
    }
}

TEST_F(GameHeaderTest, HeaderShorterThanItsVersionIsRefused) {
    for (const uint32_t length : {1u, 40u, 127u}) {
        SCOPED_TRACE(length);
        Reset();
        CWadWriter w;
        CWadPayload p;
        p.Zeros(length);
        if (length > 1) p.bytes[1] = 14;
        w.AddChunk("GEN8", p);
        EXPECT_FALSE(Load(w.Build().bytes));
        EXPECT_NE(std::string(Wad_LastError()).find("GEN8"), std::string::npos) << Wad_LastError();
    }
}

class OptionsTest : public WadFixture {
protected:
    bool LoadOptions(const WadOptions& o) {
        CWadWriter w;
        w.AddHeader({});
        w.AddOptions(o);
        return Load(w.Build().bytes);
    }
};

TEST_F(OptionsTest, FlagsSetTheValueLayersSwitches) {
    const struct {
        uint64_t flags;
        bool copyOnWrite;
        bool strict;
        bool cursor;
    } cases[] = {
        {0, false, true, false},
        {OPTION_COPY_ON_WRITE, true, true, false},
        {OPTION_NUMBER_LENIENT | OPTION_SHOW_CURSOR, false, false, true},
        {OPTION_COPY_ON_WRITE | OPTION_NUMBER_LENIENT, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Reset();
        WadOptions o;
        o.flags = c.flags;
        o.backgroundColour = 0x123456;
        ASSERT_TRUE(LoadOptions(o)) << Wad_LastError();
        EXPECT_EQ(g_CopyOnWrite, c.copyOnWrite);
        EXPECT_EQ(g_StrictParsing, c.strict);
        EXPECT_EQ(g_GameOptions.showCursor, c.cursor);
        EXPECT_EQ(g_GameOptions.backgroundColour, 0xFF123456u);
        // Strict parsing refuses what follows a number.
        double d;
        EXPECT_EQ(String_ParseReal("12abc", &d), !c.strict);
    }
}

TEST_F(OptionsTest, WithoutTheChunkTheDefaultsHold) {
    g_CopyOnWrite = true;
    CWadWriter w;
    w.AddHeader({});
    ASSERT_TRUE(Load(w.Build().bytes));
    EXPECT_FALSE(g_CopyOnWrite) << "the flag word starts at 0";
    EXPECT_TRUE(g_StrictParsing);
    EXPECT_TRUE(g_GameOptions.showCursor);
    EXPECT_EQ(g_GameOptions.backgroundColour, 0xFFFFFFFFu);
}

TEST_F(OptionsTest, Constants) {
    Timing_SetSleepMargin(20);  // as "-sleepmargin 20" leaves it
    WadOptions o;
    o.constants = {{"first", "1"},          {"@@SleepMargin", "4"},   {"@@DrawColour", "0xFF8000"},
                   {"@@VersionMajor", "2"}, {"@@VersionBuild", "31"}, {"last", "two words"}};
    ASSERT_TRUE(LoadOptions(o)) << Wad_LastError();
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    EXPECT_TRUE(g_GameOptions.hasDrawColour);
    EXPECT_EQ(g_GameOptions.drawColour, 0xFF8000u);
    EXPECT_EQ(g_GameOptions.versionMajor, 2);
    EXPECT_EQ(g_GameOptions.versionBuild, 31);
    ASSERT_EQ(g_GameOptions.constantCount, 2);
    EXPECT_STREQ(g_GameOptions.constantNames[0], "first");
    EXPECT_STREQ(g_GameOptions.constantValues[0], "1");
    EXPECT_STREQ(g_GameOptions.constantNames[1], "last");
    EXPECT_STREQ(g_GameOptions.constantValues[1], "two words");
}

TEST_F(OptionsTest, OtherFormatsChangeNothing) {
    for (const WadOptions& o : {WadOptions{INT32_MIN, 3, OPTION_COPY_ON_WRITE, 0x10, {{"a", "b"}}},
                               WadOptions{1, 2, OPTION_COPY_ON_WRITE, 0x10, {{"a", "b"}}}}) {
        Reset();
        ASSERT_TRUE(LoadOptions(o)) << Wad_LastError();
        EXPECT_FALSE(g_CopyOnWrite);
        EXPECT_EQ(g_GameOptions.backgroundColour, 0xFFFFFFFFu);
        EXPECT_EQ(g_GameOptions.constantCount, 0);
    }
}

class LanguageTest : public WadFixture {};

TEST_F(LanguageTest, Tables) {
    struct Case {
        WadLanguages table;
        int32_t current;
    };
    const Case cases[] = {
        {{0, {"a", "b"}, {}}, -1},
        {{0, {}, {{"English", "en", {}}}}, -1},
        {{0, {"greet", std::nullopt}, {{"English", "en", {"hello", std::nullopt}}, {"中文", "zh", {"你好", "x"}}}}, 0},
    };
    for (const Case& c : cases) {
        Reset();
        CWadWriter w;
        w.AddHeader({});
        w.AddLanguages(c.table);
        ASSERT_TRUE(Load(w.Build().bytes)) << Wad_LastError();
        EXPECT_EQ(g_Languages.current, c.current);
        if (c.current < 0) {
            EXPECT_EQ(g_Languages.languageCount, 0);
            EXPECT_EQ(g_Languages.entryNames, nullptr);
            continue;
        }
        ASSERT_EQ(g_Languages.languageCount, 2);
        ASSERT_EQ(g_Languages.entryCount, 2);
        EXPECT_STREQ(g_Languages.entryNames[0], "greet");
        EXPECT_EQ(g_Languages.entryNames[1], nullptr);
        EXPECT_STREQ(g_Languages.languages[0].name, "English");
        EXPECT_STREQ(g_Languages.languages[0].texts[0], "hello");
        EXPECT_EQ(g_Languages.languages[0].texts[1], nullptr) << "a missing text is not an empty one";
        EXPECT_STREQ(g_Languages.languages[1].region, "zh");
        EXPECT_STREQ(g_Languages.languages[1].texts[0], "你好");
    }
}

}  // namespace
