// The level tester of e2e_game_levels_knife: placed first in the bomb room,
// the maze or a fixture room of the default game's description, it prints
// in every Begin Step what the step before left ("> N ..." lines: the knife,
// the panel, the cut pieces, the warning and its lights, the answer box, the
// countdown; the maze's guard, view and triggers; the scenery's particles,
// clouds, backgrounds, sparks and lights), which the test picks by step. The
// scenario named by LEVEL_SCENARIO moves what the mouse cannot (a knife
// sliding at speed, a knife put on a falling piece, a lost surface, the room
// changes of the clean-up count) from its Begin Step, before the others'
// Step.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/runner/game_level_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/gfx/vertex_format.h"
#include "runner/input/virtual_desktop.h"
#include "runner/run/frame.h"

namespace {

CodeLinkBuiltinRef lb_alarm_get = {"alarm_get", 0};
CodeLinkBuiltinRef lb_part_system_exists = {"part_system_exists", 0};
CodeLinkBuiltinRef lb_part_type_exists = {"part_type_exists", 0};
CodeLinkBuiltinRef lb_part_particles_count = {"part_particles_count", 0};
CodeLinkBuiltinRef lb_random_set_seed = {"random_set_seed", 0};
CodeLinkBuiltinRef lb_instance_nearest = {"instance_nearest", 0};
CodeLinkBuiltinRef lb_object_get_name = {"object_get_name", 0};
CodeLinkBuiltinRef lb_round = {"round", 0};
CodeLinkVarRef lv_object_index = {"object_index", -1};
CodeLinkVarRef lv_persistent = {"persistent", -1};

int32_t g_step = 0;
std::string g_scenario;
int32_t g_trips = 0;
int32_t g_windMade = 0;
bool g_hazardPut = false;
double g_cloudMin = 1e9, g_cloudMax = -1e9;

std::string B(const kvl::Value& v) { return v.AsBool() ? "1" : "0"; }

std::string Var(const kvl::Frame& f, const kvl::Value& target, const CodeLinkVarRef& name) {
    return Show(f, f.Of(target, name));
}

// The surfaces and particle systems alive, probed by id (the runner hands
// out small ids and takes freed ones back).
int32_t LiveSurfaces(kvl::Frame& f) {
    int32_t n = 0;
    for (int32_t id = 0; id < 400; ++id)
        if (f.Call(b_surface_exists, id).AsBool()) ++n;
    return n;
}
int32_t LiveSystems(kvl::Frame& f) {
    int32_t n = 0;
    for (int32_t id = 0; id < 400; ++id)
        if (f.Call(lb_part_system_exists, id).AsBool()) ++n;
    return n;
}
int32_t LiveTypes(kvl::Frame& f) {
    int32_t n = 0;
    for (int32_t id = 0; id < 400; ++id)
        if (f.Call(lb_part_type_exists, id).AsBool()) ++n;
    return n;
}
// The ds lists and maps alive (ds_exists's kinds 2 and 1), and the vertex
// formats, which the lighting world makes once a lit room's visit.
int32_t LiveDs(kvl::Frame& f, int32_t kind) {
    int32_t n = 0;
    for (int32_t id = 0; id < 400; ++id)
        if (f.Call(b_ds_exists, id, kind).AsBool()) ++n;
    return n;
}
std::string Leftovers(kvl::Frame& f) {
    return "surfaces " + std::to_string(LiveSurfaces(f)) + " systems " + std::to_string(LiveSystems(f)) + " types " +
           std::to_string(LiveTypes(f)) + " lists " + std::to_string(LiveDs(f, 2)) + " maps " +
           std::to_string(LiveDs(f, 1)) + " formats " + std::to_string(VertexFormat_Count());
}

std::string BombPart(kvl::Frame& f) {
    std::string out;
    if (Exists(f, objKnife)) {
        const kvl::Value k = objKnife;
        out += " | knife " + Var(f, k, v_phy_position_x) + "," + Var(f, k, v_phy_position_y) + " s " +
               Str(f, f.Call(lb_round, f.Of(k, v_phy_speed) * 100)) + " d " + B(f.Of(k, v_dragging));
    }
    if (Exists(f, objWall)) {
        const kvl::Value w = objWall;
        out += " | wall " + Var(f, w, v_x) + "," + Var(f, w, v_y) + " c " + Var(f, w, v_count) + " g " +
               B(f.Of(w, v_dragable)) + " r " + B(f.Of(w, v_red)) + " d " + B(f.Of(w, v_dragging));
    }
    if (Exists(f, objAttachPoint)) {
        out += " points";
        for ([[maybe_unused]] auto p : f.With(objAttachPoint)) out += " " + Show(f, f.Self(v_y));
    }
    std::string cut;
    for ([[maybe_unused]] auto piece : f.With(Cuttable))
        if (f.Self(v_grav) > 0)
            cut += " " + Str(f, f.Call(lb_object_get_name, f.Self(lv_object_index))) + "@" + Show(f, f.Self(v_y)) + (f.Self(v_cuttable).AsBool() ? "+" : "");
    if (!cut.empty()) out += " | cut" + cut;
    if (Exists(f, objWarning)) {
        const kvl::Value w = objWarning;
        out += " | warn " + Var(f, w, v_countt) + " rspd " + Var(f, w, v_rspd) + " alarm ";
        for ([[maybe_unused]] auto t : f.With(objWarning)) out += Show(f, f.Call(lb_alarm_get, 0));
        for ([[maybe_unused]] auto light : f.With(obj_light)) {
            char colour[24];
            std::snprintf(colour, sizeof colour, "%08llx",
                          static_cast<unsigned long long>(kvl::Value(f.Self(v_Light_Color)).AsInt64() & 0xFFFFFFFFll));
            out += " | light " + Show(f, f.Self(v_Light_Direction)) + " " + Show(f, f.Self(v_Light_Angle)) + " " +
                   colour + " " + Show(f, f.Self(v_Light_Intensity)) + " " + Show(f, f.Self(v_Light_Range));
        }
        out += " | sparkers " + std::to_string(Count(f, objSparker));
    }
    if (Exists(f, objInput))
        out += " | box " + Var(f, objInput, v_answer) + " " + Var(f, objInput, v_anti_answer) + " typed " +
               Show(f, f.Self(v_keyboard_string));
    if (Exists(f, objCountdown))
        out += " | countdown " + Str(f, f.Call(lb_round, f.Of(objCountdown, v_stime) * 100)) + " diffused " +
               B(f.Of(objCountdown, v_diffused)) + " bomb " + B(f.Of(objCountdown, v_bomb)) + " effective " +
               B(f.Of(objCountdown, v_effective));
    if (Exists(f, objTutorial)) out += " | tutorial";
    if (f.Call(b_audio_is_playing, AssetRef(REFTYPE_SOUND, 5)).AsBool()) out += " | sound 5";
    if (f.Call(b_audio_is_playing, AssetRef(REFTYPE_SOUND, 16)).AsBool()) out += " | sound 16";
    return out;
}

std::string MazePart(kvl::Frame& f) {
    if (!Exists(f, objMouseAgainstWall)) return "";
    const kvl::Value g = objMouseAgainstWall;
    kvl::Value camera = f.Call(b_view_get_camera, 0);
    std::string out = " | guard " + Var(f, g, v_rx) + "," + Var(f, g, v_ry) + " " + Var(f, g, v_nrx) + "," +
                      Var(f, g, v_nry) + " mouse " + Show(f, f.Self(v_mouse_x)) + "," + Show(f, f.Self(v_mouse_y)) +
                      " display " + Show(f, f.Call(b_display_mouse_get_x)) + "," +
                      Show(f, f.Call(b_display_mouse_get_y)) + " view " + Show(f, f.Call(b_camera_get_view_x, camera));
    if (Exists(f, objMouseTrigger1)) out += " | start " + Var(f, objMouseTrigger1, v_ok);
    if (Exists(f, objMouseTrigger2)) out += " | goal";
    for ([[maybe_unused]] auto z : f.With(objMouseWarpZone))
        out += " | zone " + Show(f, f.Self(v_active)) + " " + Show(f, f.Self(v_image_alpha));
    out += " | hazards " + std::to_string(Count(f, objDeadlyBlock));
    return out;
}

std::string SceneryPart(kvl::Frame& f) {
    std::string out;
    // A particle seen for the first time is one more gust.
    int32_t alive = 0;
    double maxX = -1e9;
    for ([[maybe_unused]] auto p : f.With(objWindPixel)) {
        if (f.Self(v_image_alpha) == 1) {
            ++g_windMade;
            f.Self(v_image_alpha) = 0.5;
        }
        ++alive;
        maxX = std::max(maxX, f.Self(v_x).AsReal());
    }
    if (Exists(f, objWind) || alive)
        out += " | wind made " + std::to_string(g_windMade) + " alive " + std::to_string(alive) + " maxx " +
               (alive ? std::to_string(std::lround(maxX)) : std::string("-"));
    for ([[maybe_unused]] auto c : f.With(objCloud)) {
        const double y = f.Self(v_y).AsReal();
        g_cloudMin = std::min(g_cloudMin, y);
        g_cloudMax = std::max(g_cloudMax, y);
        out += " | cloud " + Show(f, f.Self(v_x)) + " " + Str(f, f.Call(lb_round, f.Self(v_y) * 1000)) + " span " +
               std::to_string(std::lround(g_cloudMin * 1000)) + ".." + std::to_string(std::lround(g_cloudMax * 1000));
    }
    for (const int32_t bg : {objCloudBg, objSkyBg})
        for ([[maybe_unused]] auto b : f.With(bg))
            out += " | bg " + Str(f, f.Call(lb_object_get_name, bg)) + " time " +
                   Str(f, f.Call(lb_round, f.Self(v_time) * 1000)) + " surf " +
                   Str(f, f.Self(v_surf)) + " " + B(f.Call(b_surface_exists, f.Self(v_surf)));
    for ([[maybe_unused]] auto s : f.With(objSparker))
        out += " | sparker alarm " + Show(f, f.Call(lb_alarm_get, 0)) + " particles " +
               Show(f, f.Call(lb_part_particles_count, f.Self(v_a)));
    if (Exists(f, objLightSpark)) {
        for ([[maybe_unused]] auto light : f.With(obj_light)) out += " | intensity " + Show(f, f.Self(v_Light_Intensity));
    }
    for ([[maybe_unused]] auto w : f.With(objWind_old))
        out += " | wind_old time " + Str(f, f.Call(lb_round, f.Self(v_time) * 100)) + " layer " +
               Str(f, f.Call(b_layer_get_id, "TileTree"_k));
    return out;
}

}  // namespace

void LevelTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&lb_alarm_get).Builtin(&lb_part_system_exists).Builtin(&lb_part_type_exists);
    b.Builtin(&lb_part_particles_count).Builtin(&lb_random_set_seed).Builtin(&lb_instance_nearest);
    b.Builtin(&lb_object_get_name).Builtin(&lb_round).Variable(&lv_object_index).Variable(&lv_persistent);
}

KVL_EVENT(kvl_Object_obj_level_tester_Create_0) {
    kvl::Frame f(self, other);
    const char* scenario = std::getenv("LEVEL_SCENARIO");
    g_scenario = scenario ? scenario : "";
    if (g_trips == 0) {
        g_step = 0;
        // The tutorial counts the start-up would have loaded: the bomb's
        // defusing starts tutorial "V".
        if (kvl::Value(kvl::Global(v_tutorial_count)).Kind() != KIND_OBJECT) kvl::Global(v_tutorial_count) = f.Struct();
        f.Call(lb_random_set_seed, 124);
        Print(f, "tester made at frame " + std::to_string(g_TotalFrameCount) + " surfaces " +
                     std::to_string(LiveSurfaces(f)) + " systems " + std::to_string(LiveSystems(f)) + " types " +
                     std::to_string(LiveTypes(f)));
    }
    // The clean-up count goes along from room to room.
    if (g_scenario == "trips") f.Self(lv_persistent) = true;
}

KVL_EVENT(kvl_Object_obj_level_tester_Step_1) {
    kvl::Frame f(self, other);
    ++g_step;
    // The room changes of the clean-up count: fifty trips out of the room
    // the run starts in and back, one step in each, then the count.
    if (g_scenario == "trips") {
        if (g_trips == 0 && g_step == 2) Print(f, "at home: " + Leftovers(f));
        // Counted at the same step of the visit as at home, the second: a
        // lit room makes its shadow maps when it first draws.
        if (g_trips == 100 && g_step % 3 == 2) {
            Print(f, "after 50 trips: " + Leftovers(f) + " sparkers " + std::to_string(Count(f, objSparker)));
            g_trips = 101;
            return;
        }
        if (g_trips < 100 && g_step % 3 == 0) {
            ++g_trips;
            const char* to = std::getenv(g_trips % 2 ? "LEVEL_AWAY" : "LEVEL_HOME");
            kvl::Value room = f.Call(b_asset_get_index, kvl::String(to ? to : ""));
            f.Call(b_room_goto, room);
        }
        return;
    }
    // The wind weather's gusts, set after the spawner's Create.
    if (g_scenario == "prob_half" && g_step == 1) f.Of(objWind, v_prob) = 0.5;
    // The guard on the system's own cursor, which no play script moves: a
    // wall put under it at step 5, taken away at step 10 and a hazard put
    // there instead, once (the restarted room is left as it is).
    if (g_scenario == "no_desktop" && !g_hazardPut) {
        if (g_step == 1) Print(f, std::string("desktop ") + (VirtualDesktop_Active() ? "virtual" : "the system's"));
        if (g_step == 6)
            Print(f, "cursor on a wall " +
                         B(f.Call(b_position_meeting, f.Self(v_mouse_x), f.Self(v_mouse_y), objBlock)));
        const kvl::Value mx = f.Self(v_mouse_x), my = f.Self(v_mouse_y);
        auto moveNearest = [&](double x, double y, const kvl::Value& object, const kvl::Value& toX,
                               const kvl::Value& toY) {
            kvl::Value near = f.Call(lb_instance_nearest, x, y, object);
            for ([[maybe_unused]] auto i : f.With(near)) {
                f.Self(v_x) = toX;
                f.Self(v_y) = toY;
            }
        };
        if (g_step == 5) moveNearest(700, 300, objBlock, mx - 8, my - 8);
        if (g_step == 10) {
            moveNearest(mx.AsReal(), my.AsReal(), objBlock, 700, 300);
            moveNearest(500, 300, objDeadlyBlock, mx - 8, my - 8);
            g_hazardPut = true;
        }
    }
    const std::string line =
        std::to_string(g_step) + BombPart(f) + MazePart(f) + SceneryPart(f);
    Print(f, line);
    // The caption "cut" made cuttable with another bit than the trap's.
    if (g_scenario == "two_bits" && g_step == 1)
        for ([[maybe_unused]] auto c : f.With(objCuttableText))
            if (f.Self(v_text) == "cut"_k) {
                f.Self(v_cuttable) = true;
                f.Self(v_S_ID) = 3;
            }
    // A knife sliding across a screw at 3 pixels a step from its left.
    if (g_scenario == "slide" && g_step == 20)
        for ([[maybe_unused]] auto k : f.With(objKnife)) {
            f.Self(v_phy_position_x) = 290;
            f.Self(v_phy_position_y) = 156;
            f.Self(v_phy_speed_x) = 3;
            f.Self(v_phy_speed_y) = 0;
        }
    // The knife put still on a screw, then on the same screw as it falls.
    if (g_scenario == "twice" && (g_step == 20 || g_step == 24)) {
        kvl::Value nut = f.Call(lb_instance_nearest, 336, 156, objNut);
        kvl::Value nx = f.Of(nut, v_x);
        kvl::Value ny = f.Of(nut, v_y);
        for ([[maybe_unused]] auto k : f.With(objKnife)) {
            f.Self(v_phy_position_x) = nx;
            f.Self(v_phy_position_y) = ny;
            f.Self(v_phy_speed_x) = 0;
            f.Self(v_phy_speed_y) = 0;
        }
    }
    // A lost graphics device: both backgrounds' surfaces freed.
    if (g_scenario == "lost" && g_step == 10)
        for (const int32_t bg : {objCloudBg, objSkyBg})
            for ([[maybe_unused]] auto b : f.With(bg)) f.Call(b_surface_free, f.Self(v_surf));
}

