// The platform tester of e2e_game_platform: placed first in a fixture room
// (or one of the game's rooms) of the default game's description, it prints
// in every Begin Step what the step before left ("> N ..." lines: the
// player, the speed-change line, the achievements, the pop-ups, the deadly
// blocks and shots, the blocks' outlines and sprites, the spike wall), which
// the test picks by step. The keys come from play scripts; the scenario
// named by PLATFORM_SCENARIO moves things the keys cannot (a block, the
// player's values) from the tester's Step, which runs before the others'.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "e2e/runner/game_platform_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {

CodeLinkBuiltinRef pb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef pb_variable_instance_exists = {"variable_instance_exists", 0};

int32_t g_step = 0;
std::string g_scenario;
std::map<int64_t, int64_t> g_lastShot;  // shooter id -> the block it fired last
std::map<int64_t, kvl::Value> g_cards;  // pop-up id -> its card sprite, once made
std::string g_sprites;                   // the blocks' sprites as last printed

std::string Num(const kvl::Frame& f, const kvl::Value& v) { return Show(f, v); }

std::string Var(const kvl::Frame& f, const kvl::Value& target, const CodeLinkVarRef& name) {
    return Num(f, f.Of(target, name));
}

std::string PlayerPart(const kvl::Frame& f) {
    if (!Exists(f, objPlayer)) return "no player";
    const kvl::Value p = objPlayer;
    return "p " + Var(f, p, v_x) + " " + Var(f, p, v_y) + " h" + Var(f, p, v_hsp) + " v" + Var(f, p, v_vsp) + " j" +
           Var(f, p, v_jump_speed) + " w" + Var(f, p, v_walk_speed) + " u" + Var(f, p, v_useless_jump) + " t" +
           Var(f, p, v_trans_list) + " n" + std::to_string(Count(f, objPlayer));
}

std::string AchievementPart(const kvl::Frame& f) {
    if (!Exists(f, objAchievementManager)) return "";
    const kvl::Value m = objAchievementManager;
    std::string out = " | ach " + Var(f, m, v_achived) + " [";
    kvl::Value clear = f.Of(m, v_achi_clear);
    for (int32_t i = 0; i < 6; ++i) out += Num(f, kvl::At(clear, i));
    out += "]";
    if (Exists(f, objInput)) {
        out += " answer " + Var(f, objInput, v_answer) + " anti " + Var(f, objInput, v_anti_answer);
        out += " typed " + Num(f, f.Self(v_keyboard_string));
    }
    return out;
}

// The pop-ups: y, vspeed, alpha and whether the card sprite exists; and a
// card whose pop-up is gone, once, with whether its sprite is still there.
std::string CardPart(kvl::Frame& f) {
    std::string out;
    std::map<int64_t, kvl::Value> now;
    for ([[maybe_unused]] auto card : f.With(objAchievementNotification)) {
        kvl::Value id = f.Self(v_id);
        kvl::Value spr = f.Self(v_spr);
        const bool made = f.Call(b_sprite_exists, spr).AsBool();
        out += " | card y" + Num(f, f.Self(v_y)) + " vs" + Num(f, f.Self(v_vspeed)) + " a" +
               Num(f, f.Self(v_alpha)) + (made ? " sprite" : " no sprite") + " " + Num(f, f.Self(v_achi_name));
        if (made) now[id.AsInt64()] = spr;
    }
    for (const auto& [id, spr] : g_cards)
        if (!now.count(id))
            out += " | gone, its sprite " + std::string(f.Call(b_sprite_exists, spr).AsBool() ? "kept" : "deleted");
    g_cards = now;
    return out;
}

std::string LinePart(const kvl::Frame& f) {
    if (!Exists(f, objSpeedchange)) return "";
    return " | line " + Var(f, objSpeedchange, v_x) + " debug " + (f.Of(objSpeedchange, v_debug).AsBool() ? "1" : "0");
}

// New shots (a shooter's inst changed) and the deadly blocks by kind.
std::string ShotPart(kvl::Frame& f) {
    std::string out;
    for ([[maybe_unused]] auto shooter : f.With(objDeadlyBlockShooter)) {
        kvl::Value id = f.Self(v_id);
        if (!f.Call(pb_variable_instance_exists, id, "inst"_k).AsBool()) continue;
        kvl::Value block = f.Self(v_inst);
        const int64_t b = block.AsInt64();
        if (g_lastShot[id.AsInt64()] == b) continue;
        g_lastShot[id.AsInt64()] = b;
        out += " | shot from " + Num(f, f.Self(v_x)) + "," + Num(f, f.Self(v_y)) + ": hs" + Var(f, block, v_hspeed) +
               " vs" + Var(f, block, v_vspeed) + " sp" + Var(f, block, v_speed) + " dir" + Var(f, block, v_direction) +
               " g" + Var(f, block, v_gravity) + " detect" + Var(f, block, v_detect) + " depth" +
               Var(f, block, v_depth);
    }
    if (Exists(f, objDeadlyBlock)) {
        int32_t fired = 0, placed = 0;
        for ([[maybe_unused]] auto block : f.With(objDeadlyBlock)) {
            if (f.Self(v_detect).AsBool()) ++fired;
            else ++placed;
        }
        out += " | deadly fired " + std::to_string(fired) + " placed " + std::to_string(placed);
    }
    return out;
}

// The first block's place and its outline's first corner; an invisible
// wall's visibility and outline; the blocks' sprites when they changed.
std::string BlockPart(kvl::Frame& f) {
    std::string out;
    if (g_scenario == "polygon" && Exists(f, objBlock)) {
        kvl::Value poly = f.Of(objBlock, v_polygon);
        out += " | block " + Var(f, objBlock, v_x) + " outline " +
               (poly.Kind() == KIND_ARRAY ? Json(f, poly) : Show(f, poly));
    }
    if (Exists(f, objwlock)) {
        kvl::Value poly = f.Of(objwlock, v_polygon);
        out += " | wall visible " + std::string(f.Of(objwlock, v_visible).AsBool() ? "1" : "0") + " outline " +
               (poly.Kind() == KIND_ARRAY ? Json(f, poly) : Show(f, poly));
    }
    if (Exists(f, oSpike)) {
        out += " | spike " + Var(f, oSpike, v_x) + " depth " + Var(f, oSpike, v_depth) + " speed " +
               Num(f, f.Self(v_room_speed));
        std::string sprites;
        for ([[maybe_unused]] auto block : f.With(objBlock)) sprites += " " + Str(f, f.Self(v_sprite_index));
        if (sprites != g_sprites) out += " | block sprites" + sprites;
        g_sprites = sprites;
    }
    return out;
}

// The counter's pixels in the last frame drawn: white text and green ring.
std::string CounterPixels(const kvl::Frame& f) {
    int32_t white = 0, green = 0;
    for (int32_t y = 8; y < 34; ++y)
        for (int32_t x = 8; x < 220; ++x) {
            kvl::Value pixel = f.Call(pb_surface_getpixel_ext, f.Self(v_application_surface), x, y);
            const int64_t c = pixel.AsInt64();
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            if (r > 200 && g > 200 && b > 200) ++white;
            if (g > 90 && r < 40 && b < 40) ++green;
        }
    return " | counter white " + std::string(white > 20 ? "yes" : "no") + " green " + (green > 20 ? "yes" : "no");
}

// The line's label in the last frame drawn: red ink right of the line, at
// the top.
std::string LabelPixels(const kvl::Frame& f) {
    if (!Exists(f, objSpeedchange)) return "";
    const int32_t x0 = f.Of(objSpeedchange, v_x).AsInt() + 2;
    int32_t red = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = x0; x < x0 + 80; ++x) {
            kvl::Value pixel = f.Call(pb_surface_getpixel_ext, f.Self(v_application_surface), x, y);
            const int64_t c = pixel.AsInt64();
            if ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && ((c >> 16) & 0xFF) < 60) ++red;
        }
    return " | label " + std::string(red > 10 ? "red" : "none");
}

// The achievements' scenarios act on the player's values at fixed steps.
void Achievements(kvl::Frame& f) {
    if (!Exists(f, objPlayer)) return;
    const kvl::Value p = objPlayer;
    const bool cheat = g_scenario == "cheat";
    switch (g_step) {
        case 5:  // 0 and 1 in one step: fast and fallen, and eleven useless jumps
            if (!cheat) {
                f.Of(p, v_walk_speed) = 5;
                f.Of(p, v_useless_jump) = 11;
            }
            break;
        case 20:  // 3: slow, past the line, fallen
            if (!cheat) {
                f.Of(p, v_walk_speed) = 3;
                f.Of(p, v_x) = 400;
            }
            break;
        case 40:  // onto the flag: able to jump, or not
            if (cheat) f.Of(p, v_jump_speed) = 0;
            f.Of(p, v_x) = 700;
            break;
        case 60:  // the cheat's run then earns the other three
            if (cheat) {
                f.Of(p, v_walk_speed) = 5;
                f.Of(p, v_useless_jump) = 11;
            }
            break;
        case 80:
            if (cheat) {
                f.Of(p, v_walk_speed) = 3;
                f.Of(p, v_x) = 400;
            }
            break;
        case 100:  // a fifth
            if (cheat) f.Call(kvl_Script_scrAchievementShow, "fifth"_k, "text"_k, -4);
            break;
        default: break;
    }
}

}  // namespace

void PlatformTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&pb_surface_getpixel_ext).Builtin(&pb_variable_instance_exists);
}

KVL_EVENT(kvl_Object_obj_platform_tester_Create_0) {
    kvl::Frame f(self, other);
    const char* scenario = std::getenv("PLATFORM_SCENARIO");
    g_scenario = scenario ? scenario : "";
}

KVL_EVENT(kvl_Object_obj_platform_tester_Step_1) {
    kvl::Frame f(self, other);
    ++g_step;
    std::string line = std::to_string(g_step) + " " + PlayerPart(f) + LinePart(f) + AchievementPart(f) + CardPart(f) +
                       ShotPart(f) + BlockPart(f);
    if (g_scenario == "ach" || g_scenario == "cheat") line += CounterPixels(f);
    if (g_scenario == "label") line += LabelPixels(f);
    Print(f, line);
    // The block moves before its Step, which follows it with its outline.
    if (g_scenario == "polygon")
        for ([[maybe_unused]] auto block : f.With(objBlock)) f.Self(v_x) += 2;
}

KVL_EVENT(kvl_Object_obj_platform_tester_Step_0) {
    kvl::Frame f(self, other);
    // The room's other instances exist from the first step on.
    if (g_step == 1 && g_scenario == "debug line" && Exists(f, objSpeedchange)) f.Of(objSpeedchange, v_debug) = true;
    if (g_step == 1 && g_scenario == "spike" && Exists(f, objwarnbg)) f.Of(objwarnbg, v_color) = 0x00FF00;
    // A placed deadly block drifts out of the view.
    if (g_scenario == "shooters")
        for ([[maybe_unused]] auto block : f.With(objDeadlyBlock))
            if (!f.Self(v_detect).AsBool()) f.Self(v_x) += 4;
    if (g_scenario == "ach" || g_scenario == "cheat") Achievements(f);
}

// The shooters' settings, as the mouse rooms' creation code gives them.
KVL_EVENT(kvl_RoomCC_fx_shooter_side_Create) {
    kvl::Frame f(self, other);
    f.Self(v_hsp) = 2;
    f.Self(v_delay) = 1;
}
KVL_EVENT(kvl_RoomCC_fx_shooter_aimed_Create) {
    kvl::Frame f(self, other);
    f.Self(v_hsp) = -3;
    f.Self(v_aiming) = true;
    f.Self(v_delay) = 1;
    f.Self(v_tsp) = 1.5;
}
KVL_EVENT(kvl_RoomCC_fx_shooter_random_Create) {
    kvl::Frame f(self, other);
    f.Self(v_aiming) = true;
    f.Self(v_ran) = true;
    f.Self(v_delay) = 1;
}
KVL_EVENT(kvl_RoomCC_fx_shooter_down_Create) {
    kvl::Frame f(self, other);
    f.Self(v_vsp) = 0.2;
    f.Self(v_delay) = 0.2;
}
