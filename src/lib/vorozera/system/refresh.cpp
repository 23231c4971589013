// vorozera_refresh_everything: every live text element lays its text out
// again (after the colour dictionary changed). Elements are reached through
// the weak references the element cache keeps in creation order; dead ones
// met on the way leave the list.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function vorozera_refresh_everything()
KVL_SCRIPT(kvl_Script_vorozera_refresh_everything) {
    kvl::Frame f(self, other, result);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value cache = kvl::Field(system.AsObject(), v___cache_state);
    kvl::Value weak = kvl::Field(cache.AsObject(), v___ecache_weak_array);
    kvl::Value count = (f.Line(3), f.Call(b_array_length, weak));
    kvl::Value i = 0;
    for (kvl::Value n = 0; f.Line(4), n < count; ++n) {
        kvl::Value entry = kvl::At(weak, i);
        kvl::Value element = (f.Line(5), kvl::WeakRefTarget(entry));
        if (!element.IsUndefined()) {
            f.Line(6), f.CallMember(element, v_refresh);
            ++i;
        } else {
            f.Line(8), f.Call(b_array_delete, weak, i, 1);
        }
    }
    return f.Return();
}

VOROZERA_BINDER(vorozera_refresh_everything)
