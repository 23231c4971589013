// The library's boxes: a one-pixel piece of the host's white sprite
// (spr_uiwhitepixel, the part whose top-left is (1, 1)) stretched to the
// rectangle and blended with the colour.
#include "lib/iui/iui.h"

using namespace iui;

// function iui_rect(x, y, w, h, colour): a w by h box with its top-left at
// (x, y), alpha 1.
KVL_SCRIPT(kvl_Script_iui_rect) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    f.Line(2), f.Call(b_draw_sprite_part_ext, f.Self(v_spr_uiwhitepixel), 0, 1, 1, 1, 1, args[0], args[1], args[2],
                      args[3], args[4], 1);
    return f.Return();
}
