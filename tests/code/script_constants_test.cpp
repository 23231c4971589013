// The named script constants against the runner: a name stands for one value
// wherever it is listed, and the families the runner itself names or reads
// by number hold the runner's numbers (buffer types and data types, seek
// bases, surface format names, particle shape names, gamepad roles).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runner/code/script_constants.h"
#include "runner/core/buffer.h"
#include "runner/gfx/surface.h"
#include "runner/input/gamepad_device.h"
#include "runner/io/buffer_table.h"
#include "runner/particle/particle_assets.h"

namespace {

const ScriptConstantFamily& Family(const char* name) {
    for (const ScriptConstantFamily& f : ScriptConstant_Families())
        if (std::string(f.name) == name) return f;
    ADD_FAILURE() << "no family " << name;
    return ScriptConstant_Families()[0];
}

// name -> the runner's number for it
void ExpectValues(const char* family, const std::map<std::string, int64_t>& runner) {
    SCOPED_TRACE(family);
    const ScriptConstantFamily& f = Family(family);
    EXPECT_EQ(f.constants.size(), runner.size());
    for (const ScriptConstant& c : f.constants) {
        auto it = runner.find(c.name);
        if (it == runner.end()) ADD_FAILURE() << c.name << " is not the runner's";
        else EXPECT_EQ(c.value, it->second) << c.name;
    }
}

TEST(ScriptConstants, ANameStandsForOneValueAndIsFoundByIt) {
    std::map<std::string, int64_t> seen;
    for (const ScriptConstantFamily& f : ScriptConstant_Families()) {
        EXPECT_FALSE(f.constants.empty()) << f.name;
        EXPECT_FALSE(f.takenBy.empty()) << f.name;
        for (const ScriptConstant& c : f.constants) {
            auto [it, added] = seen.emplace(c.name, c.value);
            EXPECT_EQ(it->second, c.value) << c.name << " in " << f.name;
            int64_t found = -1;
            EXPECT_TRUE(ScriptConstant_Find(c.name, &found)) << c.name;
            EXPECT_EQ(found, c.value) << c.name;
        }
    }
    int64_t untouched = 7;
    EXPECT_FALSE(ScriptConstant_Find("buffer_fixd", &untouched));
    EXPECT_FALSE(ScriptConstant_Find("", &untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(ScriptConstants, FamiliesHoldTheRunnersNumbers) {
    ExpectValues("buffer type", {{"buffer_fixed", BUFFER_FIXED},
                                 {"buffer_grow", BUFFER_GROW},
                                 {"buffer_wrap", BUFFER_WRAP},
                                 {"buffer_fast", BUFFER_FAST},
                                 {"buffer_vbuffer", BUFFER_VBUFFER}});
    ExpectValues("buffer data type", {{"buffer_u8", BUFFER_U8},     {"buffer_s8", BUFFER_S8},
                                      {"buffer_u16", BUFFER_U16},   {"buffer_s16", BUFFER_S16},
                                      {"buffer_u32", BUFFER_U32},   {"buffer_s32", BUFFER_S32},
                                      {"buffer_f16", BUFFER_F16},   {"buffer_f32", BUFFER_F32},
                                      {"buffer_f64", BUFFER_F64},   {"buffer_bool", BUFFER_BOOL},
                                      {"buffer_string", BUFFER_STRING}, {"buffer_u64", BUFFER_U64},
                                      {"buffer_text", BUFFER_TEXT}});
    ExpectValues("sound sample format", {{"buffer_u8", BUFFER_U8}, {"buffer_s16", BUFFER_S16}});

    // The seek bases as a buffer of 10 bytes takes them: 3 from position 2.
    const int32_t id = Buffer_Create(10, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(id);
    ASSERT_NE(b, nullptr);
    std::map<std::string, int64_t> seek;
    for (const ScriptConstant& c : Family("buffer seek base").constants) {
        b->Seek(0, 2);
        seek[c.name] = b->Seek(int32_t(c.value), 3);
    }
    EXPECT_EQ(seek, (std::map<std::string, int64_t>{
                        {"buffer_seek_start", 3}, {"buffer_seek_relative", 5}, {"buffer_seek_end", 7}}));
    Buffer_Free(id);

    for (const ScriptConstant& c : Family("surface format").constants)
        EXPECT_STREQ(Surface_FormatName(int32_t(c.value)), c.name);
    for (const ScriptConstant& c : Family("particle shape").constants) {
        ASSERT_LT(c.value, 14);
        EXPECT_STREQ(kParticleShapeNames[c.value], c.name);
    }

    // A pad in slot 0 has the XInput layout: each role is a bit of its word.
    const std::map<std::string, int64_t> xinput = {
        {"gp_face1", 12},     {"gp_face2", 13},     {"gp_face3", 14},      {"gp_face4", 15},
        {"gp_shoulderl", 8},  {"gp_shoulderr", 9},  {"gp_shoulderlb", 10}, {"gp_shoulderrb", 11},
        {"gp_select", 5},     {"gp_start", 4},      {"gp_stickl", 6},      {"gp_stickr", 7},
        {"gp_padu", 0},       {"gp_padd", 1},       {"gp_padl", 2},        {"gp_padr", 3},
    };
    std::map<std::string, int64_t> buttons;
    for (const ScriptConstant& c : Family("gamepad button").constants)
        buttons[c.name] = Gamepad_MapButtonConstant(0, int32_t(c.value));
    EXPECT_EQ(buttons, xinput);
    // Any other slot reads the standard layout's axes: left x, left y, right x, right y.
    std::map<std::string, int64_t> axes;
    for (const ScriptConstant& c : Family("gamepad axis").constants) axes[c.name] = Gamepad_MapAxisConstant(4, int32_t(c.value));
    EXPECT_EQ(axes, (std::map<std::string, int64_t>{{"gp_axislh", 0}, {"gp_axislv", 1}, {"gp_axisrh", 2}, {"gp_axisrv", 3}}));
}

}  // namespace
