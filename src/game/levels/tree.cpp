// The tree of room 28: a small plant model advanced once a step from the
// weather switcher's weather and the day-and-night object's hour and
// sunlight. Every rate is per simulated minute (M steps) or hour (H steps),
// both shortened by the speed factor k. The stored nutrition sizes the tree;
// passing its target writes "done" into the answer box once. A test mode,
// switched on by the answer box, changes k with J and K and shows a banner.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kBannerFont = 6;
constexpr double kE = 2.718281828459045;
constexpr double kCalm = 0, kRain = 1, kWind = 2;

}  // namespace

// heal = 80; water = 100; nutrition = 50; sunlight = 0; temperature = 25;
// core_nutrition = 100; m_nutrition = 600; elements = 2.5;
// _sp_min = 3600; _sp_hour = _sp_min * 60; k = 1; ok = 0; debug = false;
KVL_EVENT(kvl_Object_objTree_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_heal) = 80;
    f.Line(2), f.Self(v_water) = 100;
    f.Line(3), f.Self(v_nutrition) = 50;
    f.Line(4), f.Self(v_sunlight) = 0;
    f.Line(5), f.Self(v_temperature) = 25;
    f.Line(6), f.Self(v_core_nutrition) = 100;
    f.Line(7), f.Self(v_m_nutrition) = 600;
    f.Line(8), f.Self(v_elements) = 2.5;
    f.Line(9), f.Self(v__sp_min) = 3600;
    f.Line(10), f.Self(v__sp_hour) = f.Self(v__sp_min) * 60;
    f.Line(11), f.Self(v_k) = 1;
    f.Line(12), f.Self(v_ok) = 0;
    f.Line(13), f.Self(v_debug) = false;
}

// One step of the model, the rules in their order. A k of 0 makes M and H
// infinite (no change this step); a negative one turns every change round
// for the one step before the clamp puts k back in range.
KVL_EVENT(kvl_Object_objTree_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value k = (f.Line(1), f.Self(v_k));
    kvl::Value M = f.Self(v__sp_min) / k;
    kvl::Value H = f.Self(v__sp_hour) / k;
    f.Self(v_k) = f.Call(b_clamp, k, 1, 1000);
    kvl::Value weather = (f.Line(2), f.Of(objSwitcher, v_key));
    kvl::Value hour = f.Of(obj_day_and_night_mix, v_time) * 24;
    // water and temperature in range keep the tree healthy
    kvl::Value water = (f.Line(3), f.Self(v_water));
    if (30 < water && water < 300) f.Self(v_heal) += 0.1 / M;
    else f.Self(v_heal) -= 0.7 / M;
    kvl::Value temperature = (f.Line(4), f.Self(v_temperature));
    if (5 < temperature && temperature < 40) f.Self(v_heal) += 0.1 / M;
    else f.Self(v_heal) -= 0.5 / M;
    // upkeep: nutrition, or health when there is not enough of it
    if (f.Line(5), f.Self(v_nutrition) < 1.5 / M) f.Self(v_heal) -= 1 / M;
    else f.Self(v_nutrition) -= 1.5 / M;
    kvl::Value elements = (f.Line(6), f.Self(v_elements));
    if (elements > 2) f.Self(v_heal) += 0.1 / M;
    else if (elements < 1) f.Self(v_heal) -= 0.2 / M;
    // the soil's water
    if (f.Line(7), weather == kRain) f.Self(v_water) += 5 / M;
    if (f.Line(8), f.Self(v_elements) > 3) {
        kvl::Value uptake = f.Call(b_power, kE, f.Self(v_elements) / 3);
        f.Self(v_water) -= uptake / M;
    }
    if (f.Line(9), f.Self(v_temperature) > 30) f.Self(v_water) -= (f.Self(v_temperature) - 30) / 2 / M;
    f.Line(10), f.Self(v_water) -= f.Self(v_sunlight) / 30 / M;
    if (f.Line(11), weather != kRain) f.Self(v_water) -= 0.1 / M;
    if (weather == kWind) f.Self(v_water) -= 0.1 / M;
    // photosynthesis
    temperature = (f.Line(12), f.Self(v_temperature));
    if (f.Self(v_elements) > 1.5 && f.Self(v_water) > 0.4 / M && 5 < temperature && temperature < 40) {
        if (f.Line(13), f.Self(v_heal) > 60) f.Self(v_nutrition) += f.Self(v_sunlight) / 10 / M;
        else if (f.Self(v_heal) > 30) f.Self(v_nutrition) += f.Self(v_sunlight) / 20 / M;
        f.Line(14), f.Self(v_water) -= 0.4 / M;
    }
    // drawing on the store
    if (f.Line(15), f.Self(v_nutrition) < 10 && f.Self(v_core_nutrition) >= 1 / M) {
        f.Line(16), f.Self(v_core_nutrition) -= 1 / M;
        f.Line(17), f.Self(v_nutrition) += 1.5 / M;
    }
    temperature = (f.Line(18), f.Self(v_temperature));
    if (temperature < 5 || temperature > 40) f.Self(v_nutrition) -= 0.5 / M;
    // sunlight and temperature
    f.Line(19), f.Self(v_sunlight) = f.Of(obj_day_and_night_mix, v_sunlight);
    if (weather == kRain) f.Self(v_sunlight) *= 0.3;
    f.Line(20), f.Self(v_temperature) += f.Self(v_sunlight) / 30 / H;
    f.Self(v_temperature) -= 1 / H;
    if (f.Line(21), weather == kWind) f.Self(v_temperature) -= 1 / H;
    if (f.Line(22), weather == kCalm && (hour < 6 || hour > 19)) f.Self(v_temperature) -= 3 / H;
    if (f.Line(23), weather == kRain) f.Self(v_temperature) -= 0.5 / H;
    // growth
    if (f.Line(24), f.Self(v_nutrition) > 90) {
        f.Line(25), f.Self(v_nutrition) -= 2 / M;
        f.Line(26), f.Self(v_core_nutrition) += 1 / M;
    }
    if (f.Line(27), weather == kWind) f.Self(v_elements) += 0.5 / H;
    else if (weather == kRain) f.Self(v_elements) -= 0.3 / H;
    else if (weather == kCalm) f.Self(v_elements) -= 0.1 / H;
    // every value kept in its range
    f.Line(28), f.Self(v_heal) = f.Call(b_clamp, f.Self(v_heal), 0, 100);
    f.Line(29), f.Self(v_nutrition) = f.Call(b_clamp, f.Self(v_nutrition), 0, 100);
    f.Line(30), f.Self(v_sunlight) = f.Call(b_clamp, f.Self(v_sunlight), 0, 100);
    f.Line(31), f.Self(v_temperature) = f.Call(b_clamp, f.Self(v_temperature), 2, 47);
    f.Line(32), f.Self(v_core_nutrition) = f.Call(b_clamp, f.Self(v_core_nutrition), 0, f.Self(v_m_nutrition) * 3);
    f.Line(33), f.Self(v_elements) = f.Call(b_clamp, f.Self(v_elements), 0, 5);
    f.Line(34), f.Self(v_water) = f.Call(b_clamp, f.Self(v_water), 0, 400);
    kvl::Value scale = (f.Line(35), f.Call(b_lerp, 0, 1, f.Self(v_core_nutrition) / f.Self(v_m_nutrition)));
    f.Self(v_image_xscale) = scale;
    f.Self(v_image_yscale) = scale;
    // the win, once
    if (f.Line(36), f.Self(v_core_nutrition) > f.Self(v_m_nutrition) && !f.Self(v_ok)) {
        f.Line(37), f.Self(v_ok) = 1;
        f.Line(38), f.Of(objInput, v_answer) = "done"_k;
        f.Line(39), f.Self(v_keyboard_string) = "done"_k;
    }
}

// The tree through the pixel-art scaling; in the engine's debug mode its
// values above it.
KVL_EVENT(kvl_Object_objTree_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_better_scaling_draw_sprite, f.Self(v_sprite_index), f.Self(v_image_index), f.Self(v_x),
                      f.Self(v_y), f.Self(v_image_xscale), f.Self(v_image_yscale), 0, kWhite, 1, 1);
    if (f.Line(2), f.Self(v_debug_mode)) {
        f.Line(3), f.Call(b_draw_set_colour, 0);
        f.Call(b_draw_set_alpha, 1);
        f.Call(b_draw_set_halign, 1);
        f.Call(b_draw_set_valign, 1);
        const CodeLinkVarRef* values[] = {&v_nutrition, &v_core_nutrition, &v_water, &v_temperature,
                                          &v_heal,      &v_elements,       &v_sunlight};
        const char* labels[] = {"Nutrition ", "CNutrition ", "Water ", "Temperature ", "Health ", "Elements ", "Sunlight "};
        for (int i = 0; i < 7; ++i) {
            kvl::Value shown = (f.Line(4), f.Call(b_string, f.Self(*values[i])));
            kvl::Value line = kvl::String(labels[i]) + shown;
            kvl::Value y = f.Self(v_y) - 300 + 20 * i;
            f.Call(b_draw_text, f.Self(v_x), y, line);
        }
    }
}

// The test mode's banner.
KVL_EVENT(kvl_Object_objTree_Draw_73) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Self(v_debug)) return;
    f.Line(2), f.Call(b_draw_set_colour, kRed);
    f.Call(b_draw_set_alpha, 1);
    f.Call(b_draw_set_halign, 0);
    f.Call(b_draw_set_valign, 0);
    f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kBannerFont));
    f.Line(3), f.Call(b_draw_text, f.Self(v_x) - 100, f.Self(v_y) - 100, "!!!Test Mode -- only for tests!!!"_k);
}

// J and K change the speed factor by 50, in test mode only; the next step
// clamps it.
KVL_EVENT(kvl_Object_objTree_KeyPress_74) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_debug)) f.Self(v_k) -= 50;
}

KVL_EVENT(kvl_Object_objTree_KeyPress_75) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_debug)) f.Self(v_k) += 50;
}
