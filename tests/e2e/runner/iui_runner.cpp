// The runner's own entry linked with the game's compiled code and a test
// program after it, for the end-to-end tests of the immediate-mode UI library
// (nothing of the game calls it): the link table is the program's (expanded
// from game/lists.def, so the library's entries keep their code indexes)
// followed by the test's host objects. The hosts call the library through the
// global methods its binders made, as a game's object would.
//
// obj_iui_host starts its interface, prints the ids and shown texts of three
// labels, catches the error of a batch begun before its buffer exists, and in
// its Draw GUI event draws a panel of labels with alignment and the library's
// style, and a vertex batch. It is persistent: after the room change it prints
// the ids again (kept), and ends the game two frames later.
//
// obj_iui_widgets catches the error of a button called before its interface
// exists, starts the interface, and in its Draw GUI event draws a button, a
// checkbox, a slider, a row of two tabs and a text box each frame, printing
// each click of the button with its frame. It is persistent and goes to the
// second room at frame 9; at frame 13 it prints the clicks counted, the
// checkbox's state, the slider's value, the selected tab and the text, and
// ends the game.
#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "lib/iui/refs.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef tb_room_goto = {"room_goto", 0};
CodeLinkBuiltinRef tb_room_get_name = {"room_get_name", 0};
CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_vertex_format_begin = {"vertex_format_begin", 0};
CodeLinkBuiltinRef tb_vertex_format_add_position = {"vertex_format_add_position", 0};
CodeLinkBuiltinRef tb_vertex_format_add_colour = {"vertex_format_add_colour", 0};
CodeLinkBuiltinRef tb_vertex_format_end = {"vertex_format_end", 0};
CodeLinkBuiltinRef tb_vertex_create_buffer = {"vertex_create_buffer", 0};
CodeLinkBuiltinRef tb_asset_get_index = {"asset_get_index", 0};
CodeLinkVarRef tv_frames = {"t_frames", -1};
CodeLinkVarRef tv_message = {"message", -1};
CodeLinkVarRef tv_room = {"room", -1};
CodeLinkVarRef tv_clicks = {"t_clicks", -1};
CodeLinkVarRef tv_checked = {"t_checked", -1};
CodeLinkVarRef tv_level = {"t_level", -1};
CodeLinkVarRef tv_tabs = {"t_tabs", -1};
CodeLinkVarRef tv_tab = {"t_tab", -1};
CodeLinkVarRef tv_text = {"t_text", -1};

constexpr int32_t kSecondRoom = 1;

// A function of the library through its global method, with the host as self.
template <class... A>
kvl::Value Iui(const kvl::Frame& f, const CodeLinkVarRef& function, A&&... args) {
    kvl::Value method = kvl::Global(function);
    return f.CallMethod(method, std::forward<A>(args)...);
}

// "> WHEN ids: ..." and "> WHEN labels: ..." of the three names.
void PrintIds(const kvl::Frame& f, const kvl::Value& when) {
    kvl::Value ok = Iui(f, iui::v_iui_get_id, "OK"_k);
    kvl::Value ok2 = Iui(f, iui::v_iui_get_id, "OK##2"_k);
    kvl::Value open = Iui(f, iui::v_iui_get_id, "Open###btn"_k);
    f.Call(tb_show_debug_message, "> {0} ids: OK {1}, OK##2 {2}, Open###btn {3}"_k, when, ok, ok2, open);
    ok = Iui(f, iui::v_iui_get_label, "OK"_k);
    ok2 = Iui(f, iui::v_iui_get_label, "OK##2"_k);
    open = Iui(f, iui::v_iui_get_label, "Open###btn"_k);
    f.Call(tb_show_debug_message, "> {0} labels: \"{1}\", \"{2}\", \"{3}\""_k, when, ok, ok2, open);
}

}  // namespace

// Create: the interface, the three labels, the batch's buffer after the
// error of beginning without one.
KVL_EVENT(kvl_Object_obj_iui_host_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(tv_frames) = 0;
    f.Line(2), Iui(f, iui::v_iui_init);
    f.Line(3), f.Self(iui::v_spr_uiwhitepixel) = f.Call(tb_asset_get_index, "spr_uiwhitepixel"_k);
    f.Line(4), PrintIds(f, "start"_k);
    try {
        kvl::TryBlock block;
        f.Line(6), Iui(f, iui::v_iui_vtx_begin);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = (f.Line(8), f.Of(err, tv_message));
        f.Call(tb_show_debug_message, "> caught: {0}"_k, message);
    }
    f.Line(10), f.Call(tb_vertex_format_begin);
    f.Line(11), f.Call(tb_vertex_format_add_position);
    f.Line(12), f.Call(tb_vertex_format_add_colour);
    f.Line(13), f.Self(iui::v_iui_VF) = f.Call(tb_vertex_format_end);
    f.Line(14), f.Self(iui::v_iui_VB) = f.Call(tb_vertex_create_buffer);
    f.Line(15), f.Self(iui::v_iui_VBCOLOUR) = f.Self(iui::v_iuMint);
    f.Line(16), f.Self(iui::v_iui_VBALPHA) = 1;
}

// Step: to the second room after two frames, the end two frames later.
KVL_EVENT(kvl_Object_obj_iui_host_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(tv_frames) += 1;
    if (f.Line(2), f.Self(tv_frames) == 2) f.Line(3), f.Call(tb_room_goto, kSecondRoom);
    if (f.Line(4), f.Self(tv_frames) == 4) f.Line(5), f.Call(tb_game_end);
}

// Room Start: the ids are the host's and stay across the room change; a
// label seen for the first time gets the next one.
KVL_EVENT(kvl_Object_obj_iui_host_Other_4) {
    kvl::Frame f(self, other);
    kvl::Value name = (f.Line(1), f.Call(tb_room_get_name, f.Self(tv_room)));
    f.Line(2), PrintIds(f, name);
    kvl::Value fresh = (f.Line(3), Iui(f, iui::v_iui_get_id, "Fresh"_k));
    f.Call(tb_show_debug_message, "> {0}: Fresh {1}"_k, name, fresh);
}

// Draw GUI: one frame of the interface.
KVL_EVENT(kvl_Object_obj_iui_host_Draw_64) {
    kvl::Frame f(self, other);
    f.Line(1), Iui(f, iui::v_iui_update_io);
    f.Line(2), Iui(f, iui::v_iui_begin);
    // The panel and its title bar in the theme's colours.
    f.Line(3), Iui(f, iui::v_iui_rect, 8, 8, 304, 184, f.Self(iui::v_iuiColButtonBackdrop));
    f.Line(4), Iui(f, iui::v_iui_rect, 8, 8, 304, 4, f.Self(iui::v_iuiColButtonBackdropTop));
    // Left and top: a label with a shadow, one outlined over its line.
    f.Line(5), Iui(f, iui::v_iui_align_push, 0, 0);
    f.Line(6), Iui(f, iui::v_iui_label_shadow, 16, 20, "LEFT TOP"_k, f.Self(iui::v_iuiColTabLabel), 1, 1,
                   f.Self(iui::v_iuHellaDark));
    f.Line(7), Iui(f, iui::v_iui_label_underline_expensive, 16, 96, "OUTLINED"_k, f.Self(iui::v_iuPiss), 1, 2,
                   f.Self(iui::v_iuRed));
    f.Line(8), Iui(f, iui::v_iui_align_pop);
    // Centred both ways, and right and bottom: each underlined in a darker
    // shade where the alignment puts the text.
    f.Line(9), Iui(f, iui::v_iui_align_center);
    f.Line(10), Iui(f, iui::v_iui_label_underline, 160, 60, "CENTRED"_k, f.Self(iui::v_iuCream), 2, 1);
    f.Line(11), Iui(f, iui::v_iui_align_pop);
    f.Line(12), Iui(f, iui::v_iui_align_push, 2, 2);
    f.Line(13), Iui(f, iui::v_iui_label_underline, 296, 132, "RIGHT BOTTOM"_k, f.Self(iui::v_iuMint), 2, 1);
    f.Line(14), Iui(f, iui::v_iui_align_pop);
    // Scaled and turned, and shortened to fit.
    f.Line(15), Iui(f, iui::v_iui_label_transform, 24, 150, "TURNED"_k, 1.5, 1.5, 10, f.Self(iui::v_iuSky), 1);
    kvl::Value shortened = (f.Line(16), Iui(f, iui::v_iui_strTrim, "A CAPTION TOO LONG FOR ITS BOX"_k, 120));
    f.Line(17), Iui(f, iui::v_iui_label_alpha, 180, 150, shortened, f.Self(iui::v_UI_ACCENT_COL), 0.75);
    // A bar of the vertex batch along the bottom.
    f.Line(18), Iui(f, iui::v_iui_vtx_begin);
    f.Line(19), Iui(f, iui::v_iui_vtx_rect, 16, 176, 112, 184);
    f.Line(20), Iui(f, iui::v_iui_vtx_rect_col, 112, 176, 208, 184, f.Self(iui::v_iuRed), 1);
    f.Line(21), Iui(f, iui::v_iui_vtx_tri_col, 208, 176, 304, 180, 208, 184, f.Self(iui::v_iuPiss), 1);
    f.Line(22), Iui(f, iui::v_iui_vtx_end);
    f.Line(23), Iui(f, iui::v_iui_vtx_submit);
    f.Line(24), Iui(f, iui::v_iui_end);
}

// Create: the error of a button before the interface, then the interface,
// its white sprite and the checkbox's tick.
KVL_EVENT(kvl_Object_obj_iui_widgets_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(tv_frames) = 0;
    f.Line(2), f.Self(tv_clicks) = 0;
    f.Line(3), f.Self(tv_checked) = false;
    f.Line(4), f.Self(tv_level) = 0;
    f.Line(5), f.Self(tv_tabs) = f.Array("One"_k, "Two"_k);
    f.Line(6), f.Self(tv_tab) = 0;
    f.Line(7), f.Self(tv_text) = "abc"_k;
    try {
        kvl::TryBlock block;
        f.Line(6), Iui(f, iui::v_iui_button, 10, 10, 60, 20, "Go"_k);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = (f.Line(8), f.Of(err, tv_message));
        f.Call(tb_show_debug_message, "> caught before iui_init: {0}"_k, message);
    }
    f.Line(10), Iui(f, iui::v_iui_init);
    f.Line(11), f.Self(iui::v_spr_uiwhitepixel) = f.Call(tb_asset_get_index, "spr_uiwhitepixel"_k);
    f.Line(12), f.Self(iui::v_spr_uicheck) = f.Self(iui::v_spr_uiwhitepixel);
}

// Step: to the second room at frame 9; at frame 13 what the widgets left,
// and the end.
KVL_EVENT(kvl_Object_obj_iui_widgets_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(tv_frames) += 1;
    if (f.Line(2), f.Self(tv_frames) == 9) f.Line(3), f.Call(tb_room_goto, kSecondRoom);
    if (f.Line(4), f.Self(tv_frames) == 13) {
        kvl::Value name = (f.Line(5), f.Call(tb_room_get_name, f.Self(tv_room)));
        f.Line(6), f.Call(tb_show_debug_message, "> {0}: clicks {1}, checkbox {2}, slider {3}, tab {4}, text {5}"_k,
                          name, f.Self(tv_clicks), f.Self(tv_checked), f.Self(tv_level), f.Self(tv_tab),
                          f.Self(tv_text));
        f.Line(7), f.Call(tb_game_end);
    }
}

// Draw GUI: one frame of the interface: a button, a checkbox, a slider, tabs
// and a text box.
KVL_EVENT(kvl_Object_obj_iui_widgets_Draw_64) {
    kvl::Frame f(self, other);
    f.Line(1), Iui(f, iui::v_iui_update_io);
    f.Line(2), Iui(f, iui::v_iui_begin);
    if (f.Line(3), Iui(f, iui::v_iui_button, 10, 10, 60, 20, "Go"_k)) {
        f.Line(4), f.Self(tv_clicks) += 1;
        f.Line(5), f.Call(tb_show_debug_message, "> clicked at frame {0}"_k, f.Self(tv_frames));
    }
    f.Line(7), f.Self(tv_checked) = Iui(f, iui::v_iui_checkbox, 100, 10, 20, 20, f.Self(tv_checked), "Check"_k);
    f.Line(8), f.Self(tv_level) = Iui(f, iui::v_iui_slider_h, 50, 100, f.Self(tv_level), 200, 0, 100, "Level"_k);
    f.Line(9), f.Self(tv_tab) = Iui(f, iui::v_iui_tab, 10, 150, 60, 20, f.Self(tv_tabs), f.Self(tv_tab), 1);
    f.Line(10), f.Self(tv_text) = Iui(f, iui::v_iui_textbox, 160, 140, 120, 40, f.Self(tv_text), "Text"_k);
    f.Line(11), Iui(f, iui::v_iui_end);
}

namespace {

CLinkTableBuilder g_builder;

// The program's links first, then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    for (CodeLinkVarRef* r :
         {&tv_frames, &tv_message, &tv_room, &tv_clicks, &tv_checked, &tv_level, &tv_tabs, &tv_tab, &tv_text})
        b.Variable(r);
    for (CodeLinkBuiltinRef* r :
         {&tb_show_debug_message, &tb_room_goto, &tb_room_get_name, &tb_game_end, &tb_vertex_format_begin,
          &tb_vertex_format_add_position, &tb_vertex_format_add_colour, &tb_vertex_format_end,
          &tb_vertex_create_buffer, &tb_asset_get_index})
        b.Builtin(r);
    // The descriptions list these after `include game_code.wadkit`, in this
    // order (data/iui_runner_code.wadkit).
    b.Code("kvl_Object_obj_iui_host_Create_0", kvl_Object_obj_iui_host_Create_0);
    b.Code("kvl_Object_obj_iui_host_Step_0", kvl_Object_obj_iui_host_Step_0);
    b.Code("kvl_Object_obj_iui_host_Other_4", kvl_Object_obj_iui_host_Other_4);
    b.Code("kvl_Object_obj_iui_host_Draw_64", kvl_Object_obj_iui_host_Draw_64);
    b.Code("kvl_Object_obj_iui_widgets_Create_0", kvl_Object_obj_iui_widgets_Create_0);
    b.Code("kvl_Object_obj_iui_widgets_Step_0", kvl_Object_obj_iui_widgets_Step_0);
    b.Code("kvl_Object_obj_iui_widgets_Draw_64", kvl_Object_obj_iui_widgets_Draw_64);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
