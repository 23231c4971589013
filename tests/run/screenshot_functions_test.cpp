// Where a script's file name is saved, and the PNG files that screen_save,
// screen_save_part, surface_save and surface_save_part write from a live GL
// device: the screen always opaque, surfaces with their own alpha.
#include "runner/run/screenshot_functions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/reftype.h"
#include "runner/data/game_header.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/process.h"
#include "runner/run/save_path.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/builtin_call.h"
#include "support/png_read.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder as the current directory while the test runs.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        Process_ResetPaths();
    }
    void TearDown() override {
        g_GameHeader.projectName = nullptr;
        unsetenv("XDG_DATA_HOME");
        Process_ResetPaths();
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        fs::remove_all(dir_);
    }
    std::string dir_, previous_;
};

using SavePath = InFolder;

TEST_F(SavePath, NamesMapIntoTheSaveAreaAndNothingLeavesIt) {
    const std::string data = dir_ + "/data/proj/";
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    const struct {
        const char* project;  // null: no save area of its own, the current directory serves
        std::string name, mapped;
    } cases[] = {
        {nullptr, "a.png", dir_ + "/a.png"},
        {nullptr, "sub/./b.png", dir_ + "/sub/b.png"},
        {nullptr, "sub/../c.png", dir_ + "/c.png"},
        {nullptr, dir_ + "/d.png", dir_ + "/d.png"},
        {nullptr, "../x.png", ""},
        {nullptr, "/etc/x.png", ""},
        {nullptr, "", ""},
        // The save area lies below the current directory: a name inside it stays.
        {"proj", "a.png", data + "a.png"},
        {"proj", "shots/b.png", data + "shots/b.png"},
        {"proj", data + "c.png", data + "c.png"},
        {"proj", dir_ + "/e.png", data + "e.png"},
        {"proj", "../../../x.png", ""},
        // A project name is one folder of the data folder, whatever it holds.
        {"../../outside_proj", "a.png", dir_ + "/data/.._.._outside_proj/a.png"},
        {"..", "a.png", dir_ + "/data/__/a.png"},
    };
    for (const auto& c : cases) {
        g_GameHeader.projectName = c.project;
        Process_ResetPaths();
        std::string mapped = "untouched";
        EXPECT_EQ(LoadSave_GetSavePath(c.name.c_str(), &mapped), !c.mapped.empty()) << c.name;
        EXPECT_EQ(mapped, c.mapped) << c.name;
    }
    std::string mapped;
    EXPECT_FALSE(LoadSave_GetSavePath(nullptr, &mapped));
}

// Links inside the save area lead nowhere: no folder on the way is followed,
// a file that is a link is neither read nor written through.
TEST_F(SavePath, FilesAreReachedWithoutFollowingLinks) {
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    g_GameHeader.projectName = "proj";
    const fs::path area = dir_ + "/data/proj", outside = dir_ + "/outside";
    fs::create_directories(area);
    fs::create_directories(outside);
    const auto write = [](const fs::path& p, const std::string& text) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    write(outside / "target.png", "theirs");
    write(outside / "font.ttf", "font");
    write(area / "plain", "x");
    fs::create_directory_symlink(outside, area / "linked");
    fs::create_symlink(outside / "target.png", area / "shot.png");
    fs::create_symlink(outside / "font.ttf", area / "font.ttf");

    const char* kData = "ours";
    // Writers: a linked folder refuses; a linked file is replaced as a name.
    EXPECT_FALSE(LoadSave_WriteFile("linked/a.png", kData, 4));
    EXPECT_FALSE(LoadSave_WriteFile("plain/a.png", kData, 4));
    EXPECT_TRUE(LoadSave_WriteFile("shot.png", kData, 4));
    EXPECT_FALSE(fs::is_symlink(area / "shot.png"));
    EXPECT_TRUE(LoadSave_WriteFile("made/on/the/way.png", kData, 4));
    EXPECT_TRUE(fs::is_regular_file(area / "made/on/the/way.png"));
    // Readers: neither a linked folder nor a linked file is read.
    uint32_t size = 0;
    EXPECT_EQ(LoadSave_ReadFile("linked/font.ttf", 100, &size), nullptr);
    EXPECT_EQ(LoadSave_ReadFile("font.ttf", 100, &size), nullptr);
    char* ours = LoadSave_ReadFile("shot.png", 100, &size);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(std::string(ours, size), "ours");
    KV_FREE(ours);
    // Outside, everything is as it was.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"font.ttf", "target.png"}));
    std::string theirs(6, ' ');
    FILE* f = std::fopen((outside / "target.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(theirs.data(), 1, 6, f), 6u);
    std::fclose(f);
    EXPECT_EQ(theirs, "theirs");
}

// ---- the saving builtins ---------------------------------------------------------------

class SaveBuiltins : public InFolder {
protected:
    void SetUp() override {
        InFolder::SetUp();
        RuntimeState_Reset();
        ScreenSaveFunctions_Register();
        SurfaceFamily_Register();
        Error_SetThrowing(true);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        Display_SetBackend(kGfxBackend_GL);
        ASSERT_TRUE(GR_D3D_Init(16, 8, 0));
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        g_DisplayState = DisplayState{};
        Error_SetThrowing(false);
        End_Frame(false);
        Graphics_Shutdown();
        Texture_FreeAll();
        RuntimeState_Reset();
        InFolder::TearDown();
    }
    // The arguments are the call's own: released after it.
    HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue result = CallBuiltinCatching(name, args, &error_);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    PngFile Read(const std::string& name) {
        PngFile png;
        EXPECT_TRUE(PngFile_Read(dir_ + "/" + name, &png)) << name;
        return png;
    }
    static RValue Ref(int32_t id) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_SURFACE, id);
        return v;
    }
    std::string error_;
};

TEST_F(SaveBuiltins, TheScreenIsSavedOpaqueAndSurfacesKeepTheirAlpha) {
    // The application surface's place in the window: the whole 16 x 8 window.
    g_DisplayState.portWidth = 16;
    g_DisplayState.portHeight = 8;
    const WindowState savedWindow = *g_pWindowState;
    g_pWindowState->clientWidth = 16;
    g_pWindowState->clientHeight = 8;
    // The screen cleared half transparent.
    Graphics_Clear(0x40336699u, 1.0f, 0, 1);
    Graphics_Flush();
    Call("screen_save", {Str("shots/screen.png")});
    ASSERT_EQ(error_, "");
    PngFile screen = Read("shots/screen.png");
    EXPECT_EQ(screen.width, 16u);
    EXPECT_EQ(screen.height, 8u);
    EXPECT_EQ(screen.At(3, 3), 0xFF336699u);

    // Left of the screen is cut off: 5 pixels from x 0.
    Call("screen_save_part", {Str("part.png"), Real(-5), Real(1), Real(10), Real(4)});
    PngFile part = Read("part.png");
    EXPECT_EQ(part.width, 5u);
    EXPECT_EQ(part.height, 4u);
    EXPECT_EQ(part.At(0, 0), 0xFF336699u);
    *g_pWindowState = savedWindow;

    const int32_t s = Surface_Create(6, 4, -1, 6);
    std::vector<uint32_t> pixels(24, 0x80112233u);
    pixels[1] = 0x10AABBCCu;
    GR_Texture_CopyRectToBuffer(pixels.data(), Texture_GetGPUTexture(Surface_GetTexture(s)), 0, 0, 6, 4);
    Call("surface_save", {Ref(s), Str("surface.png")});
    PngFile whole = Read("surface.png");
    EXPECT_EQ(whole.width, 6u);
    EXPECT_EQ(whole.At(0, 0), 0x80112233u);
    EXPECT_EQ(whole.At(1, 0), 0x10AABBCCu);
    Call("surface_save_part", {Ref(s), Str("surface_part.png"), Real(1), Real(0), Real(2), Real(2)});
    PngFile cut = Read("surface_part.png");
    EXPECT_EQ(cut.width, 2u);
    EXPECT_EQ(cut.At(0, 0), 0x10AABBCCu);
    EXPECT_EQ(cut.At(1, 0), 0x80112233u);
    EXPECT_EQ(error_, "");
}

TEST_F(SaveBuiltins, SurfacesThatCannotBeSavedAreErrors) {
    const int32_t r8 = Surface_Create(4, 4, -1, 12);
    Call("surface_save", {Ref(r8), Str("r8.png")});
    EXPECT_EQ(error_, "F_SurfaceSave: surface format is surface_r8unorm but must be surface_rgba8unorm");
    Call("surface_save_part", {Ref(r8), Str("r8.png"), Real(0), Real(0), Real(1), Real(1)});
    EXPECT_EQ(error_, "F_SurfaceSavePart: surface format is surface_r8unorm but must be surface_rgba8unorm");
    Call("surface_save", {Real(40), Str("missing.png")});
    EXPECT_EQ(error_, "Trying to use non-existing surface.");
    // Outside the save area nothing is written, quietly.
    const int32_t s = Surface_Create(4, 4, -1, 6);
    Call("surface_save", {Ref(s), Str("../outside.png")});
    EXPECT_EQ(error_, "");
    EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "outside.png"));
    EXPECT_TRUE(fs::is_empty(dir_));
}

// What "-screenshot" saves: the whole screen texture, opaque.
TEST_F(SaveBuiltins, TheFrameIsSavedWhole) {
    Graphics_Clear(0x00FF8000u, 1.0f, 0, 1);
    ASSERT_TRUE(Screenshot_SaveFrame((dir_ + "/frame.png").c_str()));
    PngFile frame = Read("frame.png");
    EXPECT_EQ(frame.width, 16u);
    EXPECT_EQ(frame.height, 8u);
    EXPECT_EQ(frame.At(15, 7), 0xFFFF8000u);
}

}  // namespace
