// The runner's own entry linked with the game's compiled code and a test
// program after it, for the end-to-end test of the QML-like reader: the link
// table is the game's (expanded from game/lists.def, so the game's entries
// keep their code indexes) followed by the test's global script, constructor
// and plain script. The global script calls the reader through the global
// method its binder made, as a game's script would, on a buffer it writes,
// and prints what it finds ("> " lines).
#include <cstdio>

#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "lib/plume/refs.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_buffer_create = {"buffer_create", 0};
CodeLinkBuiltinRef tb_buffer_write = {"buffer_write", 0};
CodeLinkBuiltinRef tb_buffer_delete = {"buffer_delete", 0};
CodeLinkBuiltinRef tb_variable_struct_set = {"variable_struct_set", 0};
CodeLinkBuiltinRef tb_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkVarRef tv_noted = {"t_noted", -1};
CodeLinkVarRef tv_made = {"made", -1};
CodeLinkVarRef tv_label = {"label", -1};
CodeLinkVarRef tv_title = {"title", -1};
CodeLinkVarRef tv_children = {"children", -1};
CodeLinkVarRef tv_message = {"message", -1};
CodeLinkVarRef tr_t_widget = {"t_widget", -1};
CodeLinkVarRef tr_t_note = {"t_note", -1};

// function t_widget() constructor { made = "by t_widget"; }
KVL_SCRIPT(kvl_Script_t_widget) {
    kvl::Constructor<tr_t_widget> f(self, other, result);
    f.Line(1), f.Self(tv_made) = "by t_widget"_k;
    return f.Return();
}

// function t_note() { global.t_noted = true; }
KVL_SCRIPT(kvl_Script_t_note) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(tv_noted) = true;
    return f.Return();
}

// A new buffer holding the text, its position at 0.
kvl::Value TextBuffer(const kvl::Frame& f, const kvl::Value& text) {
    constexpr int kGrow = 1, kText = 11;
    kvl::Value buffer = f.Call(tb_buffer_create, 64, kGrow, 1);
    f.Call(tb_buffer_write, buffer, kText, text);
    return buffer;
}

// global.t_noted = false;
// var table = {}; variable_struct_set(table, "Menu", t_widget);
// var b = buffer_create(64, buffer_grow, 1); buffer_write(b, buffer_text, "Menu { ... }");
// var menu = PlumeBufferReadQML(b, table, true, 0);
// show_debug_message("> menu: ...");
// try { PlumeBufferReadQML(b2, table, true, 0); } catch (e) { show_debug_message("> refused: " + e.message); }
// show_debug_message("> t_note ran: {0}", global.t_noted);
// game_end();
KVL_SCRIPT(kvl_GlobalScript_t_qml) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(tv_noted) = false;
    kvl::Value table = (f.Line(2), kvl::NewStruct());
    f.Call(tb_variable_struct_set, table, "Menu"_k, tr_t_widget.id);
    kvl::Value text =
        "Menu {\n  title: \"Start\"  /* the heading */\n  t_widget { label: Play }\n"
        "  t_widget { label: \"Quit\\u0021\" }\n}\n"_k;
    kvl::Value menu = (f.Line(3), TextBuffer(f, text));
    kvl::Value read = kvl::Global(plume::v_PlumeBufferReadQML);
    kvl::Value tree = (f.Line(4), f.CallMethod(read, menu, table, true, 0));
    kvl::Value children = (f.Line(5), f.Of(tree, tv_children));
    kvl::Value count = kvl::Length(children);
    kvl::Value first = kvl::At(children, 0);
    kvl::Value second = kvl::At(children, 1);
    kvl::Value title = f.Of(tree, tv_title);
    kvl::Value made = f.Of(tree, tv_made);
    kvl::Value firstLabel = f.Of(first, tv_label);
    kvl::Value firstMade = f.Of(first, tv_made);
    kvl::Value secondLabel = f.Of(second, tv_label);
    kvl::Value secondMade = f.Of(second, tv_made);
    f.Call(tb_show_debug_message, "> menu: {0}, {1}; children {2}: {3} {4}, {5} {6}"_k, title, made, count, firstLabel,
           firstMade, secondLabel, secondMade);
    f.Line(6), f.Call(tb_buffer_delete, menu);
    // A name that is a script asset but no constructor: refused, not run.
    kvl::Value note = (f.Line(7), TextBuffer(f, "t_note { }\n"_k));
    try {
        kvl::TryBlock block;
        f.Line(8), f.CallMethod(read, note, table, true, 0);
        f.Line(9), f.Call(tb_show_debug_message, "> t_note read"_k);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = (f.Line(11), f.Of(err, tv_message));
        f.Call(tb_show_debug_message, "> refused: {0}"_k, message);
    }
    kvl::Value noted = (f.Line(13), kvl::Global(tv_noted));
    f.Call(tb_show_debug_message, "> t_note ran: {0}"_k, noted);
    f.Line(14), f.Call(tb_game_end);
    return f.Return();
}

CLinkTableBuilder g_builder;

// The program's links first, then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Global(&tv_noted);
    for (CodeLinkVarRef* r : {&tv_made, &tv_label, &tv_title, &tv_children, &tv_message}) b.Variable(r);
    for (CodeLinkBuiltinRef* r : {&tb_buffer_create, &tb_buffer_write, &tb_buffer_delete, &tb_variable_struct_set,
                                  &tb_show_debug_message, &tb_game_end})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Script_t_widget", kvl_Script_t_widget, &tr_t_widget);
    b.Code("kvl_Script_t_note", kvl_Script_t_note, &tr_t_note);
    b.Code("kvl_GlobalScript_t_qml", kvl_GlobalScript_t_qml);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
