// The indices the game's code names, against the asset header the build writes
// from the data description (content/rooms.wadkit, content/objects.wadkit):
// rooms and objects are compared by index across the game's code, so moving
// a slot in the description must fail here, not in a level. The lighting
// library's shaders are named by index too, in the default data file and in
// every test data file that includes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/assets.h"
#include "game/effects/effects.h"
#include "game/lighting/lighting.h"
#include "wad_desc.h"

namespace {

struct Index {
    const char* name;
    int32_t header;  // the generated header's constant
    int32_t fixed;   // the index the game's code relies on
};

TEST(AssetIndices, RoomsSitAtTheSlotsTheLevelTableNames) {
    const Index rooms[] = {
        {"r000", r000, 0},
        {"rAchievement", rAchievement, 1},
        {"rBomb", rBomb, 2},
        {"rWarning", rWarning, 3},
        {"rCup", rCup, 4},
        {"rEnd", rEnd, 5},
        {"rWorld", rWorld, 6},
        {"rNull", rNull, 7},
        {"rHangman", rHangman, 8},
        {"rInit", rInit, 9},
        {"rListen", rListen, 10},
        {"rGal", rGal, 11},
        {"rMouse", rMouse, 12},
        {"rn001", rn001, 13},
        {"rn002", rn002, 14},
        {"rn003", rn003, 15},
        {"rn004", rn004, 16},
        {"rn005", rn005, 17},
        {"rn006", rn006, 18},
        {"rnend", rnend, 19},
        {"rdemoend", rdemoend, 20},
        {"rPlatformer", rPlatformer, 21},
        {"rRate", rRate, 22},
        {"rSecret", rSecret, 24},
        {"rt01", rt01, 25},
        {"rTest", rTest, 27},
        {"rTree", rTree, 28},
        {"rTutorialFirst", rTutorialFirst, 29},
    };
    for (const Index& r : rooms) EXPECT_EQ(r.header, r.fixed) << r.name;
}

// The game has 30 room slots, 23 and 26 empty, and nothing after them: the
// title room and its drifters are a test game of their own
// (tests/e2e/data/title_room.wadkit), so no room or object of theirs is in
// the default data file.
TEST(AssetIndices, TheGameHasThirtyRoomSlotsAndNoTitleRoom) {
    std::ifstream in(std::string(KORVANE_SOURCE_CONTENT_DIR) + "/rooms.wadkit");
    ASSERT_TRUE(in);
    std::vector<std::string> slots;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("room ", 0) == 0) slots.push_back(line.substr(5, line.find(' ', 5) - 5));
    ASSERT_EQ(slots.size(), 30u);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i] == "-", i == 23 || i == 26) << "slot " << i;

    std::ifstream header(std::string(KORVANE_BUILD_CONTENT_DIR) + "/../generated/game/assets.h");
    ASSERT_TRUE(header);
    std::stringstream text;
    text << header.rdbuf();
    for (const char* name : {"rm_title", "obj_drifter", "obj_mote", "obj_host", "obj_caption", "caption_macro"})
        EXPECT_EQ(text.str().find(std::string(" ") + name + " "), std::string::npos) << name;
}

TEST(AssetIndices, ObjectsSitAtTheIndicesTheCodeNames) {
    const Index objects[] = {
        {"obj_day_and_night_mix", obj_day_and_night_mix, 3},
        {"obj_light", obj_light, 7},
        {"obj_shadow_caster", obj_shadow_caster, 10},
        {"objAchievementManager", objAchievementManager, 11},
        {"objBlock", objBlock, 16},
        {"objCloud", objCloud, 19},
        {"objConsole", objConsole, 21},
        {"objDeadlyBlock", objDeadlyBlock, 24},
        {"objDeadlyBlockShooter", objDeadlyBlockShooter, 25},
        {"objDoor", objDoor, 29},
        {"objDoor2", objDoor2, 30},
        {"objDoor3", objDoor3, 31},
        {"objDoor4", objDoor4, 32},
        {"objDoor5", objDoor5, 33},
        {"objDoorE", objDoorE, 34},
        {"objEnd", objEnd, 36},
        {"objEndB", objEndB, 37},
        {"objEndC", objEndC, 38},
        {"objGameManager", objGameManager, 39},
        {"objHangman", objHangman, 41},
        {"objInput", objInput, 43},
        {"objMp3", objMp3, 53},
        {"objn04bg", objn04bg, 55},
        {"objPlayer", objPlayer, 65},
        {"objSpeedchange", objSpeedchange, 78},
        {"objStart", objStart, 79},
        {"objSwitcher", objSwitcher, 81},
        {"objTip", objTip, 84},
        {"objTree", objTree, 87},
        {"objTutorial_I", objTutorial_I, 89},
        {"objwarnbg", objwarnbg, 92},
        {"objWarp", objWarp, 95},
        {"objWind_old", objWind_old, 98},
        {"oSpike", oSpike, 102},
        // The screen looks name three objects by number.
        {"effects: the mix object", effects::kObjectDayAndNightMix, obj_day_and_night_mix},
        {"effects: the hint overlay", effects::kObjectTip, objTip},
        {"effects: the wind object", effects::kObjectWind, objWind_old},
    };
    for (const Index& o : objects) EXPECT_EQ(o.header, o.fixed) << o.name;
}

// Another file included before content/lighting_shaders.wadkit with a shader
// line of its own moves both, and the lights are drawn with the wrong shader.
TEST(AssetIndices, LightingShadersSitAtTheIndicesTheLightingCodeNames) {
    const Index shaders[] = {
        {"sh_light", sh_light, lighting::kLightShader},
        {"sh_shadow_map", sh_shadow_map, lighting::kShadowMapShader},
    };
    for (const Index& s : shaders) EXPECT_EQ(s.header, s.fixed) << s.name;

    // The end-to-end programs' data files draw lights with the same code:
    // the first two include the content's shaders, the others have their own.
    for (const char* name : {"lighting_shadows.wadkit", "lighting_wired.wadkit", "lighting_library.wadkit",
                             "lighting_library_cow.wadkit", "lighting_world.wadkit"}) {
        SCOPED_TRACE(name);
        const std::string dir = KORVANE_E2E_DATA_DIR;
        std::ifstream in(dir + "/" + name);
        ASSERT_TRUE(in) << dir << "/" << name;
        std::stringstream text;
        text << in.rdbuf();
        WadDescOptions options;
        options.includeDirs = {KORVANE_BUILD_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR};
        WadDescription desc;
        std::string error;
        ASSERT_TRUE(WadDesc_Parse(text.str(), dir, desc, error, options)) << error;
        int32_t light = -1, map = -1;
        for (const WadAssetName& a : desc.assets) {
            if (a.kind == "shader" && a.name == "sh_light") light = a.index;
            if (a.kind == "shader" && a.name == "sh_shadow_map") map = a.index;
        }
        EXPECT_EQ(light, lighting::kLightShader);
        EXPECT_EQ(map, lighting::kShadowMapShader);
    }
}

}  // namespace

// The story names its shader and loops by index, and so do the background
// circles their blur and the fleeing door its loop: a shader or sound line
// added before them moves them, and the secret room or the circles draw
// through another shader or loop another sound.
TEST(AssetIndices, StoryShadersAndSoundsSitAtTheIndicesTheStoryNames) {
    const Index assets[] = {
        {"sh_secret_text", sh_secret_text, 36},
        {"snd_secret_loop", snd_secret_loop, 22},
        {"snd_roll_loop", snd_roll_loop, 24},
        {"sh_soft_blur", sh_soft_blur, 28},
        {"snd_chase_loop", snd_chase_loop, 19},
    };
    for (const Index& a : assets) EXPECT_EQ(a.header, a.fixed) << a.name;
}

// The screen looks name their shaders by index: the CRT object's three passes
// and the pixel-art scalers the scaling helpers pick by mode and by ratio. A
// shader line added before them would run a pass through the wrong program.
// (e2e_scaling_frame draws through each scaler's program.)
TEST(AssetIndices, ScreenLookShadersSitAtTheIndicesTheirCodeNames) {
    const Index shaders[] = {
        {"sh_upscale_1", sh_upscale_1, effects::kShaderUpscaleMode1},
        {"sh_upscale_2", sh_upscale_2, effects::kShaderUpscaleMode2},
        {"sh_upscale_3", sh_upscale_3, effects::kShaderUpscaleMode3},
        {"sh_upscale_4", sh_upscale_4, effects::kShaderUpscaleMode4},
        {"sh_upscale_5", sh_upscale_5, effects::kShaderUpscaleMode5},
        {"sh_downscale_2", sh_downscale_2, effects::kShaderDownscale2},
        {"sh_downscale_3", sh_downscale_3, effects::kShaderDownscale3},
        {"sh_downscale_more", sh_downscale_more, effects::kShaderDownscaleMore},
        {"sh_crt_screen", sh_crt_screen, effects::kShaderCrtScreen},
        {"sh_crt_glow", sh_crt_glow, effects::kShaderCrtGlow},
        {"sh_crt_colour", sh_crt_colour, effects::kShaderCrtColour},
    };
    for (const Index& s : shaders) EXPECT_EQ(s.header, s.fixed) << s.name;
}
