// The global script that runs once the game is prepared.
#include "game/refs.h"
#include "kvl/kvl.h"

// show_debug_message("Driftglass: starting");
RValue* kvl_GlobalScript_boot(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t, RValue**) {
    kvl::Frame f("kvl_GlobalScript_boot", self, other, result, 1);
    kvl::Value ignored;
    f.Call(b_show_debug_message, ignored, kvl::String("Driftglass: starting"));
    return result;
}
