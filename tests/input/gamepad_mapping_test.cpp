// Mapping lines: parsing and printing back, bad and short values, texts and
// files, the database's precedence and GUID lookup, and the evaluation of
// bindings into standard inputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "input/gamepad_fixture.h"
#include "platform/gamepad/gamepad.h"
#include "runner/input/gamepad_device.h"
#include "runner/io/file_sandbox.h"
#include "support/capture.h"

namespace {

using GamepadMappingTest = GamepadTest;

const char* const kPadLine = "03000000300f00000a01000000000000,Pad,a:b0,b:b1,leftx:a0,lefty:a1~,dpup:h0.1,platform:Windows";

int32_t Input(const char* name) { return GamepadMapping_InputNumber(name, std::strlen(name)); }

void Guid(const char* hex, uint8_t out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

TEST_F(GamepadMappingTest, ALineParsesIntoBindingsAndPrintsBackInInputOrder) {
    GamepadMapping* m = GamepadMapping_ParseOne(kPadLine);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->platform, 0);
    EXPECT_EQ(m->name, "Pad");
    const GamepadMappingEntry& lefty = m->entries[Input("lefty")];
    EXPECT_EQ(lefty.type, kBindAxis);
    EXPECT_EQ(lefty.index, 1);
    EXPECT_EQ(lefty.flags, 4);
    const GamepadMappingEntry& dpup = m->entries[Input("dpup")];
    EXPECT_EQ(dpup.type, kBindHat);
    EXPECT_EQ(dpup.hatMask, 1);
    EXPECT_EQ(m->entries[Input("B")].index, 1);
    const std::string text = m->ToString();
    EXPECT_EQ(text, "03000000300f00000a01000000000000,Pad,platform:Windows,a:b0,b:b1,dpup:h0.1,leftx:a0,lefty:a1~,");
    GamepadMapping* again = GamepadMapping_ParseOne(text.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ToString(), text);
    const std::unique_ptr<GamepadMapping> halves(GamepadMapping_ParseOne("x,y,+leftx:+a2,-rightx:-a3,platform:Linux"));
    ASSERT_NE(halves, nullptr);
    EXPECT_EQ(halves->ToString(), "x,y,platform:linux,+leftx:+a2,-rightx:-a3,");
    delete m;
    delete again;
}

TEST_F(GamepadMappingTest, BadAndShortValuesNeverReadPastTheirEnd) {
    // Each line is copied into a block of its exact size, so that reading on
    // would leave the block.
    struct Row {
        const char* line;
        bool parses;
        int32_t type, index;
    } rows[] = {
        {"g,n,a:a", true, kBindAxis, 0},     {"g,n,a:h", true, kBindHat, 0},   {"g,n,a:h0", true, kBindHat, 0},
        {"g,n,a:b", true, kBindButton, 0},   {"g,n,a:+", true, kBindNone, -1}, {"g,n,a:z9", true, kBindNone, -1},
        {"g,n,a:b12", true, kBindButton, 12}, {"g,n,a", true, kBindNone, -1},  {"g,n,nothing:b1,a:", true, kBindNone, -1},
        {"no commas", false, 0, 0},          {"one,comma", false, 0, 0},
    };
    for (const Row& r : rows) {
        const size_t n = std::strlen(r.line) + 1;
        auto copy = std::make_unique<char[]>(n);
        std::memcpy(copy.get(), r.line, n);
        GamepadMapping* m = GamepadMapping_ParseOne(copy.get());
        ASSERT_EQ(m != nullptr, r.parses) << r.line;
        if (!m) continue;
        EXPECT_EQ(m->entries[0].type, r.type) << r.line;
        EXPECT_EQ(m->entries[0].index, r.index) << r.line;
        delete m;
    }
    // A field without ':' ends the line; what came before stays.
    GamepadMapping* m = GamepadMapping_ParseOne("g,n,a:b1,broken,b:b2");
    EXPECT_EQ(m->entries[0].index, 1);
    EXPECT_EQ(m->entries[1].type, kBindNone);
    delete m;
}

TEST_F(GamepadMappingTest, TextsSkipCommentsAndBlankLinesWhateverTheLineEnds) {
    const std::string unix_ = "# comment\n\n00000000000000000000000000000001,A,a:b0\n000000000000000000000000000000a2,B,a:b1\nbad\n";
    std::string dos;
    for (char c : unix_) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(GamepadDB_AddFromText(unix_.data(), unix_.size()), 2);
    const std::string first = GamepadDB_Head()->ToString() + GamepadDB_Head()->next->ToString();
    GamepadDB_Clear();
    EXPECT_EQ(GamepadDB_AddFromText(dos.data(), dos.size()), 2);
    EXPECT_EQ(GamepadDB_Head()->ToString() + GamepadDB_Head()->next->ToString(), first);
    EXPECT_EQ(GamepadDB_AddFromText(nullptr, 4), 0);
    EXPECT_EQ(GamepadDB_AddFromText("", 0), 0);
}

TEST_F(GamepadMappingTest, LookupsFindTheNewestLineOfThisPlatformAndRetryWithoutTheNameChecksum) {
    const std::string lines = "030000005e040000ea02000000000000,Old,a:b0,platform:Linux\n"
                              "030000005e040000ea02000000000000,New,a:b1,platform:Linux\n"
                              "03000000300f00000a01000000000000,Win,a:b0,platform:Windows\n";
    EXPECT_EQ(GamepadDB_AddFromText(lines.data(), lines.size()), 3);
    uint8_t g[16];
    Guid("030000005e040000ea02000000000000", g);
    ASSERT_NE(GamepadDB_FindByGUID(g), nullptr);
    EXPECT_EQ(GamepadDB_FindByGUID(g)->name, "New");
    // Bytes 2-3 of the device's GUID hold a checksum of its name.
    Guid("0300c3a55e040000ea02000000000000", g);
    ASSERT_NE(GamepadDB_FindByGUID(g), nullptr);
    EXPECT_EQ(GamepadDB_FindByGUID(g)->name, "New");
    Guid("03000000300f00000a01000000000000", g);
    EXPECT_EQ(GamepadDB_FindByGUID(g), nullptr);
    // A device looking up a GUID nobody maps has no mapping.
    GamepadDevice d(1, 1);
    d.SetGUID(g);
    EXPECT_EQ(std::string(d.GetGUID()), "03000000300f00000a01000000000000");
    EXPECT_EQ(d.mapping, nullptr);
    d.SetTestMapping(kPadLine);
    ASSERT_NE(d.mapping, nullptr);
    EXPECT_FALSE(d.mapping->inDatabase);
    d.RemoveMapping();
    EXPECT_EQ(d.GetMappingString(), "");
}

TEST_F(GamepadMappingTest, BindingsEvaluateIntoStandardInputs) {
    struct Row {
        const char* line;
        int32_t input;
        float axis0, button2, read;
        int32_t hat0;
    } rows[] = {
        {"g,n,leftx:a0", 16, 0.5f, 0, 0.5f, 0},      {"g,n,leftx:a0", 16, -1.0f, 0, -1.0f, 0},
        {"g,n,leftx:a0~", 16, 0.5f, 0, -0.5f, 0},    {"g,n,a:b2", 0, 0, 1.0f, 1.0f, 0},
        {"g,n,leftx:b2", 16, 0, 1.0f, 1.0f, 0},      {"g,n,leftx:b2", 16, 0, 0.0f, -1.0f, 0},
        {"g,n,dpup:h0.1", 12, 0, 0, 1.0f, 1},        {"g,n,dpup:h0.1", 12, 0, 0, 0.0f, 4},
        {"g,n,-leftx:h0.8", 16, 0, 0, -1.0f, 8},     {"g,n,a:b7", 0, 0, 1.0f, 0.0f, 0},
        {"g,n,righttrigger:a0", 7, -1.0f, 0, 0.0f, 0}, {"g,n,righttrigger:a0", 7, 1.0f, 0, 1.0f, 0},
    };
    for (const Row& r : rows) {
        GamepadMapping* m = GamepadMapping_ParseOne(r.line);
        const float axes[1] = {r.axis0};
        const float buttons[3] = {0, 0, r.button2};
        const int32_t hats[1] = {r.hat0};
        EXPECT_FLOAT_EQ(Gamepad_MappedValue(m, r.input, axes, 1, buttons, 3, hats, 1), r.read) << r.line;
        delete m;
    }
}

// Each warning about a line is a line of its own, so the next message
// starts on a line of its own too.
TEST_F(GamepadMappingTest, WarningsAboutALineEndTheirLine) {
    const struct {
        const char* line;
        const char* said;
    } rows[] = {
        {"g,n,a:z9,b:b1", "Unable to parse gamepad mapping value - z9\n"},
        {"g,n,a:+q,b:qq", "Unable to parse gamepad mapping value - +q\nUnable to parse gamepad mapping value - qq\n"},
        {"no commas", "Unable to parse mapping string - no commas\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        ConsoleCapture capture;
        const char* lines[] = {r.line};
        GamepadDB_AddFromList(lines, 1);
        EXPECT_EQ(capture.all(), r.said);
    }
}

// SDL_GAMECONTROLLERCONFIG is one source of the database, entered once, at
// the front: the system's own list does not bring it in again.
TEST_F(GamepadMappingTest, TheEnvironmentsMappingIsEnteredOnce) {
    const char* line = "03000000ab1200003412000000000000,Env Pad,a:b0,b:b1,leftx:a0,platform:Linux";
    const char* old = std::getenv("SDL_GAMECONTROLLERCONFIG");
    const std::string kept = old ? old : "";
    setenv("SDL_GAMECONTROLLERCONFIG", line, 1);
    PlatformPad_Quit();
    ASSERT_TRUE(PlatformPad_Init());
    GamepadDB_LoadStartup();
    int32_t entered = 0;
    for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next) entered += m->name == "Env Pad";
    EXPECT_EQ(entered, 1);
    ASSERT_NE(GamepadDB_Head(), nullptr);
    EXPECT_EQ(GamepadDB_Head()->name, "Env Pad");
    if (old) setenv("SDL_GAMECONTROLLERCONFIG", kept.c_str(), 1);
    else unsetenv("SDL_GAMECONTROLLERCONFIG");
    PlatformPad_Quit();
}

// The builtins' registration starts the pads on a thread of their own and
// enters the start-up sources at the database's first use: the same
// database, in the same order, with the same warnings, as a start at once;
// a clear before that use drops them all.
TEST_F(GamepadMappingTest, AStartInTheBackgroundEntersWhatAStartAtOnceDoes) {
    char folder[] = "/tmp/korvane-pads-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    static std::string game;
    game = std::string(folder) + "/";
    std::ofstream(game + "gamecontrollerdb.txt") << "# the game's own\n"
                                                    "03000000ab1200000100000000000000,File Pad,a:b0,platform:Linux\n"
                                                    "not a mapping\n";
    LoadSave_SetFolderSources({[] { return "/nonexistent-save-area/"; }, [] { return game.c_str(); }, [] { return false; }});
    const char* old = std::getenv("SDL_GAMECONTROLLERCONFIG");
    const std::string kept = old ? old : "";
    setenv("SDL_GAMECONTROLLERCONFIG", "03000000ab1200000200000000000000,Env Pad,b:b1,platform:Linux", 1);
    auto database = [] {
        std::vector<std::string> all;
        for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next) all.push_back(m->ToString());
        return all;
    };

    PlatformPad_Quit();
    ASSERT_TRUE(PlatformPad_Init());
    std::vector<std::string> atOnce;
    std::string atOnceSaid;
    {
        ConsoleCapture said;
        GamepadDB_LoadStartup();
        atOnce = database();
        atOnceSaid = said.all();
    }
    ASSERT_GT(atOnce.size(), 2u);  // the system's list as well
    EXPECT_EQ(GamepadDB_Head()->name, "Env Pad");
    EXPECT_NE(atOnceSaid.find("not a mapping"), std::string::npos);

    GamepadDB_Clear();
    PlatformPad_Quit();
    {
        ConsoleCapture said;
        PlatformPad_StartInBackground();
        GamepadDB_BeginStartup();
        EXPECT_EQ(said.all(), "");
        EXPECT_EQ(database(), atOnce);
        EXPECT_EQ(said.all(), atOnceSaid);
    }
    EXPECT_TRUE(PlatformPad_Started());

    GamepadDB_Clear();
    PlatformPad_Quit();
    PlatformPad_StartInBackground();
    GamepadDB_BeginStartup();
    GamepadDB_Clear();
    EXPECT_EQ(GamepadDB_Head(), nullptr);
    GamepadDB_LoadStartup();
    EXPECT_EQ(database(), atOnce);

    if (old) setenv("SDL_GAMECONTROLLERCONFIG", kept.c_str(), 1);
    else unsetenv("SDL_GAMECONTROLLERCONFIG");
    LoadSave_SetFolderSources({});
    std::filesystem::remove_all(folder);
    PlatformPad_Quit();
}

}  // namespace
