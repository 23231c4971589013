// The one registration of every audio builtin, in a fixed order that fixes
// their ids: listeners, emitters, the play family, voices and sounds, the
// engine switches and the retired music calls, groups, buffer sounds and
// queues, recorders, masks, sync groups, streams, buses and effects, and last
// the debug switch, throw-on-error and the decibel conversions.
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {

constexpr const char* kOrder[] = {
    // listeners
    "audio_listener_position", "audio_listener_velocity", "audio_listener_orientation", "audio_listener_set_position",
    "audio_listener_set_velocity", "audio_listener_set_orientation", "audio_listener_get_data", "audio_master_gain",
    "audio_set_master_gain", "audio_get_master_gain", "audio_get_listener_count", "audio_get_listener_info",
    "audio_falloff_set_model",
    // emitters
    "audio_emitter_create", "audio_emitter_free", "audio_emitter_exists", "audio_emitter_position", "audio_emitter_get_x",
    "audio_emitter_get_y", "audio_emitter_get_z", "audio_emitter_velocity", "audio_emitter_get_vx", "audio_emitter_get_vy",
    "audio_emitter_get_vz", "audio_emitter_falloff", "audio_emitter_gain", "audio_emitter_get_gain", "audio_emitter_pitch",
    "audio_emitter_get_pitch", "audio_emitter_set_listener_mask", "audio_emitter_get_listener_mask", "audio_emitter_bus",
    "audio_emitter_get_bus",
    // the play family
    "audio_play_sound", "audio_play_sound_at", "audio_play_sound_on", "audio_play_sound_ext",
    // voices and sounds
    "audio_stop_sound", "audio_pause_sound", "audio_resume_sound", "audio_pause_all", "audio_resume_all", "audio_stop_all",
    "audio_is_playing", "audio_is_paused", "audio_exists", "audio_sound_is_playable", "audio_get_type", "audio_get_name",
    "audio_sound_length", "audio_sound_get_asset", "audio_sound_get_audio_group", "audio_sound_gain",
    "audio_sound_get_gain", "audio_sound_pitch", "audio_sound_get_pitch", "audio_sound_set_track_position",
    "audio_sound_get_track_position", "audio_sound_loop", "audio_sound_get_loop", "audio_sound_loop_start",
    "audio_sound_get_loop_start", "audio_sound_loop_end", "audio_sound_get_loop_end",
    // the engine and the retired music calls
    "audio_channel_num", "audio_system", "audio_system_is_available", "audio_system_is_initialised", "audio_play_music",
    "audio_stop_music", "audio_pause_music", "audio_resume_music", "audio_music_gain", "audio_music_is_playing",
    // groups
    "audio_group_load", "audio_group_unload", "audio_group_is_loaded", "audio_group_load_progress", "audio_group_name",
    "audio_group_stop_all", "audio_group_set_gain", "audio_group_get_gain", "audio_group_get_assets",
    // buffer sounds and queues, and recorders
    "audio_create_buffer_sound", "audio_free_buffer_sound", "audio_create_play_queue", "audio_free_play_queue",
    "audio_queue_sound", "audio_get_recorder_count", "audio_get_recorder_info", "audio_start_recording",
    "audio_stop_recording",
    // masks
    "audio_set_listener_mask", "audio_get_listener_mask", "audio_sound_set_listener_mask", "audio_sound_get_listener_mask",
    // sync groups
    "audio_create_sync_group", "audio_destroy_sync_group", "audio_play_in_sync_group", "audio_start_sync_group",
    "audio_pause_sync_group", "audio_resume_sync_group", "audio_stop_sync_group", "audio_sync_group_get_track_pos",
    "audio_sync_group_is_playing", "audio_sync_group_is_paused", "audio_sync_group_debug",
    // streams
    "audio_create_stream", "audio_destroy_stream",
    // buses and effects
    "audio_bus_create", "audio_effect_create", "audio_bus_get_emitters", "audio_bus_clear_emitters",
    // last
    "audio_debug", "audio_throw_on_error", "lin_to_db", "db_to_lin",
};
static_assert(std::size(kOrder) == 117);

}  // namespace

std::span<const char* const> AudioFunctions_Order() { return kOrder; }

void AudioFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    const std::span<const BuiltinFunctionEntry> families[] = {AudioPlaceFunctions_Builtins(),
                                                              AudioSoundFunctions_Builtins()};
    Function_AddInOrder(kOrder, families);
}
