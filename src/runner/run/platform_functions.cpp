#include "runner/run/platform_functions.h"

#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/gfx/buffer_surface.h"
#include "runner/gfx/surface.h"
#include "runner/input/input_functions.h"
#include "runner/input/input_record.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_sandbox.h"
#include "runner/run/app_functions.h"
#include "runner/run/system_functions.h"
#include "runner/video/video_player.h"

namespace {

// ---- the video wrappers ----

struct VideoFrameState {
    int32_t surface = -1;
    int32_t buffer = -1;
    double width = -1, height = -1;
};
VideoFrameState g_video;

void SetReal(RValue& r, double x) { Builtin_SetReal(r, x); }

void F_VideoOpen(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, 0);
    const char* name = ZZGS(args, 0);
    std::string path;
    if (LoadSave_BundleFileExists(name) && LoadSave_GetBundlePath(name, &path)) {
        Video_Open(path.c_str());
        return;
    }
    SystemConsole.Output("Unable to find file in bundle, passing to video open as-is\n");
    Video_Open(name);
}

void F_VideoClose(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, 0);
    if (VideoPlayer* p = Video_Player(); p && p->state.load() != VIDEO_STOPPED) p->state.exchange(VIDEO_STOPPING);
}

// Moves the state from `from` to `to` and leaves any other state alone.
void Exchange(int32_t from, int32_t to) {
    if (VideoPlayer* p = Video_Player()) p->state.compare_exchange_strong(from, to);
}
void F_VideoPause(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, 0);
    Exchange(VIDEO_PLAYING, VIDEO_PAUSED);
}
void F_VideoResume(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, 0);
    Exchange(VIDEO_PAUSED, VIDEO_PLAYING);
}
void F_VideoEnableLoop(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, 0);
    Video_SetLoop(ZZGR(args, 0) > 0.5);
}
void F_VideoSeekTo(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, 0);
    Video_SeekTo(ZZGR(args, 0));
}
void F_VideoSetVolume(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, 0);
    Video_SetVolume(ZZGR(args, 0));
}
void F_VideoGetDuration(RValue& r, CInstance*, CInstance*, int, RValue*) {
    VideoPlayer* p = Video_Player();
    SetReal(r, p ? double(p->duration.load()) / 10000.0 : 0);
}
void F_VideoGetPosition(RValue& r, CInstance*, CInstance*, int, RValue*) {
    VideoPlayer* p = Video_Player();
    SetReal(r, p ? double(p->position.load()) / 10000.0 : 0);
}
void F_VideoGetStatus(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, Video_GetStatus()); }
void F_VideoGetFormat(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0); }
void F_VideoIsLooping(RValue& r, CInstance*, CInstance*, int, RValue*) {
    VideoPlayer* p = Video_Player();
    SetReal(r, p && p->loop.load() ? 1 : 0);
}
void F_VideoGetVolume(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, Video_GetVolume()); }

void FreeFrameState() {
    if (g_video.surface >= 0 && Surface_Exists(g_video.surface)) Surface_Free(g_video.surface, true);
    if (g_video.buffer >= 0 && Buffer_Get(g_video.buffer)) Buffer_Free(g_video.buffer);
    g_video = VideoFrameState();
}

// A new fixed buffer of the size, alignment 1, in place of the old one.
void NewBuffer(int32_t bytes) {
    if (g_video.buffer >= 0 && Buffer_Get(g_video.buffer)) Buffer_Free(g_video.buffer);
    g_video.buffer = Buffer_Create(bytes, BUFFER_FIXED, 1);
}

// A surface without a depth buffer: a video frame is only ever copied in.
int32_t NewSurface(int32_t width, int32_t height) {
    const bool depth = Surface_DepthEnabled();
    Surface_SetDepthEnabled(false);
    const int32_t id = Surface_Create(width, height, -1, 6);
    Surface_SetDepthEnabled(depth);
    return id;
}

void DrawResult(RValue& r, int32_t status, int32_t surface) {
    RValue_Release(&r);
    ArrayRecord* array = RValue_NewOwnedArray(&r);
    RValue v{};
    RValue_InitReal(&v, status);
    ArrayRecord_Append(array, &v);
    RValue_InitRef(&v, REFTYPE_SURFACE, surface);
    ArrayRecord_Append(array, &v);
    RValue_InitRef(&v, REFTYPE_SURFACE, -1);
    ArrayRecord_Append(array, &v);
}

void F_VideoDraw(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, 0);
    if (Video_GetStatus() == 3) {
        const int32_t surface = g_video.surface >= 0 && Surface_Exists(g_video.surface) ? g_video.surface : -1;
        DrawResult(r, Video_GetEndState(), surface);
        return;
    }
    const int32_t endState = Video_GetEndState();
    if (endState != 0) {
        FreeFrameState();
        DrawResult(r, endState, -1);
        return;
    }
    VideoPlayer* player = Video_Player();
    if (g_video.surface < 0 || !Surface_Exists(g_video.surface)) {
        g_video.width = g_video.height = 1;
        g_video.surface = NewSurface(1, 1);
        NewBuffer(4);
    }
    const int32_t w = player->Width(), h = player->Height();
    if (w > 0 && h > 0 && (w != int32_t(g_video.width) || h != int32_t(g_video.height))) {
        g_video.width = w;
        g_video.height = h;
        if (Surface_Exists(g_video.surface)) Surface_Free(g_video.surface, true);
        g_video.surface = NewSurface(w, h);
        NewBuffer(int32_t(int64_t(w) * h * 4));
    }
    IBuffer* buffer = Buffer_Get(g_video.buffer);
    const int32_t fw = int32_t(g_video.width), fh = int32_t(g_video.height);
    // The buffer must hold the whole frame: a size that could not be made
    // shows nothing rather than writing past it.
    const int32_t copied = buffer && int64_t(buffer->size) >= int64_t(fw) * fh * 4
                               ? player->CopyFrame(buffer->data, fw, fh)
                               : 0;
    if (copied == 1 && Surface_Exists(g_video.surface)) BufferSurface_WriteColour(g_video.surface, buffer->data);
    if (copied == 0) {
        DrawResult(r, -1, -1);
        return;
    }
    DrawResult(r, Video_GetEndState(), g_video.surface);
}

constexpr BuiltinFunctionEntry kVideoBuiltins[] = {
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", F_VideoGetFormat, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
};

// ---- the order of the system family ----

constexpr const char* kZuzoOrder[] = {
    // application, display and device mapping
    "virtual_key_add",
    "virtual_key_delete",
    "virtual_key_show",
    "virtual_key_hide",
    "get_timer",
    "code_is_compiled",
    "display_get_dpi_x",
    "display_get_dpi_y",
    "display_set_gui_size",
    "display_get_gui_width",
    "display_get_gui_height",
    "display_set_gui_maximise",
    "display_set_gui_maximize",
    "Zuzo_IsKeypadOpen",
    "device_mouse_raw_x",
    "device_mouse_raw_y",
    "device_mouse_x_to_gui",
    "device_mouse_y_to_gui",
    "device_get_tilt_x",
    "device_get_tilt_y",
    "device_get_tilt_z",
    "device_is_keypad_open",
    "os_is_paused",
    "window_has_focus",
    "kvl_release_mode",
    "application_surface_draw_enable",
    "application_surface_is_draw_enabled",
    "application_get_position",
    "application_surface_enable",
    "application_surface_is_enabled",
    // system, URL and hashing
    "cloud_file_save",
    "cloud_string_save",
    "cloud_synchronise",
    "url_open",
    "url_open_ext",
    "url_open_full",
    "url_get_domain",
    "shop_leave_rating",
    "os_get_config",
    "os_get_info",
    "os_get_language",
    "os_get_region",
    "os_request_permission",
    "os_check_permission",
    "base64_encode",
    "base64_decode",
    "md5_string_unicode",
    "md5_string_utf8",
    "md5_file",
    "sha1_string_unicode",
    "sha1_string_utf8",
    "sha1_file",
    "os_is_network_connected",
    "os_powersave_enable",
    "os_lock_orientation",
    "os_set_orientation_lock",
    // the device buttons and positions
    "device_mouse_check_button",
    "device_mouse_check_button_pressed",
    "device_mouse_check_button_released",
    "device_mouse_x",
    "device_mouse_y",
    // input recording and the video player
    "debug_input_record",
    "debug_input_save",
    "debug_input_playback",
    "video_open",
    "video_close",
    "video_draw",
    "video_set_volume",
    "video_pause",
    "video_resume",
    "video_enable_loop",
    "video_seek_to",
    "video_get_duration",
    "video_get_position",
    "video_get_status",
    "video_get_format",
    "video_is_looping",
    "video_get_volume",
};
static_assert(std::size(kZuzoOrder) == kSystemFamilyBound);

// ---- the stub families ----

constexpr BuiltinFunctionEntry kReturnZero[] = {
    {"push_local_notification", Stub_ReturnZero, 4},
    {"push_get_first_local_notification", Stub_ReturnZero, 1},
    {"push_get_next_local_notification", Stub_ReturnZero, 1},
    {"push_cancel_local_notification", Stub_ReturnZero, 1},
    {"push_get_application_badge_number", Stub_ReturnZero, 0},
    {"push_set_application_badge_number", Stub_ReturnZero, 1},
    {"achievement_available", Stub_ReturnZero, 0},
    {"achievement_post_score", Stub_ReturnZero, 2},
    {"achievement_post", Stub_ReturnZero, 2},
    {"achievement_increment", Stub_ReturnZero, 2},
    {"achievement_event", Stub_ReturnZero, 1},
    {"achievement_login", Stub_ReturnZero, 0},
    {"achievement_logout", Stub_ReturnZero, 0},
    {"achievement_reset", Stub_ReturnZero, 0},
    {"achievement_show_achievements", Stub_ReturnZero, 0},
    {"achievement_show", Stub_ReturnZero, 2},
    {"achievement_show_leaderboards", Stub_ReturnZero, 0},
    {"achievement_load_friends", Stub_ReturnZero, 0},
    {"achievement_load_leaderboard", Stub_ReturnZero, 4},
    {"achievement_get_pic", Stub_ReturnZero, 1},
    {"achievement_get_info", Stub_ReturnZero, 1},
    {"achievement_load_progress", Stub_ReturnZero, 0},
    {"achievement_send_challenge", Stub_ReturnZero, 5},
    {"achievement_get_challenges", Stub_ReturnZero, 0},
    {"achievement_show_challenge_notifications", Stub_ReturnZero, 3},
    {"clickable_add", Stub_ReturnZero, 6},
    {"clickable_add_ext", Stub_ReturnZero, 8},
    {"clickable_change", Stub_ReturnZero, 4},
    {"clickable_change_ext", Stub_ReturnZero, 5},
    {"clickable_delete", Stub_ReturnZero, 1},
    {"clickable_exists", Stub_ReturnZero, 1},
    {"clickable_set_style", Stub_ReturnZero, 2},
    {"achievement_login_status", Stub_ReturnZero, 0},
    {"analytics_event", Stub_ReturnZero, 1},
    {"analytics_event_ext", Stub_ReturnZero, -1},
    {"winphone_tile_title", Stub_ReturnZero, 1},
    {"winphone_tile_count", Stub_ReturnZero, 1},
    {"winphone_tile_back_title", Stub_ReturnZero, 1},
    {"winphone_tile_back_content", Stub_ReturnZero, 1},
    {"winphone_tile_back_content_wide", Stub_ReturnZero, 1},
    {"winphone_tile_front_image", Stub_ReturnZero, 1},
    {"winphone_tile_front_image_small", Stub_ReturnZero, 1},
    {"winphone_tile_front_image_wide", Stub_ReturnZero, 1},
    {"winphone_tile_back_image", Stub_ReturnZero, 1},
    {"winphone_tile_back_image_wide", Stub_ReturnZero, 1},
    {"winphone_tile_background_color", Stub_ReturnZero, 1},
    {"winphone_tile_background_colour", Stub_ReturnZero, 1},
    {"winphone_tile_icon_image", Stub_ReturnZero, 1},
    {"winphone_tile_small_icon_image", Stub_ReturnZero, 1},
    {"winphone_tile_wide_content", Stub_ReturnZero, 2},
    {"winphone_tile_cycle_images", Stub_ReturnZero, -1},
    {"winphone_tile_small_background_image", Stub_ReturnZero, 1},
    {"extension_stubfunc_real", Stub_ReturnZero, 0},
    {"extension_stubfunc_string", Stub_ReturnEmptyString, 0},
};

// Other parties' console platforms: every name answers -1.
constexpr BuiltinFunctionEntry kConsoleNames[] = {
    // ps4_: 5
    {"ps4_gamepad_get_lightbar", Stub_ReturnMinusOne, 1},
    {"ps4_gamepad_set_lightbar", Stub_ReturnMinusOne, 4},
    {"ps4_gamepad_reset_lightbar", Stub_ReturnMinusOne, 1},
    {"ps4_gamepad_get_touchpad_count", Stub_ReturnMinusOne, 1},
    {"ps4_gamepad_get_motion", Stub_ReturnMinusOne, 2},
    // ps5_: 13
    {"ps5_gamepad_get_info", Stub_ReturnMinusOne, 1},
    {"ps5_gamepad_set_trigger_effect", Stub_ReturnMinusOne, 3},
    {"ps5_gamepad_reset", Stub_ReturnMinusOne, 1},
    {"ps5_gamepad_start", Stub_ReturnMinusOne, 2},
    {"ps5_gamepad_end", Stub_ReturnMinusOne, 2},
    {"ps5_activity_get_info", Stub_ReturnMinusOne, 1},
    {"ps5_activity_set_trigger_effect", Stub_ReturnMinusOne, 3},
    {"ps5_activity_reset", Stub_ReturnMinusOne, 1},
    {"ps5_activity_start", Stub_ReturnMinusOne, 2},
    {"ps5_activity_end", Stub_ReturnMinusOne, 2},
    {"ps5_trophy_get_info", Stub_ReturnMinusOne, 1},
    {"ps5_trophy_set_trigger_effect", Stub_ReturnMinusOne, 3},
    {"ps5_trophy_reset", Stub_ReturnMinusOne, -1},
    // psn_: 42
    {"psn_user_get_count", Stub_ReturnMinusOne, 0},
    {"psn_user_get_id", Stub_ReturnMinusOne, 1},
    {"psn_user_get_name", Stub_ReturnMinusOne, 1},
    {"psn_user_is_available", Stub_ReturnMinusOne, 1},
    {"psn_user_request", Stub_ReturnMinusOne, 2},
    {"psn_user_get_result", Stub_ReturnMinusOne, 1},
    {"psn_trophy_get_count", Stub_ReturnMinusOne, 0},
    {"psn_trophy_get_id", Stub_ReturnMinusOne, 1},
    {"psn_trophy_get_name", Stub_ReturnMinusOne, 1},
    {"psn_trophy_is_available", Stub_ReturnMinusOne, 1},
    {"psn_trophy_request", Stub_ReturnMinusOne, 2},
    {"psn_trophy_get_result", Stub_ReturnMinusOne, 1},
    {"psn_score_get_count", Stub_ReturnMinusOne, 0},
    {"psn_score_get_id", Stub_ReturnMinusOne, 1},
    {"psn_score_get_name", Stub_ReturnMinusOne, 1},
    {"psn_score_is_available", Stub_ReturnMinusOne, 1},
    {"psn_score_request", Stub_ReturnMinusOne, 2},
    {"psn_score_get_result", Stub_ReturnMinusOne, 1},
    {"psn_np_get_count", Stub_ReturnMinusOne, 0},
    {"psn_np_get_id", Stub_ReturnMinusOne, 1},
    {"psn_np_get_name", Stub_ReturnMinusOne, 1},
    {"psn_np_is_available", Stub_ReturnMinusOne, 1},
    {"psn_np_request", Stub_ReturnMinusOne, 2},
    {"psn_np_get_result", Stub_ReturnMinusOne, 1},
    {"psn_savedata_get_count", Stub_ReturnMinusOne, 0},
    {"psn_savedata_get_id", Stub_ReturnMinusOne, 1},
    {"psn_savedata_get_name", Stub_ReturnMinusOne, 1},
    {"psn_savedata_is_available", Stub_ReturnMinusOne, 1},
    {"psn_savedata_request", Stub_ReturnMinusOne, 2},
    {"psn_savedata_get_result", Stub_ReturnMinusOne, 1},
    {"psn_dialog_get_count", Stub_ReturnMinusOne, 0},
    {"psn_dialog_get_id", Stub_ReturnMinusOne, 1},
    {"psn_dialog_get_name", Stub_ReturnMinusOne, 1},
    {"psn_dialog_is_available", Stub_ReturnMinusOne, 1},
    {"psn_dialog_request", Stub_ReturnMinusOne, 2},
    {"psn_dialog_get_result", Stub_ReturnMinusOne, 1},
    {"psn_presence_get_count", Stub_ReturnMinusOne, 0},
    {"psn_presence_get_id", Stub_ReturnMinusOne, 1},
    {"psn_presence_get_name", Stub_ReturnMinusOne, -1},
    {"psn_presence_is_available", Stub_ReturnMinusOne, -1},
    {"psn_presence_request", Stub_ReturnMinusOne, -1},
    {"psn_presence_get_result", Stub_ReturnMinusOne, -1},
    // xboxone_: 79
    {"xboxone_get_user_count", Stub_ReturnMinusOne, 0},
    {"xboxone_user_get", Stub_ReturnMinusOne, 1},
    {"xboxone_user_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_user_set", Stub_ReturnMinusOne, 2},
    {"xboxone_user_show", Stub_ReturnMinusOne, 1},
    {"xboxone_user_request", Stub_ReturnMinusOne, 2},
    {"xboxone_user_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_user_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_user_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_achievement_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_achievement_get", Stub_ReturnMinusOne, 1},
    {"xboxone_achievement_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_achievement_set", Stub_ReturnMinusOne, 2},
    {"xboxone_achievement_show", Stub_ReturnMinusOne, 1},
    {"xboxone_achievement_request", Stub_ReturnMinusOne, 2},
    {"xboxone_achievement_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_achievement_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_achievement_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_stats_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_stats_get", Stub_ReturnMinusOne, 1},
    {"xboxone_stats_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_stats_set", Stub_ReturnMinusOne, 2},
    {"xboxone_stats_show", Stub_ReturnMinusOne, 1},
    {"xboxone_stats_request", Stub_ReturnMinusOne, 2},
    {"xboxone_stats_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_stats_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_stats_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_leaderboard_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_leaderboard_get", Stub_ReturnMinusOne, 1},
    {"xboxone_leaderboard_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_leaderboard_set", Stub_ReturnMinusOne, 2},
    {"xboxone_leaderboard_show", Stub_ReturnMinusOne, 1},
    {"xboxone_leaderboard_request", Stub_ReturnMinusOne, 2},
    {"xboxone_leaderboard_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_leaderboard_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_leaderboard_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_presence_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_presence_get", Stub_ReturnMinusOne, 1},
    {"xboxone_presence_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_presence_set", Stub_ReturnMinusOne, 2},
    {"xboxone_presence_show", Stub_ReturnMinusOne, 1},
    {"xboxone_presence_request", Stub_ReturnMinusOne, 2},
    {"xboxone_presence_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_presence_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_presence_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_savedata_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_savedata_get", Stub_ReturnMinusOne, 1},
    {"xboxone_savedata_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_savedata_set", Stub_ReturnMinusOne, 2},
    {"xboxone_savedata_show", Stub_ReturnMinusOne, 1},
    {"xboxone_savedata_request", Stub_ReturnMinusOne, 2},
    {"xboxone_savedata_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_savedata_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_savedata_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_dialog_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_dialog_get", Stub_ReturnMinusOne, 1},
    {"xboxone_dialog_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_dialog_set", Stub_ReturnMinusOne, 2},
    {"xboxone_dialog_show", Stub_ReturnMinusOne, 1},
    {"xboxone_dialog_request", Stub_ReturnMinusOne, 2},
    {"xboxone_dialog_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_dialog_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_dialog_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_controller_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_controller_get", Stub_ReturnMinusOne, 1},
    {"xboxone_controller_is_signed_in", Stub_ReturnMinusOne, 1},
    {"xboxone_controller_set", Stub_ReturnMinusOne, 2},
    {"xboxone_controller_show", Stub_ReturnMinusOne, 1},
    {"xboxone_controller_request", Stub_ReturnMinusOne, 2},
    {"xboxone_controller_get_result", Stub_ReturnMinusOne, 1},
    {"xboxone_controller_clear", Stub_ReturnMinusOne, 1},
    {"xboxone_controller_reset", Stub_ReturnMinusOne, 0},
    {"xboxone_sponsored_get_count", Stub_ReturnMinusOne, 0},
    {"xboxone_sponsored_get", Stub_ReturnMinusOne, 1},
    {"xboxone_sponsored_is_signed_in", Stub_ReturnMinusOne, -1},
    {"xboxone_sponsored_set", Stub_ReturnMinusOne, -1},
    {"xboxone_sponsored_show", Stub_ReturnMinusOne, -1},
    {"xboxone_sponsored_request", Stub_ReturnMinusOne, -1},
    {"xboxone_sponsored_get_result", Stub_ReturnMinusOne, -1},
    // xboxseriesxs_: 3
    {"xboxseriesxs_get_console_type", Stub_ReturnMinusOne, 0},
    {"xboxseriesxs_get_activity_id", Stub_ReturnMinusOne, 1},
    {"xboxseriesxs_set_rich_presence", Stub_ReturnMinusOne, -1},
    // xboxlive_: 67
    {"xboxlive_user_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_user_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_user_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_user_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_user_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_user_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_user_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_user_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_user_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_stats_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_stats_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_stats_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_stats_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_stats_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_stats_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_stats_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_stats_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_stats_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_leaderboard_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_leaderboard_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_leaderboard_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_leaderboard_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_leaderboard_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_leaderboard_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_leaderboard_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_leaderboard_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_leaderboard_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_presence_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_presence_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_presence_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_presence_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_presence_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_presence_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_presence_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_presence_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_presence_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_session_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_session_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_session_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_session_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_session_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_session_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_session_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_session_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_session_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_friends_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_friends_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_friends_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_friends_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_friends_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_friends_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_friends_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_friends_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_friends_subscribe", Stub_ReturnMinusOne, 2},
    {"xboxlive_achievement_get_count", Stub_ReturnMinusOne, 0},
    {"xboxlive_achievement_get", Stub_ReturnMinusOne, 1},
    {"xboxlive_achievement_is_available", Stub_ReturnMinusOne, 1},
    {"xboxlive_achievement_set", Stub_ReturnMinusOne, 2},
    {"xboxlive_achievement_request", Stub_ReturnMinusOne, 2},
    {"xboxlive_achievement_get_result", Stub_ReturnMinusOne, 1},
    {"xboxlive_achievement_show", Stub_ReturnMinusOne, 1},
    {"xboxlive_achievement_clear", Stub_ReturnMinusOne, 1},
    {"xboxlive_achievement_subscribe", Stub_ReturnMinusOne, -1},
    {"xboxlive_party_get_count", Stub_ReturnMinusOne, -1},
    {"xboxlive_party_get", Stub_ReturnMinusOne, -1},
    {"xboxlive_party_is_available", Stub_ReturnMinusOne, -1},
    {"xboxlive_party_set", Stub_ReturnMinusOne, -1},
    // uwp_: 6
    {"uwp_check_privilege", Stub_ReturnMinusOne, 2},
    {"uwp_get_device_family", Stub_ReturnMinusOne, 0},
    {"uwp_is_in_tablet_mode", Stub_ReturnMinusOne, 0},
    {"uwp_get_user_count", Stub_ReturnMinusOne, 0},
    {"uwp_get_user_id", Stub_ReturnMinusOne, 1},
    {"uwp_suspend_state", Stub_ReturnMinusOne, 0},
    // matchmaking_: 21
    {"matchmaking_session_create", Stub_ReturnMinusOne, 2},
    {"matchmaking_session_join", Stub_ReturnMinusOne, 2},
    {"matchmaking_session_leave", Stub_ReturnMinusOne, 1},
    {"matchmaking_session_get_count", Stub_ReturnMinusOne, 0},
    {"matchmaking_session_get", Stub_ReturnMinusOne, 1},
    {"matchmaking_session_set", Stub_ReturnMinusOne, -1},
    {"matchmaking_session_cancel", Stub_ReturnMinusOne, 1},
    {"matchmaking_ticket_create", Stub_ReturnMinusOne, 2},
    {"matchmaking_ticket_join", Stub_ReturnMinusOne, 2},
    {"matchmaking_ticket_leave", Stub_ReturnMinusOne, 1},
    {"matchmaking_ticket_get_count", Stub_ReturnMinusOne, 0},
    {"matchmaking_ticket_get", Stub_ReturnMinusOne, 1},
    {"matchmaking_ticket_set", Stub_ReturnMinusOne, -1},
    {"matchmaking_ticket_cancel", Stub_ReturnMinusOne, 1},
    {"matchmaking_lobby_create", Stub_ReturnMinusOne, 2},
    {"matchmaking_lobby_join", Stub_ReturnMinusOne, 2},
    {"matchmaking_lobby_leave", Stub_ReturnMinusOne, 1},
    {"matchmaking_lobby_get_count", Stub_ReturnMinusOne, 0},
    {"matchmaking_lobby_get", Stub_ReturnMinusOne, 1},
    {"matchmaking_lobby_set", Stub_ReturnMinusOne, -1},
    {"matchmaking_lobby_cancel", Stub_ReturnMinusOne, 1},
    // switch_: 164
    {"switch_accounts_get_count", Stub_ReturnMinusOne, 0},
    {"switch_accounts_get", Stub_ReturnMinusOne, 1},
    {"switch_accounts_is_available", Stub_ReturnMinusOne, 1},
    {"switch_accounts_open", Stub_ReturnMinusOne, 2},
    {"switch_accounts_close", Stub_ReturnMinusOne, 1},
    {"switch_accounts_get_status", Stub_ReturnMinusOne, 1},
    {"switch_accounts_set", Stub_ReturnMinusOne, 2},
    {"switch_accounts_show", Stub_ReturnMinusOne, 1},
    {"switch_accounts_reset", Stub_ReturnMinusOne, 0},
    {"switch_accounts_request", Stub_ReturnMinusOne, 2},
    {"switch_controller_get_count", Stub_ReturnMinusOne, 0},
    {"switch_controller_get", Stub_ReturnMinusOne, 1},
    {"switch_controller_is_available", Stub_ReturnMinusOne, 1},
    {"switch_controller_open", Stub_ReturnMinusOne, 2},
    {"switch_controller_close", Stub_ReturnMinusOne, 1},
    {"switch_controller_get_status", Stub_ReturnMinusOne, 1},
    {"switch_controller_set", Stub_ReturnMinusOne, 2},
    {"switch_controller_show", Stub_ReturnMinusOne, 1},
    {"switch_controller_reset", Stub_ReturnMinusOne, 0},
    {"switch_controller_request", Stub_ReturnMinusOne, 2},
    {"switch_save_data_get_count", Stub_ReturnMinusOne, 0},
    {"switch_save_data_get", Stub_ReturnMinusOne, 1},
    {"switch_save_data_is_available", Stub_ReturnMinusOne, 1},
    {"switch_save_data_open", Stub_ReturnMinusOne, 2},
    {"switch_save_data_close", Stub_ReturnMinusOne, 1},
    {"switch_save_data_get_status", Stub_ReturnMinusOne, 1},
    {"switch_save_data_set", Stub_ReturnMinusOne, 2},
    {"switch_save_data_show", Stub_ReturnMinusOne, 1},
    {"switch_save_data_reset", Stub_ReturnMinusOne, 0},
    {"switch_save_data_request", Stub_ReturnMinusOne, 2},
    {"switch_error_get_count", Stub_ReturnMinusOne, 0},
    {"switch_error_get", Stub_ReturnMinusOne, 1},
    {"switch_error_is_available", Stub_ReturnMinusOne, 1},
    {"switch_error_open", Stub_ReturnMinusOne, 2},
    {"switch_error_close", Stub_ReturnMinusOne, 1},
    {"switch_error_get_status", Stub_ReturnMinusOne, 1},
    {"switch_error_set", Stub_ReturnMinusOne, 2},
    {"switch_error_show", Stub_ReturnMinusOne, 1},
    {"switch_error_reset", Stub_ReturnMinusOne, 0},
    {"switch_error_request", Stub_ReturnMinusOne, 2},
    {"switch_leaderboard_get_count", Stub_ReturnMinusOne, 0},
    {"switch_leaderboard_get", Stub_ReturnMinusOne, 1},
    {"switch_leaderboard_is_available", Stub_ReturnMinusOne, 1},
    {"switch_leaderboard_open", Stub_ReturnMinusOne, 2},
    {"switch_leaderboard_close", Stub_ReturnMinusOne, 1},
    {"switch_leaderboard_get_status", Stub_ReturnMinusOne, 1},
    {"switch_leaderboard_set", Stub_ReturnMinusOne, 2},
    {"switch_leaderboard_show", Stub_ReturnMinusOne, 1},
    {"switch_leaderboard_reset", Stub_ReturnMinusOne, 0},
    {"switch_leaderboard_request", Stub_ReturnMinusOne, 2},
    {"switch_achievement_get_count", Stub_ReturnMinusOne, 0},
    {"switch_achievement_get", Stub_ReturnMinusOne, 1},
    {"switch_achievement_is_available", Stub_ReturnMinusOne, 1},
    {"switch_achievement_open", Stub_ReturnMinusOne, 2},
    {"switch_achievement_close", Stub_ReturnMinusOne, 1},
    {"switch_achievement_get_status", Stub_ReturnMinusOne, 1},
    {"switch_achievement_set", Stub_ReturnMinusOne, 2},
    {"switch_achievement_show", Stub_ReturnMinusOne, 1},
    {"switch_achievement_reset", Stub_ReturnMinusOne, 0},
    {"switch_achievement_request", Stub_ReturnMinusOne, 2},
    {"switch_presence_get_count", Stub_ReturnMinusOne, 0},
    {"switch_presence_get", Stub_ReturnMinusOne, 1},
    {"switch_presence_is_available", Stub_ReturnMinusOne, 1},
    {"switch_presence_open", Stub_ReturnMinusOne, 2},
    {"switch_presence_close", Stub_ReturnMinusOne, 1},
    {"switch_presence_get_status", Stub_ReturnMinusOne, 1},
    {"switch_presence_set", Stub_ReturnMinusOne, 2},
    {"switch_presence_show", Stub_ReturnMinusOne, 1},
    {"switch_presence_reset", Stub_ReturnMinusOne, 0},
    {"switch_presence_request", Stub_ReturnMinusOne, 2},
    {"switch_screenshot_get_count", Stub_ReturnMinusOne, 0},
    {"switch_screenshot_get", Stub_ReturnMinusOne, 1},
    {"switch_screenshot_is_available", Stub_ReturnMinusOne, 1},
    {"switch_screenshot_open", Stub_ReturnMinusOne, 2},
    {"switch_screenshot_close", Stub_ReturnMinusOne, 1},
    {"switch_screenshot_get_status", Stub_ReturnMinusOne, 1},
    {"switch_screenshot_set", Stub_ReturnMinusOne, 2},
    {"switch_screenshot_show", Stub_ReturnMinusOne, 1},
    {"switch_screenshot_reset", Stub_ReturnMinusOne, 0},
    {"switch_screenshot_request", Stub_ReturnMinusOne, 2},
    {"switch_language_get_count", Stub_ReturnMinusOne, 0},
    {"switch_language_get", Stub_ReturnMinusOne, 1},
    {"switch_language_is_available", Stub_ReturnMinusOne, 1},
    {"switch_language_open", Stub_ReturnMinusOne, 2},
    {"switch_language_close", Stub_ReturnMinusOne, 1},
    {"switch_language_get_status", Stub_ReturnMinusOne, 1},
    {"switch_language_set", Stub_ReturnMinusOne, 2},
    {"switch_language_show", Stub_ReturnMinusOne, 1},
    {"switch_language_reset", Stub_ReturnMinusOne, 0},
    {"switch_language_request", Stub_ReturnMinusOne, 2},
    {"switch_performance_get_count", Stub_ReturnMinusOne, 0},
    {"switch_performance_get", Stub_ReturnMinusOne, 1},
    {"switch_performance_is_available", Stub_ReturnMinusOne, 1},
    {"switch_performance_open", Stub_ReturnMinusOne, 2},
    {"switch_performance_close", Stub_ReturnMinusOne, 1},
    {"switch_performance_get_status", Stub_ReturnMinusOne, 1},
    {"switch_performance_set", Stub_ReturnMinusOne, 2},
    {"switch_performance_show", Stub_ReturnMinusOne, 1},
    {"switch_performance_reset", Stub_ReturnMinusOne, 0},
    {"switch_performance_request", Stub_ReturnMinusOne, 2},
    {"switch_notification_get_count", Stub_ReturnMinusOne, 0},
    {"switch_notification_get", Stub_ReturnMinusOne, 1},
    {"switch_notification_is_available", Stub_ReturnMinusOne, 1},
    {"switch_notification_open", Stub_ReturnMinusOne, 2},
    {"switch_notification_close", Stub_ReturnMinusOne, 1},
    {"switch_notification_get_status", Stub_ReturnMinusOne, 1},
    {"switch_notification_set", Stub_ReturnMinusOne, 2},
    {"switch_notification_show", Stub_ReturnMinusOne, 1},
    {"switch_notification_reset", Stub_ReturnMinusOne, 0},
    {"switch_notification_request", Stub_ReturnMinusOne, 2},
    {"switch_network_get_count", Stub_ReturnMinusOne, 0},
    {"switch_network_get", Stub_ReturnMinusOne, 1},
    {"switch_network_is_available", Stub_ReturnMinusOne, 1},
    {"switch_network_open", Stub_ReturnMinusOne, 2},
    {"switch_network_close", Stub_ReturnMinusOne, 1},
    {"switch_network_get_status", Stub_ReturnMinusOne, 1},
    {"switch_network_set", Stub_ReturnMinusOne, 2},
    {"switch_network_show", Stub_ReturnMinusOne, 1},
    {"switch_network_reset", Stub_ReturnMinusOne, 0},
    {"switch_network_request", Stub_ReturnMinusOne, 2},
    {"switch_eshop_get_count", Stub_ReturnMinusOne, 0},
    {"switch_eshop_get", Stub_ReturnMinusOne, 1},
    {"switch_eshop_is_available", Stub_ReturnMinusOne, 1},
    {"switch_eshop_open", Stub_ReturnMinusOne, 2},
    {"switch_eshop_close", Stub_ReturnMinusOne, 1},
    {"switch_eshop_get_status", Stub_ReturnMinusOne, 1},
    {"switch_eshop_set", Stub_ReturnMinusOne, 2},
    {"switch_eshop_show", Stub_ReturnMinusOne, 1},
    {"switch_eshop_reset", Stub_ReturnMinusOne, 0},
    {"switch_eshop_request", Stub_ReturnMinusOne, 2},
    {"switch_parental_get_count", Stub_ReturnMinusOne, 0},
    {"switch_parental_get", Stub_ReturnMinusOne, 1},
    {"switch_parental_is_available", Stub_ReturnMinusOne, 1},
    {"switch_parental_open", Stub_ReturnMinusOne, 2},
    {"switch_parental_close", Stub_ReturnMinusOne, 1},
    {"switch_parental_get_status", Stub_ReturnMinusOne, 1},
    {"switch_parental_set", Stub_ReturnMinusOne, 2},
    {"switch_parental_show", Stub_ReturnMinusOne, 1},
    {"switch_parental_reset", Stub_ReturnMinusOne, 0},
    {"switch_parental_request", Stub_ReturnMinusOne, 2},
    {"switch_album_get_count", Stub_ReturnMinusOne, 0},
    {"switch_album_get", Stub_ReturnMinusOne, 1},
    {"switch_album_is_available", Stub_ReturnMinusOne, 1},
    {"switch_album_open", Stub_ReturnMinusOne, 2},
    {"switch_album_close", Stub_ReturnMinusOne, 1},
    {"switch_album_get_status", Stub_ReturnMinusOne, 1},
    {"switch_album_set", Stub_ReturnMinusOne, 2},
    {"switch_album_show", Stub_ReturnMinusOne, 1},
    {"switch_album_reset", Stub_ReturnMinusOne, 0},
    {"switch_album_request", Stub_ReturnMinusOne, 2},
    {"switch_irsensor_get_count", Stub_ReturnMinusOne, 0},
    {"switch_irsensor_get", Stub_ReturnMinusOne, 1},
    {"switch_irsensor_is_available", Stub_ReturnMinusOne, 1},
    {"switch_irsensor_open", Stub_ReturnMinusOne, 2},
    {"switch_irsensor_close", Stub_ReturnMinusOne, 1},
    {"switch_irsensor_get_status", Stub_ReturnMinusOne, 1},
    {"switch_irsensor_set", Stub_ReturnMinusOne, 2},
    {"switch_irsensor_show", Stub_ReturnMinusOne, 1},
    {"switch_irsensor_reset", Stub_ReturnMinusOne, 0},
    {"switch_irsensor_request", Stub_ReturnMinusOne, 2},
    {"switch_vibration_get_count", Stub_ReturnMinusOne, -1},
    {"switch_vibration_get", Stub_ReturnMinusOne, -1},
    {"switch_vibration_is_available", Stub_ReturnMinusOne, -1},
    {"switch_vibration_open", Stub_ReturnMinusOne, -1},
};
static_assert(std::size(kConsoleNames) == 400);

constexpr BuiltinFunctionEntry kWindowsStore[] = {
    {"win8_livetile_tile_notification", Stub_Windows8, 4},
    {"win8_livetile_tile_clear", Stub_Windows8, 0},
    {"win8_livetile_badge_notification", Stub_Windows8, 1},
    {"win8_livetile_badge_clear", Stub_Windows8, 0},
    {"win8_livetile_queue_enable", Stub_Windows8, 1},
    {"win8_appbar_enable", Stub_Windows8, 1},
    {"win8_appbar_add_element", Stub_Windows8, 6},
    {"win8_appbar_remove_element", Stub_Windows8, 1},
    {"win8_share_image", Stub_Windows8, 3},
    {"win8_share_screenshot", Stub_Windows8, 2},
    {"win8_share_file", Stub_Windows8, 3},
    {"win8_share_url", Stub_Windows8, 3},
    {"win8_share_text", Stub_Windows8, 3},
    {"win8_settingscharm_add_entry", Stub_Windows8, 2},
    {"win8_settingscharm_add_html_entry", Stub_Windows8, 3},
    {"win8_settingscharm_add_xaml_entry", Stub_Windows8, 4},
    {"win8_settingscharm_set_xaml_property", Stub_Windows8, 4},
    {"win8_settingscharm_get_xaml_property", Stub_Windows8, 3},
    {"win8_settingscharm_remove_entry", Stub_Windows8, 1},
    {"win8_search_enable", Stub_Windows8, 1},
    {"win8_search_disable", Stub_Windows8, 0},
    {"win8_search_add_suggestions", Stub_Windows8, 1},
    {"win8_device_touchscreen_available", Stub_Windows8, 0},
    {"win8_secondarytile_pin", Stub_Windows8, 8},
    {"win8_secondarytile_delete", Stub_Windows8, 1},
    {"win8_secondarytile_badge_notification", Stub_Windows8, 2},
    {"win8_livetile_notification_begin", Stub_Windows8, 1},
    {"win8_livetile_notification_secondary_begin", Stub_Windows8, 2},
    {"win8_livetile_notification_expiry", Stub_Windows8, 1},
    {"win8_livetile_notification_tag", Stub_Windows8, 1},
    {"win8_livetile_notification_text_add", Stub_Windows8, 1},
    {"win8_livetile_notification_image_add", Stub_Windows8, 1},
    {"win8_livetile_notification_end", Stub_Windows8, 0},
    {"uwp_livetile_tile_clear", Stub_WindowsUWP, 0},
    {"uwp_livetile_badge_notification", Stub_WindowsUWP, 1},
    {"uwp_livetile_badge_clear", Stub_WindowsUWP, 0},
    {"uwp_livetile_queue_enable", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_pin", Stub_WindowsUWP, 8},
    {"uwp_secondarytile_delete", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_badge_notification", Stub_WindowsUWP, 2},
    {"uwp_secondarytile_tile_clear", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_badge_clear", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_begin", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_secondary_begin", Stub_WindowsUWP, 2},
    {"uwp_livetile_notification_expiry", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_tag", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_text_add", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_image_add", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_end", Stub_WindowsUWP, 0},
    {"uwp_livetile_notification_template_add", Stub_WindowsUWP, 1},
    {"uwp_appbar_enable", Stub_WindowsUWP, 1},
    {"uwp_appbar_add_element", Stub_WindowsUWP, 7},
    {"uwp_appbar_remove_element", Stub_WindowsUWP, 1},
    {"uwp_device_touchscreen_available", Stub_WindowsUWP, 0},
};
static_assert(std::size(kWindowsStore) == kWindowsStoreStubs);
static_assert(std::size(kReturnZero) + std::size(kConsoleNames) == kSystemFamilyStubs);

}  // namespace

void Stub_ReturnMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, -1); }
void Stub_ReturnZero(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, 0); }
void Stub_ReturnEmptyString(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetStringCopy(&result, "");
}
void Stub_Windows8(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, 0);
    SystemConsole.Output("Windows8 functionality not supported\n");
}
void Stub_WindowsUWP(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, 0);
    SystemConsole.Output("Windows UWP functionality not supported\n");
}

std::span<const char* const> ZuzoFunctions_Order() { return kZuzoOrder; }

void ZuzoFunctions_Register() {
    static const std::span<const BuiltinFunctionEntry> families[] = {
        AppFunctions_Builtins(), DeviceMouseFunctions_Builtins(), SystemFunctions_Builtins(),
        DebugInputFunctions_Builtins(), kVideoBuiltins,
    };
    Function_AddInOrder(kZuzoOrder, families, 1);
    for (const BuiltinFunctionEntry& b : kReturnZero) Function_Add(b.name, b.function, b.argCount, 1);
    for (const BuiltinFunctionEntry& b : kConsoleNames) Function_Add(b.name, b.function, b.argCount, 1);
}

void Win8Functions_Register() {
    for (const BuiltinFunctionEntry& b : kWindowsStore) Function_Add(b.name, b.function, b.argCount, 1);
}

void VideoFunctions_Reset() {
    FreeFrameState();
    Video_Release();
}
