#include "runner/run/game_functions.h"

#include "runner/base/console.h"
#include "runner/builtins/clone_functions.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/targets.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/font_functions.h"
#include "runner/draw/sprite_draw.h"
#include "runner/input/input_functions.h"
#include "runner/run/collision_functions.h"
#include "runner/run/display_functions.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/run/screenshot_functions.h"
#include "runner/window/window_functions.h"
#include "runner/world/collision.h"
#include "runner/world/instance.h"
#include "runner/world/struct_functions.h"

void game_end_direct(int argc, RValue* args) {
    if (argc >= 1) ExitCode = ZZGI32(args, 0);
    Command_GameEnd();
    GameConsole.Output("###game_end###%d\n", ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) { game_end_direct(argc, args); }

namespace {

// position_empty(x, y): no instance of the room has a mask covering the point.
void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const bool occupied =
        Command_PositionOccupied(static_cast<float>(ZZGR(args, 0)), static_cast<float>(ZZGR(args, 1)), TARGET_ALL);
    RValue_Release(&result);
    RValue_InitBool(&result, !occupied);
    result.flags = 0;
}

// move_snap(hsnap, vsnap)
void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveSnap(reinterpret_cast<ZZObjectBase*>(self), ZZGR(args, 0), ZZGR(args, 1));
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) { Command_RoomGoto(ZZGI32(args, 0)); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_GameRestart(); }

// The timer period in force in ms, -1 when none.
void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Timing_GetSchedulerResolution());
}

// draw_enable_drawevent(on): while off the room is not drawn and the frame
// not presented.
void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int, RValue* args) { g_DrawEventsEnabled = ZZGB(args, 0); }

void DrawEventFunctions_Register() { Function_Add("draw_enable_drawevent", F_DrawEnableDrawEvent, 1, 1); }

// kvl_release_mode(on): debug checks stay on for an argument below 0.5.
void F_ReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool checked = ZZGR(args, 0) < 0.5;
    // A live wallpaper keeps its checks whatever the game asks.
    if (g_RunSettings.wallpaper) return;
    Runner_SetReleaseMode(checked);
}

}  // namespace

void GameFunctions_Register() {
    CollisionFunctions_RegisterPlacement();
    CollisionFunctions_RegisterQueries();
    CollisionFunctions_RegisterInstanceQueries();
    Function_Add("position_empty", F_PositionEmpty, 2, 1);
    Function_Add("move_snap", F_MoveSnap, 2, 1);
    Function_Add("room_goto_next", F_RoomGotoNext, 0, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0, 1);
    Function_Add("game_end", F_GameEnd, -1, 0);
    Function_Add("game_restart", F_GameRestart, 0, 1);
    Function_Add("room_goto", F_RoomGoto, 1, 1);
}

void GraphicsFunctions_Register() {
    // The family's groups in their fixed order, which fixes the builtins' ids.
    // A module built later adds its registrar at its group's place.
    static void (*const kGroups[])() = {
        DisplayFunctions_Register,               // display_get_width … display_mouse_set
        DrawEventFunctions_Register,             // draw_enable_drawevent
        WindowDisplayFunctions_Register,         // display_set_windows_alternate_sync … window_views_mouse_set,
                                                 // window_handle, window_device
        ScreenSaveFunctions_Register,            // screen_save, screen_save_part
        DrawFunctions_Register,                  // draw_getpixel … draw_vertex_texture_colour
                                                 // sprite and font texture getters
                                                 // texture_get_width … texturegroup_delete
        FontFunctions_Register,                  // font_get_texture … font_get_sdf_spread,
                                                 // draw_get_font … string_height_ext
        SpriteDrawFunctions_Register,            // draw_self, draw_sprite … draw_sprite_tiled_ext
        DrawFunctions_RegisterCornerId,          // shader_enable_corner_id
        SurfaceFamily_Register,                  // draw_surface … surface_copy_part, surface_save
                                                 // skeleton_animation_set … draw_skeleton_collision
        DrawFunctions_RegisterSkeletonSwitches,  // draw_enable_skeleton_blendmodes … blend_override
                                                 // skeleton_animation_list … skeleton_find_slot
        DrawFunctions_RegisterVectorSwitches,    // draw_enable_swf_aa … draw_get_svg_aa_level
                                                 // vector_sprite_cache_limit … _get_oldest_entry_age
                                                 // ref_create, dbg_view … is_keyboard_used_debug_overlay
    };
    for (auto* group : kGroups) group();
}

void MiscFunctions_Register() {
    Function_Add("scheduler_resolution_get", F_SchedulerResolutionGet, 0, 1);
    ClipboardFunctions_Register();
    // The struct and variable builtins, then deep copies, in their order.
    for (const BuiltinFunctionEntry& b : StructFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
    for (const BuiltinFunctionEntry& b : CloneFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
}

void ZuzoFunctions_Register() {
    Function_Add("kvl_release_mode", F_ReleaseMode, 1, 1);
    DeviceMouseFunctions_Register();
}
