#include "runner/run/game_functions.h"

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/builtins/clone_functions.h"
#include "runner/builtins/date_functions.h"
#include "runner/builtins/extension_functions.h"
#include "runner/builtins/gc_functions.h"
#include "runner/builtins/geometry_functions.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/debug/debug_overlay.h"
#include "runner/draw/draw_functions.h"
#include "runner/draw/font_functions.h"
#include "runner/draw/skeleton_functions.h"
#include "runner/draw/sprite_draw.h"
#include "runner/draw/sprite_info_functions.h"
#include "runner/draw/texture_functions.h"
#include "runner/gfx/view_area.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/input/input_functions.h"
#include "runner/room/room.h"
#include "runner/run/collision_functions.h"
#include "runner/run/debug_event.h"
#include "runner/run/display_functions.h"
#include "runner/run/frame_loop.h"
#include "runner/run/game_change.h"
#include "runner/run/gif_functions.h"
#include "runner/run/instance_functions.h"
#include "runner/run/motion_functions.h"
#include "runner/run/planning_functions.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/run/saved_game.h"
#include "runner/run/screenshot_functions.h"
#include "runner/window/window_functions.h"
#include "runner/world/collision.h"
#include "runner/world/instance.h"
#include "runner/world/struct_functions.h"

namespace {

// The game-world family in its fixed order, which fixes the builtins' ids.
constexpr const char* kOrder[] = {
    "move_random",
    "place_free",
    "place_empty",
    "place_meeting",
    "place_snapped",
    "move_snap",
    "move_towards_point",
    "move_contact_solid",
    "move_contact_all",
    "move_outside_solid",
    "move_outside_all",
    "move_and_collide",
    "move_bounce_solid",
    "move_bounce_all",
    "move_wrap",
    "motion_set",
    "motion_add",
    "distance_to_point",
    "distance_to_object",
    "sphere_is_visible",
    "path_start",
    "path_end",
    "mp_linear_step",
    "mp_linear_path",
    "mp_linear_step_object",
    "mp_linear_path_object",
    "mp_potential_settings",
    "mp_potential_step",
    "mp_potential_path",
    "mp_potential_step_object",
    "mp_potential_path_object",
    "mp_grid_create",
    "mp_grid_destroy",
    "mp_grid_clear_all",
    "mp_grid_clear_cell",
    "mp_grid_clear_rectangle",
    "mp_grid_add_cell",
    "mp_grid_get_cell",
    "mp_grid_add_rectangle",
    "mp_grid_add_instances",
    "mp_grid_path",
    "mp_grid_draw",
    "mp_grid_to_ds_grid",
    "collision_point",
    "collision_point_list",
    "collision_rectangle",
    "collision_rectangle_list",
    "collision_circle",
    "collision_circle_list",
    "collision_ellipse",
    "collision_ellipse_list",
    "collision_line",
    "collision_line_list",
    "instance_find",
    "instance_exists",
    "instance_number",
    "instance_position",
    "instance_position_list",
    "instance_nearest",
    "instance_furthest",
    "instance_place",
    "instance_place_list",
    "instance_create_depth",
    "instance_create_layer",
    "instance_copy",
    "instance_change",
    "instance_destroy",
    "position_empty",
    "position_meeting",
    "position_destroy",
    "position_change",
    "instance_id_get",
    "instance_deactivate_all",
    "instance_deactivate_object",
    "instance_deactivate_region",
    "instance_activate_all",
    "instance_activate_object",
    "instance_activate_region",
    "room_goto",
    "room_goto_previous",
    "room_goto_next",
    "room_previous",
    "room_next",
    "room_restart",
    "game_end",
    "game_restart",
    "game_load",
    "game_save",
    "game_save_buffer",
    "game_load_buffer",
    "game_change",
    "sleep",
    "scheduler_resolution_set",
    "scheduler_resolution_get",
    "point_in_rectangle",
    "point_in_triangle",
    "point_in_circle",
    "rectangle_in_rectangle",
    "rectangle_in_triangle",
    "rectangle_in_circle",
};
static_assert(std::size(kOrder) == 100);

void SetRoomResult(RValue& result, int32_t room) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_ROOM, room);
}

// room_goto(room): the index must lie inside the room table.
void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZZGRef(args, 0, REFTYPE_ROOM, Room_Number(), nullptr, false, false);
    if (room < 0) return;
    Command_RoomGoto(room);
}
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGoto(Room_CurrentIndex()); }

// room_next(room) / room_previous(room): the neighbour in the room order, the
// room reference -1 at the end of the order or for a room that does not exist.
void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZZGI32(args, 0);
    SetRoomResult(result, !Room_Find(room) || room == RoomOrder_Last() ? -1 : RoomOrder_Next(room));
}
void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZZGI32(args, 0);
    SetRoomResult(result, !Room_Find(room) || room == RoomOrder_First() ? -1 : RoomOrder_Previous(room));
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) {
    Command_GameRestart();
    if (!g_GameHeader.quiet) {
        SystemConsole.Output("Game restarted\n");
        Debug_LogEvent(DEBUG_EVENT_GAME, "Game restarted");
    }
}

// sleep(ms): blocks the main thread (at most what the timer allows).
void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Timing_Sleep(int64_t(ZZGI32(args, 0)) * 1000, true);
}

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Timing_SetSchedulerResolution(ZZGI32(args, 0));
}

// The timer period in force in ms, -1 when none.
void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Timing_GetSchedulerResolution());
}

// sphere_is_visible(x, y, z, radius): false when the sphere lies wholly
// behind a plane of the view frustum.
void F_SphereIsVisible(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZZGF(args, 0), y = ZZGF(args, 1), z = ZZGF(args, 2), r = ZZGF(args, 3);
    Builtin_SetReal(result, Frustum_SphereOutside(Graphics_GetViewProjMatrix(), x, y, z, r) ? 0 : 1);
}

constexpr BuiltinFunctionEntry kGameBuiltins[] = {
    {"sphere_is_visible", F_SphereIsVisible, 4},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"sleep", F_Sleep, 1},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
};

// draw_enable_drawevent(on): while off the room is not drawn and the frame
// not presented.
void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int, RValue* args) { g_DrawEventsEnabled = ZZGB(args, 0); }

void DrawEventFunctions_Register() { Function_Add("draw_enable_drawevent", F_DrawEnableDrawEvent, 1, 1); }

}  // namespace

void game_end_direct(int argc, RValue* args) {
    if (argc >= 1) ExitCode = ZZGI32(args, 0);
    // Called again from the game-end code entries: nothing more.
    if (Run_GameEndRunning()) return;
    Command_GameEnd();
    GameConsole.Output("###game_end###%d\n", ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) { game_end_direct(argc, args); }

std::span<const char* const> GameFunctions_Order() { return kOrder; }

std::span<const std::span<const BuiltinFunctionEntry>> GameFunctions_Families() {
    static const std::span<const BuiltinFunctionEntry> families[] = {
        MotionFunctions_Builtins(),
        CollisionFunctions_Builtins(),
        InstanceFunctions_Builtins(),
        PlanningFunctions_Builtins(),
        kGameBuiltins,
        GeometryFunctions_Builtins(),
        SavedGameFunctions_Builtins(),
        GameChangeFunctions_Builtins(),
    };
    return families;
}

void GameFunctions_Register() { Function_AddInOrder(kOrder, GameFunctions_Families()); }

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
        SpriteInfoFunctions_RegisterUVs,         // sprite_get_uvs
        FontFunctions_RegisterGlyphGetters,      // font_get_uvs, font_get_info, font_cache_glyph
        SpriteInfoFunctions_Register,            // sprite_get_texture, sprite_get_info, sprite_get_convex_hull
        FontFunctions_Register,                  // font_get_texture … font_enable_effects
        TextureFunctions_Register,               // texture_get_width … texturegroup_delete
        FontFunctions_RegisterText,              // draw_get_font … string_height_ext
        SpriteDrawFunctions_Register,            // draw_self, draw_sprite … draw_sprite_tiled_ext
        DrawFunctions_RegisterCornerId,          // shader_enable_corner_id
        SurfaceFamily_Register,                  // draw_surface … surface_copy_part, surface_save
        SkeletonFunctions_Register,              // skeleton_animation_set … draw_skeleton_collision
        DrawFunctions_RegisterSkeletonSwitches,  // draw_enable_skeleton_blendmodes … blend_override
        SkeletonFunctions_RegisterLists,         // skeleton_animation_list … skeleton_find_slot
        DrawFunctions_RegisterVectorSwitches,    // draw_enable_swf_aa … draw_get_svg_aa_level
        VectorSpriteCacheFunctions_Register,     // vector_sprite_cache_limit … _get_oldest_entry_age
        DebugOverlayFunctions_Register,          // ref_create, dbg_view … is_keyboard_used_debug_overlay
    };
    for (auto* group : kGroups) group();
}

namespace {

// The dates, the collector, the extensions and the debug commands in their
// fixed order; external_* are left out in Steam mode.
constexpr const char* kMiscOrder[] = {
    "date_current_datetime",
    "date_create_datetime",
    "date_valid_datetime",
    "date_inc_year",
    "date_inc_month",
    "date_inc_week",
    "date_inc_day",
    "date_inc_hour",
    "date_inc_minute",
    "date_inc_second",
    "date_get_year",
    "date_get_month",
    "date_get_week",
    "date_get_day",
    "date_get_hour",
    "date_get_minute",
    "date_get_second",
    "date_get_weekday",
    "date_get_day_of_year",
    "date_get_hour_of_year",
    "date_get_minute_of_year",
    "date_get_second_of_year",
    "date_year_span",
    "date_month_span",
    "date_week_span",
    "date_day_span",
    "date_hour_span",
    "date_minute_span",
    "date_second_span",
    "date_compare_datetime",
    "date_compare_date",
    "date_compare_time",
    "date_date_of",
    "date_time_of",
    "date_datetime_string",
    "date_date_string",
    "date_time_string",
    "date_days_in_month",
    "date_days_in_year",
    "date_leap_year",
    "date_is_today",
    "date_set_timezone",
    "date_get_timezone",
    "gc_collect",
    "gc_enable",
    "gc_is_enabled",
    "gc_get_stats",
    "gc_target_frame_time",
    "gc_get_target_frame_time",
    "extension_exists",
    "extension_get_version",
    "extension_get_options",
    "extension_get_option_count",
    "extension_get_option_names",
    "extension_get_option_value",
    "external_define",
    "external_call",
    "external_free",
    "gif_open",
    "gif_add_surface",
    "gif_save",
    "gif_save_buffer",
    "debug_event",
};

}  // namespace

std::span<const char* const> MiscFunctions_Order() { return kMiscOrder; }

void MiscFunctions_Register() {
    ClipboardFunctions_Register();
    // The struct and variable builtins, then deep copies, in their order.
    for (const BuiltinFunctionEntry& b : StructFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
    for (const BuiltinFunctionEntry& b : CloneFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 1);
    const bool steam = g_RunSettings.steam || g_GameHeader.storeBuild;
    const std::span<const BuiltinFunctionEntry> families[] = {
        DateFunctions_Builtins(),
        GCFunctions_Builtins(),
        ExtensionFunctions_Builtins(),
        steam ? std::span<const BuiltinFunctionEntry>() : ExternalFunctions_Builtins(),
        GifFunctions_Builtins(),
        DebugEventFunctions_Builtins(),
    };
    Function_AddInOrder(kMiscOrder, families, 1);
}
