// The song room (rListen): a music player of four songs, a play button that
// starts the first or moves on to the next, and a stop button. Every song
// started makes its title the answer box's answer, so naming the song that
// plays clears the level. Beside them the two other sound objects: a random
// background music player and a sound with an intro and a repeating loop
// section, which audio_play_loop_sound makes.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kSongs[] = {21, 8, 7, 12};  // in play order
constexpr int32_t kDjTracks[] = {27, 28, 29};
constexpr double kFadeMs = 10;

// The buttons' frames: 0 at rest, 1 held down.
void Press(kvl::Frame& f) { f.Line(1), f.Self(v_image_index) = 1; }

}  // namespace

// The room starts silent.
KVL_EVENT(kvl_RoomCC_rListen_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: rListen plays its songs"_k);
    f.Line(2), f.Call(b_audio_stop_all);
}

// ---- objMp3

// image_speed = 0; mus = 0; mus_tot = 4;
// musics[1] = sound 21; musics[2] = sound 8; musics[3] = sound 7; musics[4] = sound 12;
// answers[1] = "Glass Rain"; ... answers[4] = "Night Ferry";
KVL_EVENT(kvl_Object_objMp3_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_speed) = 0;
    f.Line(2), f.Self(v_mus) = 0;
    f.Line(3), f.Self(v_mus_tot) = 4;
    kvl::Value s1 = AssetRef(REFTYPE_SOUND, kSongs[0]), s2 = AssetRef(REFTYPE_SOUND, kSongs[1]);
    kvl::Value s3 = AssetRef(REFTYPE_SOUND, kSongs[2]), s4 = AssetRef(REFTYPE_SOUND, kSongs[3]);
    f.Line(4), f.Self(v_musics) = f.Array(0, s1, s2, s3, s4);
    f.Line(5), f.Self(v_answers) = f.Array(0, "Glass Rain"_k, "Slow Lantern"_k, "Copper Tide"_k, "Night Ferry"_k);
}

// The next song, looped; its title becomes the answer.
KVL_EVENT(kvl_Object_objMp3_Other_10) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_mus) == 0) {
        f.Self(v_mus) += 1;
        f.Line(2), f.Self(v_image_speed) = 1;
    } else if (f.Line(3), f.Self(v_mus) != f.Self(v_mus_tot)) {
        f.Self(v_mus) += 1;
    } else {
        f.Line(4), f.Self(v_mus) = 1;
    }
    f.Line(5), f.Call(kvl_Script_soft_music_change, f.SelfAt(v_musics, f.Self(v_mus)), true);
    f.Line(6), f.Of(objInput, v_answer) = f.SelfAt(v_answers, f.Self(v_mus));
}

// Stop: silence; the answer stays the last song's.
KVL_EVENT(kvl_Object_objMp3_Other_11) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_mus) = 0;
    f.Line(2), f.Self(v_image_speed) = 0;
    f.Line(3), f.Call(b_audio_stop_all);
}

KVL_EVENT(kvl_Object_objMp3_CleanUp_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_audio_stop_all);
}

// ---- the buttons

KVL_EVENT(kvl_Object_objPlayButton_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_speed) = 0;
    f.Line(2), f.Self(v_depth) -= 1;
}

KVL_EVENT(kvl_Object_objPlayButton_Mouse_4) {
    kvl::Frame f(self, other);
    Press(f);
}

KVL_EVENT(kvl_Object_objPlayButton_Mouse_7) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_index) = 0;
    for ([[maybe_unused]] auto mp3 : f.With(objMp3)) f.Line(2), f.Call(b_event_user, 0);
}

// The stop button comes one depth unit to the front once, as the play
// button does (lowering it every frame would run the depth away).
KVL_EVENT(kvl_Object_objStopButton_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_speed) = 0;
    f.Line(2), f.Self(v_depth) -= 1;
}

KVL_EVENT(kvl_Object_objStopButton_Mouse_4) {
    kvl::Frame f(self, other);
    Press(f);
}

KVL_EVENT(kvl_Object_objStopButton_Mouse_7) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_image_index) = 0;
    for ([[maybe_unused]] auto mp3 : f.With(objMp3)) f.Line(2), f.Call(b_event_user, 1);
}

KVL_EVENT(kvl_Object_objStopButton_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_self);
}

// ---- objDJ: a random track now and then

// The one room the DJ may live in; unset, it lives in any room.
// r007 = undefined;
KVL_EVENT(kvl_Object_objDJ_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_r007) = kvl::Undefined();
}

// sound_count = 3; sound_id = [sound 27, sound 28, sound 29]; alarm[0] = 5 * room_speed;
KVL_EVENT(kvl_Object_objDJ_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_sound_count) = 3;
    kvl::Value t0 = AssetRef(REFTYPE_SOUND, kDjTracks[0]), t1 = AssetRef(REFTYPE_SOUND, kDjTracks[1]);
    kvl::Value t2 = AssetRef(REFTYPE_SOUND, kDjTracks[2]);
    f.Line(2), f.Self(v_sound_id) = f.Array(t0, t1, t2);
    f.Line(3), f.Call(b_alarm_set, 0, 5 * f.Self(v_room_speed));
}

// audio_stop_all(); audio_play_sound(sound_id[irandom_range(0, sound_count - 1)], 1, false);
// alarm[0] = irandom_range(180, 210) * room_speed;
KVL_EVENT(kvl_Object_objDJ_Alarm_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_audio_stop_all);
    kvl::Value i = (f.Line(2), f.Call(b_irandom_range, 0, f.Self(v_sound_count) - 1));
    kvl::Value track = f.SelfAt(v_sound_id, i);
    f.Call(b_audio_play_sound, track, 1, false);
    kvl::Value wait = (f.Line(3), f.Call(b_irandom_range, 180, 210));
    f.Call(b_alarm_set, 0, wait * f.Self(v_room_speed));
}

// if (r007 != undefined && room != r007) instance_destroy();
KVL_EVENT(kvl_Object_objDJ_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value only = (f.Line(1), f.Self(v_r007));
    if (only.IsUndefined()) return;
    if (f.Self(v_room) != only) f.Line(2), f.Call(b_instance_destroy);
}

// ---- objLoopSound: an intro and a loop section

// snd_loop = undefined; snd = undefined; total_len = 0; loop_len = 0; pri = 0;
// The voice the last jump faded out, stopped once silent.
KVL_EVENT(kvl_Object_objLoopSound_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_snd_loop) = kvl::Undefined();
    f.Line(2), f.Self(v_snd) = kvl::Undefined();
    f.Line(3), f.Self(v_total_len) = 0;
    f.Line(4), f.Self(v_loop_len) = 0;
    f.Line(5), f.Self(v_pri) = 0;
    f.Line(6), f.Self(v_snd_old) = kvl::Undefined();
}

// The first step starts the sound (in debug mode ten seconds before the loop
// point); from then on, each time playback passes total_len, a new voice
// starts loop_len seconds back and the two cross-fade over 10 ms. The old
// voice is stopped once its fade has ended, so a long run keeps at most two.
// Without a sound to play it does nothing.
KVL_EVENT(kvl_Object_objLoopSound_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value playing = (f.Line(1), f.Self(v_snd));
    if (playing.IsUndefined()) {
        kvl::Value sound = f.Self(v_snd_loop);
        if (sound.IsUndefined()) return;
        f.Line(2), f.Self(v_snd) = f.Call(b_audio_play_sound, f.Self(v_snd_loop), f.Self(v_pri), false);
        if (f.Line(3), f.Self(v_debug_mode))
            f.Call(b_audio_sound_set_track_position, f.Self(v_snd), f.Self(v_total_len) - 10);
        return;
    }
    kvl::Value old = (f.Line(4), f.Self(v_snd_old));
    if (!old.IsUndefined() && f.Call(b_audio_sound_get_gain, old) <= 0) {
        f.Call(b_audio_stop_sound, old);
        f.Self(v_snd_old) = kvl::Undefined();
    }
    kvl::Value pos = (f.Line(5), f.Call(b_audio_sound_get_track_position, f.Self(v_snd)));
    if (pos > f.Self(v_total_len)) {
        f.Line(6), old = f.Self(v_snd);
        // a fade not over yet when the next jump comes ends at once
        kvl::Value fading = f.Self(v_snd_old);
        if (!fading.IsUndefined()) f.Call(b_audio_stop_sound, fading);
        f.Line(7), f.Self(v_snd) = f.Call(b_audio_play_sound, f.Self(v_snd_loop), f.Self(v_pri), false);
        f.Call(b_audio_sound_set_track_position, f.Self(v_snd), pos - f.Self(v_loop_len));
        f.Line(8), f.Call(b_audio_sound_gain, f.Self(v_snd), 0, 0);
        f.Call(b_audio_sound_gain, f.Self(v_snd), 1, kFadeMs);
        f.Call(b_audio_sound_gain, old, 0, kFadeMs);
        f.Self(v_snd_old) = old;
    }
}
