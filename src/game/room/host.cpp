// obj_host: the title room's keeper, unseen. It gives the title its text and
// colour from title.json, beside the data file (named by its path there: a
// bare name would be looked for in the current folder first); Escape ends
// the game.
#include "game/refs.h"
#include "kvl/kvl.h"

// var file = buffer_load(working_directory + "title.json");
// var title = PlumeBufferReadJSON(file);
// buffer_delete(file);
// var element = layer_get_all_elements(layer_get_id("Title"))[0];
// layer_text_text(element, title.text);
// layer_text_blend(element, title.colour);
KVL_EVENT(kvl_Object_obj_host_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value path = (f.Line(1), kvl::Global(v_working_directory) + "title.json"_k);
    kvl::Value file = f.Call(b_buffer_load, path);
    kvl::Value read = (f.Line(2), kvl::Global(plume::v_PlumeBufferReadJSON));
    kvl::Value title = f.CallMethod(read, file);
    f.Line(3), f.Call(b_buffer_delete, file);
    kvl::Value layer = (f.Line(4), f.Call(b_layer_get_id, "Title"_k));
    kvl::Value elements = f.Call(b_layer_get_all_elements, layer);
    kvl::Value element = kvl::At(elements, 0);
    kvl::Value text = (f.Line(5), f.Of(title, v_text));
    f.Call(b_layer_text_text, element, text);
    kvl::Value colour = (f.Line(6), f.Of(title, v_colour));
    f.Call(b_layer_text_blend, element, colour);
}

// if (keyboard_check_pressed(vk_escape)) game_end();
KVL_EVENT(kvl_Object_obj_host_Step_0) {
    kvl::Frame f(self, other);
    constexpr double vk_escape = 27;
    if (f.Line(1), f.Call(b_keyboard_check_pressed, vk_escape)) f.Call(b_game_end);
}
