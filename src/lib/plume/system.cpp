// The library's start-up: the banner, once, when the global scripts run.
#include "kvl/kvl.h"
#include "lib/plume/refs.h"

using namespace plume;

// show_debug_message("Plume: ...");
KVL_SCRIPT(kvl_GlobalScript___PlumeSystem) {
    kvl::Frame f(self, other, result);
    f.Line(1),
        f.Call(b_show_debug_message, "Plume: welcome to Plume, the data-format library, version 6.1.1 (2024-01-22)"_k);
    return f.Return();
}
