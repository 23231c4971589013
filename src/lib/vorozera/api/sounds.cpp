// Sound in text: aliases under which markup may name an audio asset, the
// parse of the typist sound tags' sound list (one name or a JSON array of
// names), and the one place the typist plays a sound from.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {
kvl::Value SoundMap(const kvl::Frame& f) {
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    return kvl::Field(system.AsObject(), v___external_sound_map);
}
}  // namespace

// function vorozera_external_sound_add(sound, alias): an alias is registered
// once; it must be removed before it names another sound.
KVL_SCRIPT(kvl_Script_vorozera_external_sound_add) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value map = (f.Line(2), SoundMap(f));
    if (f.Line(3), f.Call(b_ds_map_exists, map, args[1]))
        f.Line(4), f.Call(kvl_Script___vorozera_error, "External sound alias \""_k, args[1], "\" already exists"_k);
    if (f.Line(5), !f.Call(b_audio_exists, args[0]))
        f.Line(6), f.Call(kvl_Script___vorozera_error, "Audio asset "_k, args[0], " could not be found"_k);
    f.Line(7), f.Call(b_ds_map_set, map, args[1], args[0]);
    return f.Return();
}

// function vorozera_external_sound_exists(alias)
KVL_SCRIPT(kvl_Script_vorozera_external_sound_exists) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value map = (f.Line(2), SoundMap(f));
    kvl::Value exists = f.Call(b_ds_map_exists, map, args[0]);
    return f.Return(exists.AsBool());
}

// function vorozera_external_sound_remove(alias)
KVL_SCRIPT(kvl_Script_vorozera_external_sound_remove) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value map = (f.Line(2), SoundMap(f));
    f.Line(3), f.Call(b_ds_map_delete, map, args[0]);
    return f.Return();
}

// function __vorozera_parse_sound_array_string(text): one asset, or an array
// of them (-1 where no asset has the name). A plain name is looked up as
// passed, leading spaces and all.
KVL_SCRIPT(kvl_Script___vorozera_parse_sound_array_string) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value text = args[0];
    kvl::Value trimmed = (f.Line(2), f.Call(b_string_trim_start, text));
    kvl::Value first = f.Call(b_string_char_at, trimmed, 1);
    if (f.Line(3), first != "["_k) return f.Return(f.Call(b_asset_get_index, text));
    kvl::Value list;
    try {
        kvl::TryBlock block;
        list = (f.Line(5), f.Call(b_json_parse, trimmed));
    } catch (const kvl::Exception&) {
        f.Line(7), f.Call(kvl_Script___vorozera_trace, text);
        f.Line(8),
            f.Call(kvl_Script___vorozera_error, "Could not parse sound array string (please check the debug log)"_k);
        return f.Return();
    }
    kvl::Value length = (f.Line(10), f.Call(b_array_length, list));
    for (kvl::Value i = 0; f.Line(11), i < length; ++i) {
        kvl::Value name = kvl::At(list, i);
        kvl::Value sound = (f.Line(12), f.Call(b_asset_get_index, name));
        f.Call(b_array_set, list, i, sound);
    }
    return f.Line(14), f.Return(list);
}

// function __vorozera_play_sound(sound, gain, pitch): once, at priority 1,
// from the start.
KVL_SCRIPT(kvl_Script___vorozera_play_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    return f.Line(2), f.Return(f.Call(b_audio_play_sound, args[0], 1, false, args[1], 0, args[2]));
}

VOROZERA_BINDER(vorozera_external_sound_add)
VOROZERA_BINDER(vorozera_external_sound_exists)
VOROZERA_BINDER(vorozera_external_sound_remove)
VOROZERA_BINDER(__vorozera_parse_sound_array_string)
VOROZERA_BINDER(__vorozera_play_sound)
