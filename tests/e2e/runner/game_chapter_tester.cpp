// The chapter tester of e2e_game_chapter: placed first in a fixture room of
// the default game's description, it prints in every Begin Step what the
// step before left ("> N ..." lines: the doors, the glitch flag's pop-ups,
// the fleeing door and the background it drives, the countdown, the
// circles and the falling characters), which the test picks by step. It is
// a child of obj_light, so that the countdown's explosion, which keeps the
// lights awake, does not freeze it. The scenario named by CHAPTER_SCENARIO
// moves what the keys cannot (the player, a door's state, the frame's
// length) from its Begin Step, before the others' Step, or its Step.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/runner/game_chapter_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/levels/levels.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/run/frame.h"
#include "runner/run/frame_loop.h"

namespace {

CodeLinkBuiltinRef cb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef cb_alarm_get = {"alarm_get", 0};

int32_t g_step = 0;
std::string g_scenario;
int32_t g_maxCircles = 0, g_maxSurfaces = 0;

std::string B(const kvl::Value& v) { return v.AsBool() ? "1" : "0"; }

std::string Var(const kvl::Frame& f, const kvl::Value& target, const CodeLinkVarRef& name) {
    return Show(f, f.Of(target, name));
}

std::string Alarm(kvl::Frame& f, const kvl::Value& target, int n) {
    std::string out;
    for ([[maybe_unused]] auto t : f.With(target)) out = Show(f, f.Call(cb_alarm_get, n));
    return out;
}

std::string PlayerPart(const kvl::Frame& f) {
    if (!Exists(f, objPlayer)) return "no player";
    return "p " + Var(f, objPlayer, v_x) + " " + Var(f, objPlayer, v_y);
}

std::string DoorsPart(kvl::Frame& f) {
    std::string out;
    if (Exists(f, objDoor)) out += " | door alarm " + Alarm(f, objDoor, 0) + " spikes " + std::to_string(Count(f, oSpike));
    for (const int32_t door : {objDoor2, objDoor3})
        if (Exists(f, door)) out += " | mouse door " + std::to_string(door) + " selecting " + B(f.Of(door, v_selecting));
    for ([[maybe_unused]] auto d : f.With(objDoor5))
        out += " | redacted repaired " + B(f.Self(v_repaired)) +
               " colliding " + B(f.Self(v_colliding));
    return out;
}

std::string FleePart(kvl::Frame& f) {
    if (!Exists(f, objDoor4)) return "";
    const kvl::Value d = objDoor4;
    std::string out = " | flee x " + Var(f, d, v_x) + " times " + Var(f, d, v_collide_times) + " lx " +
                      Var(f, d, v_lx) + " now " + Var(f, d, v_now_play) + " rest " + B(f.Of(d, v_boundary)) +
                      " alarm " + Alarm(f, d, 0) + " snd " + Var(f, d, v_snd);
    if (Exists(f, objn04bg)) out += " | bg " + Var(f, objn04bg, v_state) + " " + Var(f, objn04bg, v_release);
    return out;
}

// The flag that awards by the jump: which achievements are cleared and
// what the answer box holds.
std::string FlagPart(kvl::Frame& f) {
    if (!Exists(f, objEndB) || !Exists(f, objAchievementManager)) return "";
    kvl::Value clear = f.Of(objAchievementManager, v_achi_clear);
    std::string out = " | cleared";
    for (int32_t i = 0; i < 6; ++i) out += " " + Show(f, kvl::At(clear, i));
    return out + " answer " + Var(f, objInput, v_answer);
}

std::string CardPart(kvl::Frame& f) {
    std::string out;
    for ([[maybe_unused]] auto card : f.With(objAchievementNotification))
        out += " | card " + Show(f, f.Self(v_achi_name)) + " " + Show(f, f.Self(v_achi_text)) + " " +
               Show(f, f.Self(v_achi_spr));
    return out;
}

std::string CountdownPart(kvl::Frame& f) {
    if (!Exists(f, objCountdown)) return "";
    const kvl::Value c = objCountdown;
    return " | countdown " + Var(f, c, v_stime) + " bomb " + B(f.Of(c, v_bomb)) + " depth " + Var(f, c, v_depth) +
           " at " + Var(f, c, v_x) + "," + Var(f, c, v_y) + " alarms " + Alarm(f, c, 0) + "," + Alarm(f, c, 1) +
           " blocks " + std::to_string(Count(f, objBlock)) + " console " + std::to_string(Count(f, objConsole));
}

// The first circle's easing; the live circles and their surfaces.
std::string CirclePart(kvl::Frame& f) {
    if (!Exists(f, objBgCircle) && !Exists(f, objBgCircleGen)) return "";
    int32_t circles = 0, surfaces = 0;
    std::string first;
    for ([[maybe_unused]] auto c : f.With(objBgCircle)) {
        ++circles;
        if (f.Call(b_surface_exists, f.Self(v_surf)).AsBool()) ++surfaces;
        if (first.empty())
            first = " first " + Show(f, f.Self(v_state)) + " r " + Show(f, f.Self(v_radius)) + " " +
                    Show(f, f.Self(v_radius_fr)) + ">" + Show(f, f.Self(v_radius_aim)) + " b " +
                    Show(f, f.Self(v_bradius)) + " " + Show(f, f.Self(v_bradius_fr)) + ">" +
                    Show(f, f.Self(v_bradius_aim)) + " a " + Show(f, f.Self(v_alpha)) + " " +
                    Show(f, f.Self(v_alpha_fr)) + ">" + Show(f, f.Self(v_alpha_aim)) + " steps " +
                    Show(f, kvl::Value(1) / f.Self(v_varyspd)) + " y " + Show(f, f.Self(v_y)) + " depth " +
                    Show(f, f.Self(v_depth));
    }
    g_maxCircles = std::max(g_maxCircles, circles);
    g_maxSurfaces = std::max(g_maxSurfaces, surfaces);
    return " | circles " + std::to_string(circles) + " surfaces " + std::to_string(surfaces) + " most " +
           std::to_string(g_maxCircles) + "," + std::to_string(g_maxSurfaces) + first;
}

std::string DropPart(kvl::Frame& f) {
    if (!Exists(f, objDrop)) return "";
    int32_t falling = 0, copies = 0;
    std::string out, cols;
    for ([[maybe_unused]] auto d : f.With(objDrop)) {
        if (f.Self(v_sha).AsBool()) ++copies;
        else ++falling;
        cols += " " + Show(f, f.Self(v_col));
    }
    for ([[maybe_unused]] auto d : f.With(objDrop))
        if (f.Self(v_sha).AsBool()) {
            out = " oldest copy alp " + Show(f, f.Self(v_alp)) + " depth " + Show(f, f.Self(v_depth));
            break;
        }
    if (g_scenario != "drops") cols = "";
    return " | drops " + std::to_string(falling) + " copies " + std::to_string(copies) + " cols" + cols + out;
}

// The application surface's pixel as 0xBBGGRR.
std::string Pixel(kvl::Frame& f, int32_t x, int32_t y) {
    kvl::Value pixel = f.Call(cb_surface_getpixel_ext, f.Self(v_application_surface), x, y);
    char text[16];
    std::snprintf(text, sizeof text, "%06llx", static_cast<unsigned long long>(pixel.AsInt64() & 0xFFFFFF));
    return text;
}

// The fleeing door's walk: the player a fixed stride a step to the right;
// "double" puts it past the door at two flees, where the door's flee lands
// it on the player, so that it flees twice in one step: from the Step and
// from the collision.
void Walk(kvl::Frame& f) {
    if (!Exists(f, objPlayer) || !Exists(f, objDoor4)) return;
    const kvl::Value p = objPlayer;
    f.Of(p, v_y) = 504;  // the floor ends at 800: walk on air
    f.Of(p, v_vsp) = 0;
    if (g_scenario == "double" && f.Of(objDoor4, v_collide_times) == 2) {
        kvl::Value to = f.Of(objDoor4, v_x) + 310;
        f.Of(p, v_x) = to;
        return;
    }
    kvl::Value to = f.Of(p, v_x) + 50;
    f.Of(p, v_x) = to;
}

}  // namespace

void ChapterTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&cb_surface_getpixel_ext).Builtin(&cb_alarm_get);
}

KVL_EVENT(kvl_Object_obj_chapter_tester_Create_0) {
    kvl::Frame f(self, other);
    const char* scenario = std::getenv("CHAPTER_SCENARIO");
    g_scenario = scenario ? scenario : "";
    Print(f, "tester made at frame " + std::to_string(g_TotalFrameCount));
    // The walks play the console's dialogues: the tables the start-up would
    // have loaded.
    if (g_scenario == "walk" || g_scenario == "double") {
        kvl::Global(v_map_csv) = f.Call(kvl_Script_load_all_csv);
        kvl::Global(v_console_CRT) = false;
        kvl::Global(v_creator_name) = "tester"_k;
    }
    if (g_scenario == "clock") {
        // The clock text for a table of seconds left.
        for (const double s : {30.0, 29.4, 0.5, -3.0, 100.0}) {
            kvl::Value left = s;
            Print(f, "clock " + Show(f, left) + " " + Show(f, Countdown_ClockText(f, left)));
        }
    }
}

KVL_EVENT(kvl_Object_obj_chapter_tester_CleanUp_0) { kvl::Frame f(self, other); }

KVL_EVENT(kvl_Object_obj_chapter_tester_Step_1) {
    kvl::Frame f(self, other);
    ++g_step;
    std::string line = std::to_string(g_step) + " " + PlayerPart(f) + DoorsPart(f) + FleePart(f) + FlagPart(f) + CardPart(f) +
                       CountdownPart(f) + CirclePart(f) + DropPart(f);
    if (g_scenario == "explode") line += " | pixels " + Pixel(f, 10, 10) + " " + Pixel(f, 790, 590);
    Print(f, line);
    if (g_scenario == "jump1" && Exists(f, objPlayer)) f.Of(objPlayer, v_jump_speed) = 1;
    // The walk moves the player before the door's Step.
    if (g_scenario == "walk" || g_scenario == "double") Walk(f);
    // The frame's length as the countdown's Step reads it next: a stall and
    // a clock that went back.
    if (g_scenario == "stall" && g_step == 10) g_FrameStats.deltaTime = 1500000;
    if (g_scenario == "stall" && g_step == 20) g_FrameStats.deltaTime = -500000;
}

KVL_EVENT(kvl_Object_obj_chapter_tester_Step_0) {
    kvl::Frame f(self, other);
    // Enter ends each of the console's waits.
    if (g_scenario == "walk" && Exists(f, objConsole) && f.Of(objConsole, v_visible).AsBool())
        Print(f, "console up at step " + std::to_string(g_step));
    if (g_scenario == "repair" && g_step == 10) f.Of(objDoor5, v_repaired) = true;
    if (g_scenario == "defuse" && g_step == 30) {
        f.Of(objCountdown, v_diffused) = 1;
        for ([[maybe_unused]] auto c : f.With(objCountdown)) f.Call(b_alarm_set, 1, 0);
    }
    if (g_scenario == "jump" && g_step == 5)
        for ([[maybe_unused]] auto c : f.With(objCountdown)) f.Call(b_alarm_set, 1, 1);
    // Recoloured through with, as the level backgrounds do.
    if (g_scenario == "drops" && g_step == 40)
        for ([[maybe_unused]] auto d : f.With(objDrop)) f.Self(v_col) = 0x00FF00;
}

// Instance settings of the fixture rooms.
KVL_EVENT(kvl_RoomCC_fx_door5_Create) {
    kvl::Frame f(self, other);
    f.Self(v_rnext) = AssetRef(REFTYPE_ROOM, rn002);
}
KVL_EVENT(kvl_RoomCC_fx_goal_to_Create) {
    kvl::Frame f(self, other);
    f.Self(v_roomTo) = AssetRef(REFTYPE_ROOM, rn004);
}
KVL_EVENT(kvl_RoomCC_fx_goal_fail_Create) {
    kvl::Frame f(self, other);
    f.Self(v_antirT) = AssetRef(REFTYPE_ROOM, rn001);
}
KVL_EVENT(kvl_RoomCC_fx_countdown_Create) {
    kvl::Frame f(self, other);
    f.Self(v_time) = 1;
}
KVL_EVENT(kvl_RoomCC_fx_countdown_idle_Create) {
    kvl::Frame f(self, other);
    f.Self(v_time) = 1;
    f.Self(v_effective) = false;
    f.Self(v_shake) = true;
}
