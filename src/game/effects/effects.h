// The screen looks' fixed numbers: the assets of the data file their scripts
// and objects name by index (the content and the tests place them there), and
// the binder every script of theirs has.
#pragma once
#include <cstdint>

#include "game/refs.h"
#include "kvl/kvl.h"

namespace effects {

// Pixel-art scaling: upscalers by mode, downscalers by reduction ratio.
constexpr int32_t kShaderUpscaleMode1 = 15;
constexpr int32_t kShaderUpscaleMode2 = 16;
constexpr int32_t kShaderUpscaleMode3 = 12;
constexpr int32_t kShaderUpscaleMode4 = 13;
constexpr int32_t kShaderUpscaleMode5 = 14;
constexpr int32_t kShaderDownscale2 = 17;
constexpr int32_t kShaderDownscale3 = 18;
constexpr int32_t kShaderDownscaleMore = 19;
constexpr int32_t kShaderOutline = 21;
constexpr int32_t kShaderAlpha = 24;
constexpr int32_t kShaderTint = 26;
constexpr int32_t kShaderCrtScreen = 30;
constexpr int32_t kShaderCrtGlow = 31;
constexpr int32_t kShaderCrtColour = 32;
// What the post-image object draws the frame through: the colours as they are.
constexpr int32_t kShaderPassThrough = 33;
constexpr int32_t kShaderGlitch = 34;
constexpr int32_t kShaderWind = 35;

constexpr int32_t kSpriteCrtNoise = 71;
constexpr int32_t kSpriteCrtRainbow = 72;
constexpr int32_t kSpriteCrtShadowMask = 73;

// Objects of other parts of the game that these objects talk to.
constexpr int32_t kObjectDayAndNightMix = 3;
constexpr int32_t kObjectTip = 84;
constexpr int32_t kObjectWind = 98;

// The surface the glitch and post-image objects hand to the hint overlay.
constexpr int32_t kOverlayWidth = 800;
constexpr int32_t kOverlayHeight = 608;

// Virtual key F1: fast-forwards the mix object's day in debug mode.
constexpr int32_t kKeyF1 = 112;

// The day's keys, evaluated for self's `time` (shared by both day-and-night
// objects' Step events): wraps `time`, sets key_prev, key_next and color_mix,
// and gives the amount between the two keys.
kvl::Value EvaluateDayKeys(kvl::Frame& f);
// The five shader arguments between the keys; `fog` is added to argument 2.
kvl::Value MixDayArgs(kvl::Frame& f, const kvl::Value& amount, const kvl::Value& fog);
// Create's part shared by both objects: the placeholder rows and the twelve keys.
void AddDayKeys(kvl::Frame& f);
// The three debug lines both objects draw: hour, colour and arguments.
void DrawDayDebug(kvl::Frame& f);

}  // namespace effects

// The start-up binder of a script: stores the script as a method value in the
// global variable of its name, and does nothing else.
#define EFFECTS_BINDER(name)                                               \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                  \
        kvl::Frame f(self, other, result);                                 \
        f.Line(1), kvl::Global(v_##name) = kvl::Method(kvl_Script_##name); \
        return f.Return();                                                 \
    }
