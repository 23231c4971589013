// The global script that runs once the game is prepared.
#include "game/refs.h"
#include "kvl/kvl.h"

// show_debug_message("Driftglass: starting");
KVL_SCRIPT(kvl_GlobalScript_boot) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: starting"_k);
    return f.Return();
}
