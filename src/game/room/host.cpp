// obj_host: the title room's keeper, unseen; Escape ends the game.
#include "game/refs.h"
#include "kvl/kvl.h"

// if (keyboard_check_pressed(vk_escape)) game_end();
KVL_EVENT(kvl_Object_obj_host_Step_0) {
    kvl::Frame f(self, other);
    constexpr double vk_escape = 27;
    if (f.Line(1), f.Call(b_keyboard_check_pressed, vk_escape)) f.Call(b_game_end);
}
