// The sound and sprite whitelists: they record what the game allows markup
// to name, and nothing reads them. A markup tag resolves any sprite or sound
// asset by its name alone, and sound playback plays what it is handed; the
// maps are kept so a game can list what it meant to allow.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {
kvl::Value StateMap(const kvl::Frame& f, const CodeLinkVarRef& map) {
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value state = kvl::Field(system.AsObject(), v___state);
    return kvl::Field(state.AsObject(), map);
}
}  // namespace

// function vorozera_whitelist_sound(sound)
KVL_SCRIPT(kvl_Script_vorozera_whitelist_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value map = (f.Line(2), StateMap(f, v___sound_whitelist_map));
    f.Line(3), f.Call(b_ds_map_set, map, args[0], true);
    return f.Return();
}

// function vorozera_whitelist_sprite(sprite)
KVL_SCRIPT(kvl_Script_vorozera_whitelist_sprite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value map = (f.Line(2), StateMap(f, v___sprite_whitelist_map));
    f.Line(3), f.Call(b_ds_map_set, map, args[0], true);
    return f.Return();
}

VOROZERA_BINDER(vorozera_whitelist_sound)
VOROZERA_BINDER(vorozera_whitelist_sprite)
