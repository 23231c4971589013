// The start-up binder of a library script asset: stores each function the
// asset declares, in order, as a method value in the global variable of its
// name (bound to the global object, which is self while the global scripts
// run).
#pragma once
#include "kvl/kvl.h"
#include "lib/plume/refs.h"

#define PLUME_BIND(name) kvl::Global(plume::v_##name) = kvl::Method(kvl_Script_##name, self)

// The binder of an asset that declares one function of its own name.
#define PLUME_BINDER(asset)                \
    KVL_SCRIPT(kvl_GlobalScript_##asset) { \
        kvl::Frame f(self, other, result); \
        f.Line(1), PLUME_BIND(asset);      \
        return f.Return();                 \
    }
