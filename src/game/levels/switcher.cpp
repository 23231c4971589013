// The weather switcher of the tree room: the weather the tree reads every
// step, 0 calm, 1 rain, 2 wind. Here it only holds the calm weather.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

// key = 0;
KVL_EVENT(kvl_Object_objSwitcher_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_key) = 0;
}
