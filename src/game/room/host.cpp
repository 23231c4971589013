// obj_host: the title room's keeper, unseen. It gives the title its text and
// colour from title.json, beside the data file (named by its path there: a
// bare name would be looked for in the current folder first), starts usage
// analytics when the player's configuration names a key; Escape ends the game.
#include "game/refs.h"
#include "kvl/kvl.h"

namespace {
// Usage analytics start here, at the first room's start-up object, and only
// with a key the player's environment gives (no key is built in); where the
// events may go is the library's business (DRIFTGLASS_ANALYTICS).
// var key = environment_get_variable("DRIFTGLASS_ANALYTICS_KEY");
// if (key != "") {
//     var url = environment_get_variable("DRIFTGLASS_ANALYTICS_URL");
//     tally_init(key, url != "" ? { base_url: url } : undefined);
//     tally_track("game_start");
//     tally_track("title_shown", { screen: "title" });
//     tally_flush();
// }
void StartAnalytics(kvl::Frame& f) {
    kvl::Value key = (f.Line(8), f.Call(b_environment_get_variable, "DRIFTGLASS_ANALYTICS_KEY"_k));
    if (f.Line(9), key == ""_k) return;
    kvl::Value url = (f.Line(10), f.Call(b_environment_get_variable, "DRIFTGLASS_ANALYTICS_URL"_k));
    kvl::Value config;
    if (f.Line(11), url != ""_k) config = f.Struct(analytics::v_base_url, url);
    kvl::Value init = kvl::Global(analytics::v_tally_init);
    f.CallMethod(init, key, config);
    kvl::Value track = (f.Line(12), kvl::Global(analytics::v_tally_track));
    f.CallMethod(track, "game_start"_k);
    kvl::Value props = (f.Line(13), f.Struct(v_screen, "title"_k));
    f.CallMethod(track, "title_shown"_k, props);
    kvl::Value flush = (f.Line(14), kvl::Global(analytics::v_tally_flush));
    f.CallMethod(flush);
}
}  // namespace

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
    StartAnalytics(f);
}

// if (keyboard_check_pressed(vk_escape)) game_end();
KVL_EVENT(kvl_Object_obj_host_Step_0) {
    kvl::Frame f(self, other);
    constexpr double vk_escape = 27;
    if (f.Line(1), f.Call(b_keyboard_check_pressed, vk_escape)) f.Call(b_game_end);
}
