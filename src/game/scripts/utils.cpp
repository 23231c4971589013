// scrUtils: the game's small helpers (random texts, sprites and names, the
// cosine ease, a music change that leaves a playing track alone, the
// whole-file write of the save file, window, surface and string helpers),
// and strTrim_nodots, an asset of its own. Randomness is the engine's one
// generator: the number and order of draws below are the sequence a fixed
// seed repeats.
#include "game/scripts/scripts.h"
#include "game/window_frame.h"

using namespace scripts;

// function audio_play_loop_sound(snd, total_len, loop_len) {
//     var inst = instance_create(0, 0, objLoopSound);
//     inst.snd_loop = snd;
//     inst.total_len = total_len;
//     inst.loop_len = loop_len;
// }
KVL_SCRIPT(kvl_Script_audio_play_loop_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value inst = (f.Line(2), f.Call(kvl_Script_instance_create, 0, 0, objLoopSound));
    f.Line(3), f.Of(inst, v_snd_loop) = args[0];
    f.Line(4), f.Of(inst, v_total_len) = args[1];
    f.Line(5), f.Of(inst, v_loop_len) = args[2];
    return f.Return();
}

// function instance_deactivate_all_safe(notme) {
//     instance_deactivate_all(notme);
//     instance_activate_object(objGameManager);
//     instance_activate_object(objConsole);
// }
KVL_SCRIPT(kvl_Script_instance_deactivate_all_safe) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Call(b_instance_deactivate_all, args[0]);
    f.Line(3), f.Call(b_instance_activate_object, objGameManager);
    f.Line(4), f.Call(b_instance_activate_object, objConsole);
    return f.Return();
}

// function random_string(n) {
//     var str = "";
//     var alphabet = "1234567890qwertyuiop]asdfghjkll;zxcvbnm,./+*-~!@#$%^&*";
//     var len = string_length(alphabet);
//     for (var i = 0; i < n; i++) str += string_char_at(alphabet, irandom_range(1, len));
//     return str;
// }
KVL_SCRIPT(kvl_Script_random_string) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value str = (f.Line(2), ""_k);
    kvl::Value alphabet = (f.Line(3), "1234567890qwertyuiop]asdfghjkll;zxcvbnm,./+*-~!@#$%^&*"_k);
    kvl::Value len = (f.Line(4), f.Call(b_string_length, alphabet));
    // Undefined, a value that is no number (the engine's comparison raises for
    // a text) and a number at or below 0 give no character; 2.5 gives three.
    kvl::Value n = IsNumber(args[0]) ? kvl::Value(args[0]) : kvl::Value(0);
    for (kvl::Value i = (f.Line(5), 0); i < n; i += 1) {
        kvl::Value at = f.Call(b_irandom_range, 1, len);
        kvl::Value c = f.Call(b_string_char_at, alphabet, at);
        str += c;
    }
    return f.Line(6), f.Return(str);
}

// function random_sprite() {
//     var list = [sprite 12, ..., sprite 67];
//     return list[irandom(array_length(list) - 1)];
// }
KVL_SCRIPT(kvl_Script_random_sprite) {
    kvl::Frame f(self, other, result);
    static constexpr int32_t kSprites[] = {12, 13, 14, 15, 16, 17, 25, 37, 40, 41, 49, 51, 52, 53, 54, 26, 44, 69, 67};
    kvl::Value list = (f.Line(2), f.Array());
    for (int32_t sprite : kSprites) f.Call(b_array_push, list, AssetRef(REFTYPE_SPRITE, sprite));
    kvl::Value last = (f.Line(3), kvl::Length(list) - 1);
    kvl::Value pick = f.Call(b_irandom, last);
    return f.Return(kvl::At(list, pick));
}

// function gen_name() {
//     var first = get_csv_grid("first_name");
//     var h1 = ds_grid_height(first);
//     var last = get_csv_grid("last_name");
//     var h2 = ds_grid_height(last);
//     var r1 = irandom_range(0, h1 - 1);
//     var r2 = irandom_range(0, h2 - 1);
//     return first[# 0, r1] + " " + last[# 0, r2];
// }
KVL_SCRIPT(kvl_Script_gen_name) {
    kvl::Frame f(self, other, result);
    kvl::Value first = (f.Line(2), f.Call(kvl_Script_get_csv_grid, "first_name"_k));
    kvl::Value h1 = (f.Line(3), f.Call(b_ds_grid_height, first));
    kvl::Value last = (f.Line(4), f.Call(kvl_Script_get_csv_grid, "last_name"_k));
    kvl::Value h2 = (f.Line(5), f.Call(b_ds_grid_height, last));
    kvl::Value r1 = (f.Line(6), f.Call(b_irandom_range, 0, h1 - 1));
    kvl::Value r2 = (f.Line(7), f.Call(b_irandom_range, 0, h2 - 1));
    kvl::Value a = (f.Line(8), kvl::Grid(first, 0, r1));
    kvl::Value b = kvl::Grid(last, 0, r2);
    return f.Return(a + " "_k + b);
}

// function window_set_bcaption(caption) {
//     window_set_caption(is_string(caption) ? caption : "");
//     window_frame_set_caption(caption);
// }
KVL_SCRIPT(kvl_Script_window_set_bcaption) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value caption = ""_k;
    if (f.Line(2), f.Call(b_is_string, args[0])) caption = args[0];
    f.Call(b_window_set_caption, caption);
    f.Line(3), WindowFrame_SetCaption(f, args[0]);
    return f.Return();
}

// function surface_clear(surface, colour, alpha) {
//     surface_set_target(surface);
//     draw_clear_alpha(colour, alpha);
//     surface_reset_target();
// }
KVL_SCRIPT(kvl_Script_surface_clear) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Line(2), f.Call(b_surface_set_target, args[0]);
    f.Line(3), f.Call(b_draw_clear_alpha, args[1], args[2]);
    f.Line(4), f.Call(b_surface_reset_target);
    return f.Return();
}

// function lerp_sin(a, b, t) {
//     var f = 0.5 - 0.5 * cos(pi * t);
//     return lerp(a, b, f);
// }
KVL_SCRIPT(kvl_Script_lerp_sin) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    constexpr double pi = 3.141592653589793;
    kvl::Value c = (f.Line(2), f.Call(b_cos, pi * args[2]));
    kvl::Value k = 0.5 - 0.5 * c;
    return f.Line(3), f.Return(f.Call(b_lerp, args[0], args[1], k));
}

// function chance_chan(p) {
//     return random_range(0, 1) < p;
// }
KVL_SCRIPT(kvl_Script_chance_chan) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value r = (f.Line(2), f.Call(b_random_range, 0, 1));
    // A p that cannot be compared with a number (undefined, a text, for
    // which the engine's comparison raises) gives false, after the draw.
    if (!IsNumber(args[0])) return f.Return(false);
    return f.Return(r < args[0]);
}

// function string_split(str, delim) {
//     var list = ds_list_create();
//     ds_list_add(list, str);
//     var rest = str, i = 0;
//     while (string_pos(delim, rest) != 0) {
//         var pos = string_pos(delim, rest), len = string_length(rest);
//         var head = string_copy(rest, 1, pos - 1), tail = string_copy(rest, pos + 1, len - pos + 1);
//         ds_list_set(list, i, head);
//         ds_list_set(list, i + 1, tail);
//         i++;
//         rest = tail;
//     }
//     return list;
// }
KVL_SCRIPT(kvl_Script_string_split) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value list = (f.Line(2), f.Call(b_ds_list_create));
    f.Line(3), f.Call(b_ds_list_add, list, args[0]);
    kvl::Value rest = (f.Line(4), args[0]);
    kvl::Value i = 0;
    // string_pos finds the empty text at 1 in any text, so an empty delimiter
    // would split for ever, the list growing: it splits nothing.
    kvl::Value width = f.Call(b_string_length, args[1]);
    if (width == 0) return f.Return(list);
    for (;;) {
        kvl::Value found = (f.Line(5), f.Call(b_string_pos, args[1], rest));
        if (found == 0) break;
        kvl::Value pos = (f.Line(6), f.Call(b_string_pos, args[1], rest));
        kvl::Value len = f.Call(b_string_length, rest);
        kvl::Value head = (f.Line(7), f.Call(b_string_copy, rest, 1, pos - 1));
        kvl::Value tail = f.Call(b_string_copy, rest, pos + 1, len - pos + 1);
        f.Line(8), f.Call(b_ds_list_set, list, i, head);
        f.Line(9), f.Call(b_ds_list_set, list, i + 1, tail);
        f.Line(10), i += 1;
        f.Line(11), rest = tail;
    }
    return f.Line(13), f.Return(list);
}

// function soft_music_change(snd, loop) {
//     if (audio_exists(snd) && !audio_is_playing(snd)) {
//         audio_stop_all();
//         audio_play_sound(snd, 0, loop);
//     }
// }
KVL_SCRIPT(kvl_Script_soft_music_change) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value exists = (f.Line(2), f.Call(b_audio_exists, args[0]));
    if (!exists) return f.Return();
    kvl::Value playing = f.Call(b_audio_is_playing, args[0]);
    if (playing) return f.Return();
    f.Line(3), f.Call(b_audio_stop_all);
    f.Line(4), f.Call(b_audio_play_sound, args[0], 0, args[1]);
    return f.Return();
}

// function fast_file_save(filename, text) {
//     var n = string_byte_length(text);
//     var buffer = buffer_create(n, buffer_grow, 1);
//     buffer_seek(buffer, buffer_seek_start, 0);
//     buffer_write(buffer, buffer_text, text);
//     buffer_save(buffer, filename);
//     buffer_delete(buffer);
// }
// buffer_save writes a temporary file beside the old one and renames it over
// it, so a write that fails half-way leaves the old file whole; a write that
// fails says so in one line of the log, and the game goes on.
KVL_SCRIPT(kvl_Script_fast_file_save) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr double buffer_grow = 1, buffer_seek_start = 0, buffer_text = 13;
    kvl::Value n = (f.Line(2), f.Call(b_string_byte_length, args[1]));
    kvl::Value buffer = (f.Line(3), f.Call(b_buffer_create, n, buffer_grow, 1));
    f.Line(4), f.Call(b_buffer_seek, buffer, buffer_seek_start, 0);
    f.Line(5), f.Call(b_buffer_write, buffer, buffer_text, args[1]);
    f.Line(6), f.Call(b_buffer_save, buffer, args[0]);
    f.Line(7), f.Call(b_buffer_delete, buffer);
    return f.Return();
}

// function file_path_fix(path) {
//     if (string_last_pos("\\?\", path) == 0) path = "\\?\" + path;
//     return path;
// }
KVL_SCRIPT(kvl_Script_file_path_fix) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value path = args[0];
    kvl::Value at = (f.Line(2), f.Call(b_string_last_pos, "\\\\?\\"_k, path));
    if (at == 0) path = "\\\\?\\"_k + path;
    return f.Line(3), f.Return(path);
}

// function strTrim_nodots(str, width) {
//     var w = string_width(string_hash_to_newline("M"));
//     if (string_length(str) * w >= width) return string_copy(str, 1, max(width div w - 3, 0));
//     return str;
// }
KVL_SCRIPT(kvl_Script_strTrim_nodots) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value m = (f.Line(2), f.Call(b_string_hash_to_newline, "M"_k));
    kvl::Value w = f.Call(b_string_width, m);
    kvl::Value length = (f.Line(3), f.Call(b_string_length, args[0]));
    if (length * w >= args[1]) {
        kvl::Value keep = f.Call(b_max, kvl::Div(args[1], w) - 3, 0);
        return f.Return(f.Call(b_string_copy, args[0], 1, keep));
    }
    return f.Line(4), f.Return(args[0]);
}

// The binders. The asset's three signed-map scripts (signed_maps.cpp) bind
// in their places between soft_music_change and fast_file_save.
KVL_SCRIPT(kvl_GlobalScript_scrUtils) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, audio_play_loop_sound);
    SCRIPTS_BINDER_LINE(2, instance_deactivate_all_safe);
    SCRIPTS_BINDER_LINE(3, random_string);
    SCRIPTS_BINDER_LINE(4, random_sprite);
    SCRIPTS_BINDER_LINE(5, gen_name);
    SCRIPTS_BINDER_LINE(6, window_set_bcaption);
    SCRIPTS_BINDER_LINE(7, surface_clear);
    SCRIPTS_BINDER_LINE(8, lerp_sin);
    SCRIPTS_BINDER_LINE(9, chance_chan);
    SCRIPTS_BINDER_LINE(10, string_split);
    SCRIPTS_BINDER_LINE(11, soft_music_change);
    SCRIPTS_BINDER_LINE(12, ds_map_hmac_sha1_load);
    SCRIPTS_BINDER_LINE(13, ds_map_hmac_sha1_save);
    SCRIPTS_BINDER_LINE(14, hmac_sha1);
    SCRIPTS_BINDER_LINE(15, fast_file_save);
    SCRIPTS_BINDER_LINE(16, file_path_fix);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_strTrim_nodots) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, strTrim_nodots);
    return f.Return();
}
