// The runner's own entry linked with the game's compiled code and a test
// program after it, for the end-to-end tests of the QML-like reader and of
// the writers: the link table is the game's (expanded from game/lists.def, so
// the game's entries keep their code indexes) followed by the test's global
// scripts, constructor, plain script and room creation code. The code calls
// the library through the global methods its binders made, as a game's
// script would, and prints what it finds ("> " lines).
#include <cmath>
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
CodeLinkBuiltinRef tb_buffer_read = {"buffer_read", 0};
CodeLinkBuiltinRef tb_buffer_seek = {"buffer_seek", 0};
CodeLinkBuiltinRef tb_buffer_tell = {"buffer_tell", 0};
CodeLinkBuiltinRef tb_buffer_save = {"buffer_save", 0};
CodeLinkBuiltinRef tb_buffer_load = {"buffer_load", 0};
CodeLinkBuiltinRef tb_room_goto = {"room_goto", 0};
CodeLinkVarRef tv_tree = {"t_tree", -1};
CodeLinkVarRef tv_bad = {"bad", -1};
CodeLinkVarRef tv_name = {"name", -1};
CodeLinkVarRef tv_rows = {"rows", -1};
CodeLinkVarRef tv_levels = {"levels", -1};
CodeLinkVarRef tv_done = {"done", -1};
CodeLinkVarRef tv_a = {"a", -1};
CodeLinkVarRef tv_b = {"b", -1};
CodeLinkVarRef tv_c = {"c", -1};
CodeLinkVarRef tv_prolog = {"prolog", -1};
CodeLinkVarRef tv_attributes = {"attributes", -1};
CodeLinkVarRef tv_version = {"version", -1};
CodeLinkVarRef tv_type = {"type", -1};
CodeLinkVarRef tv_text = {"text", -1};
CodeLinkBuiltinRef tb_buffer_base64_encode = {"buffer_base64_encode", 0};
CodeLinkVarRef tr_t_widget = {"t_widget", -1};
CodeLinkVarRef tr_t_note = {"t_note", -1};
CodeLinkVarRef tv_gems = {"gems", -1};
CodeLinkVarRef tv_shine = {"shine", -1};
CodeLinkVarRef tv_describe = {"describe", -1};
CodeLinkVarRef tv_polish = {"polish", -1};
CodeLinkVarRef tv_hoard = {"t_hoard", -1};
CodeLinkVarRef tv_json = {"t_json", -1};
CodeLinkVarRef tv_total = {"t_total", -1};
CodeLinkVarRef tv___instanceof__ = {"__instanceof__", -1};
CodeLinkVarRef tr_t_Gem = {"t_Gem", -1};
CodeLinkVarRef tr_t_gem_describe = {"t_gem_describe", -1};
CodeLinkVarRef tr_t_gem_polish = {"t_gem_polish", -1};
CodeLinkVarRef tr_t_add_shine = {"t_add_shine", -1};
CodeLinkBuiltinRef tb_instanceof = {"instanceof", 0};
CodeLinkBuiltinRef tb_string = {"string", 0};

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

// ---- the writers ------------------------------------------------------------------------------

constexpr int kGrow = 1, kU8 = 1, kString = 11, kSeekStart = 0;

// The text a writer left in `buffer` from offset 0, the buffer deleted.
kvl::Value TextOf(const kvl::Frame& f, const kvl::Value& buffer) {
    f.Call(tb_buffer_write, buffer, kU8, 0);
    f.Call(tb_buffer_seek, buffer, kSeekStart, 0);
    kvl::Value text = f.Call(tb_buffer_read, buffer, kString);
    f.Call(tb_buffer_delete, buffer);
    return text;
}

// var b = buffer_create(16, buffer_grow, 1);
// try { PlumeBufferWriteJSON(b, { bad: NaN }); show_debug_message("> not refused"); }
// catch (e) { show_debug_message("> refused: " + e.message); }
// buffer_delete(b);
// global.t_tree = { name: "glass", rows: [["a,b", 1.5], ["q\"t", 2]], levels: [[1, [2, 3]], []], done: true };
KVL_SCRIPT(kvl_GlobalScript_t_writers) {
    kvl::Frame f(self, other, result);
    kvl::Value json = kvl::Global(plume::v_PlumeBufferWriteJSON);
    kvl::Value buffer = (f.Line(1), f.Call(tb_buffer_create, 16, kGrow, 1));
    try {
        kvl::TryBlock block;
        kvl::Value bad = (f.Line(2), f.Struct(tv_bad, std::nan("")));
        f.CallMethod(json, buffer, bad);
        f.Line(3), f.Call(tb_show_debug_message, "> not refused"_k);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = (f.Line(5), f.Of(err, tv_message));
        f.Call(tb_show_debug_message, "> refused: {0}"_k, message);
    }
    f.Line(7), f.Call(tb_buffer_delete, buffer);
    kvl::Value none = (f.Line(8), f.Array());
    kvl::Value pair = f.Array(2, 3);
    kvl::Value level = f.Array(1, pair);
    kvl::Value levels = f.Array(level, none);
    kvl::Value second = f.Array("q\"t"_k, 2);
    kvl::Value first = f.Array("a,b"_k, 1.5);
    kvl::Value rows = f.Array(first, second);
    kvl::Global(tv_tree) = f.Struct(tv_name, "glass"_k, tv_rows, rows, tv_levels, levels, tv_done, true);
    return f.Return();
}

// The first room writes the tree as JSON, KVL literal text and CSV (its
// rows), prints the texts, and saves its binary form (members in name order)
// in the save area; then the next room.
KVL_EVENT(kvl_RoomCC_rm_write_0_Create) {
    kvl::Frame f(self, other);
    kvl::Value tree = (f.Line(1), kvl::Global(tv_tree));
    kvl::Value b = (f.Line(2), f.Call(tb_buffer_create, 64, kGrow, 1));
    kvl::Value json = kvl::Global(plume::v_PlumeBufferWriteJSON);
    f.Line(3), f.CallMethod(json, b, tree, false, true);
    kvl::Value text = (f.Line(4), TextOf(f, b));
    f.Call(tb_show_debug_message, "> JSON: {0}"_k, text);
    b = (f.Line(5), f.Call(tb_buffer_create, 64, kGrow, 1));
    kvl::Value kvlWriter = kvl::Global(plume::v_PlumeBufferWriteKVL);
    f.Line(6), f.CallMethod(kvlWriter, b, tree, true);
    text = (f.Line(7), TextOf(f, b));
    f.Call(tb_show_debug_message, "> KVL:\n{0}"_k, text);
    b = (f.Line(8), f.Call(tb_buffer_create, 64, kGrow, 1));
    kvl::Value csv = kvl::Global(plume::v_PlumeBufferWriteCSV);
    kvl::Value rows = f.Of(tree, tv_rows);
    f.Line(9), f.CallMethod(csv, b, rows);
    text = (f.Line(10), TextOf(f, b));
    f.Call(tb_show_debug_message, "> CSV: {0}"_k, text);
    b = (f.Line(11), f.Call(tb_buffer_create, 64, kGrow, 1));
    kvl::Value binary = kvl::Global(plume::v_PlumeBufferWriteBinary);
    f.Line(12), f.CallMethod(binary, b, tree, true);
    kvl::Value size = (f.Line(13), f.Call(tb_buffer_tell, b));
    f.Call(tb_buffer_save, b, "tree.bin"_k);
    f.Line(14), f.Call(tb_buffer_delete, b);
    f.Call(tb_show_debug_message, "> saved tree.bin, {0} bytes"_k, size);
    f.Line(15), f.Call(tb_room_goto, 1);
}

// The second room reads the file back with the binary reader and compares
// the digests of the tree and of what it read; then the game ends.
KVL_EVENT(kvl_RoomCC_rm_read_0_Create) {
    kvl::Frame f(self, other);
    kvl::Value b = (f.Line(1), f.Call(tb_buffer_load, "tree.bin"_k));
    kvl::Value reader = kvl::Global(plume::v_PlumeBufferReadBinary);
    kvl::Value back = (f.Line(2), f.CallMethod(reader, b, 0));
    f.Line(3), f.Call(tb_buffer_delete, b);
    kvl::Value md5 = kvl::Global(plume::v_PlumeMD5);
    kvl::Value tree = (f.Line(4), kvl::Global(tv_tree));
    kvl::Value written = f.CallMethod(md5, tree);
    kvl::Value read = (f.Line(5), f.CallMethod(md5, back));
    kvl::Value same = written == read;
    f.Line(6), f.Call(tb_show_debug_message, "> MD5 written {0}, read {1}, equal {2}"_k, written, read, same);
    // var example = { a: 1, b: { c: "x" } };
    // show_debug_message("> YAML:\n" + PlumeToYAML(example, true));
    // show_debug_message("> VDF:\n" + PlumeToVDF(example, true));
    kvl::Value inner = (f.Line(7), f.Struct(tv_c, "x"_k));
    kvl::Value example = f.Struct(tv_a, 1, tv_b, inner);
    kvl::Value yaml = kvl::Global(plume::v_PlumeToYAML);
    kvl::Value text = (f.Line(8), f.CallMethod(yaml, example, true));
    f.Call(tb_show_debug_message, "> YAML:\n{0}"_k, text);
    kvl::Value vdf = kvl::Global(plume::v_PlumeToVDF);
    text = (f.Line(9), f.CallMethod(vdf, example, true));
    f.Call(tb_show_debug_message, "> VDF:\n{0}"_k, text);
    // var m = buffer_create(16, buffer_grow, 1);
    // PlumeBufferWriteMessagePack(m, ["x", true, -1, 1.5]);
    // show_debug_message("> MessagePack: " + buffer_base64_encode(m, 0, buffer_tell(m)));
    // buffer_delete(m);
    kvl::Value m = (f.Line(10), f.Call(tb_buffer_create, 16, kGrow, 1));
    kvl::Value items = f.Array("x"_k, true, -1, 1.5);
    kvl::Value msgpack = kvl::Global(plume::v_PlumeBufferWriteMessagePack);
    f.Line(11), f.CallMethod(msgpack, m, items);
    kvl::Value used = (f.Line(12), f.Call(tb_buffer_tell, m));
    text = f.Call(tb_buffer_base64_encode, m, 0, used);
    f.Call(tb_show_debug_message, "> MessagePack: {0}"_k, text);
    f.Line(13), f.Call(tb_buffer_delete, m);
    // show_debug_message("> XML:\n" + PlumeToXML({ prolog: { attributes: { version: "1.0" } },
    //     children: [{ type: "a", children: [{ type: "b", text: "hi" }] }] }));
    kvl::Value b2 = (f.Line(14), f.Struct(tv_type, "b"_k, tv_text, "hi"_k));
    kvl::Value inside = f.Array(b2);
    kvl::Value a2 = f.Struct(tv_type, "a"_k, tv_children, inside);
    kvl::Value roots = f.Array(a2);
    kvl::Value attributes = f.Struct(tv_version, "1.0"_k);
    kvl::Value prolog = f.Struct(tv_attributes, attributes);
    kvl::Value doc = f.Struct(tv_prolog, prolog, tv_children, roots);
    kvl::Value xml = kvl::Global(plume::v_PlumeToXML);
    text = (f.Line(15), f.CallMethod(xml, doc));
    f.Call(tb_show_debug_message, "> XML:\n{0}"_k, text);
    f.Line(16), f.Call(tb_game_end);
}

// ---- the tree utilities ------------------------------------------------------------------------

// function t_gem_describe() { return name + " shines " + string(shine); }
KVL_SCRIPT(kvl_Script_t_gem_describe) {
    kvl::Frame f(self, other, result);
    kvl::Value shine = (f.Line(1), f.Call(tb_string, f.Self(tv_shine)));
    return f.Return(f.Self(tv_name) + " shines "_k + shine);
}

// function t_gem_polish() { shine += 1; }
KVL_SCRIPT(kvl_Script_t_gem_polish) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Self(tv_shine) += 1;
    return f.Return();
}

// function t_Gem(name, shine) constructor {
//     static describe = t_gem_describe; static polish = t_gem_polish;
//     self.name = name; self.shine = shine;
// }
KVL_SCRIPT(kvl_Script_t_Gem) {
    kvl::Constructor<tr_t_Gem> f(self, other, result, [](ZZObjectBase* st) {
        kvl::Field(st, tv_describe) = kvl::Method(kvl_Script_t_gem_describe);
        kvl::Field(st, tv_polish) = kvl::Method(kvl_Script_t_gem_polish);
    });
    kvl::Args args(argc, argv, 2);
    f.Line(3), f.Self(tv_name) = args[0];
    f.Self(tv_shine) = args[1];
    return f.Return();
}

// function t_add_shine(gem, index, key) { global.t_total += gem.shine; }
KVL_SCRIPT(kvl_Script_t_add_shine) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value gem = args[0];
    f.Line(1), kvl::Global(tv_total) += f.Of(gem, tv_shine);
    return f.Return();
}

// global.t_noted = false;
// try { PlumeReconstructionUnpack([{ __instanceof__: "t_note" }]); show_debug_message("> not refused"); }
// catch (e) { show_debug_message("> refused: " + e.message); }
// show_debug_message("> t_note ran: " + string(global.t_noted));
// global.t_hoard = { name: "hoard", gems: [new t_Gem("ruby", 3), new t_Gem("jade", 1)] };
KVL_SCRIPT(kvl_GlobalScript_t_utilities) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(tv_noted) = false;
    try {
        kvl::TryBlock block;
        kvl::Value tagged = (f.Line(2), f.Struct(tv___instanceof__, "t_note"_k));
        kvl::Value list = f.Array(tagged);
        kvl::Value unpack = kvl::Global(plume::v_PlumeReconstructionUnpack);
        f.CallMethod(unpack, list);
        f.Line(3), f.Call(tb_show_debug_message, "> not refused"_k);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = (f.Line(5), f.Of(err, tv_message));
        f.Call(tb_show_debug_message, "> refused: {0}"_k, message);
    }
    kvl::Value noted = (f.Line(7), kvl::Global(tv_noted));
    f.Call(tb_show_debug_message, "> t_note ran: {0}"_k, noted);
    kvl::Value jade = (f.Line(8), f.New(tr_t_Gem, "jade"_k, 1));
    kvl::Value ruby = f.New(tr_t_Gem, "ruby"_k, 3);
    kvl::Value gems = f.Array(ruby, jade);
    kvl::Global(tv_hoard) = f.Struct(tv_name, "hoard"_k, tv_gems, gems);
    return f.Return();
}

// The first room tags the gems with their constructor and keeps the tree as
// JSON (members sorted); then the next room.
// PlumeReconstructionPack(global.t_hoard);
// global.t_json = PlumeToJSON(global.t_hoard, false, true);
// show_debug_message("> JSON: " + global.t_json);
// room_goto(1);
KVL_EVENT(kvl_RoomCC_rm_pack_0_Create) {
    kvl::Frame f(self, other);
    kvl::Value tree = (f.Line(1), kvl::Global(tv_hoard));
    kvl::Value pack = kvl::Global(plume::v_PlumeReconstructionPack);
    f.CallMethod(pack, tree);
    kvl::Value toJson = kvl::Global(plume::v_PlumeToJSON);
    kvl::Global(tv_json) = (f.Line(2), f.CallMethod(toJson, tree, false, true));
    kvl::Value json = (f.Line(3), kvl::Global(tv_json));
    f.Call(tb_show_debug_message, "> JSON: {0}"_k, json);
    f.Line(4), f.Call(tb_room_goto, 1);
}

// The second room reads the JSON back, gives the gems their constructor
// again and calls their static methods, copies the tree and polishes the
// copy's first gem, adds up the shine, pictures both trees; then the game
// ends.
// var back = PlumeFromJSON(global.t_json);
// PlumeReconstructionUnpack(back);
// var first = back.gems[0];
// show_debug_message("> unpacked: " + instanceof(first) + ", " + first.describe());
// var copy = PlumeDeepCopy(back);
// copy.gems[0].polish();
// show_debug_message("> copy: " + copy.gems[0].describe() + "; source: " + first.describe());
// global.t_total = 0; PlumeForeach(back.gems, t_add_shine);
// show_debug_message("> shine: " + string(global.t_total));
// PlumeMerge({ name: "trove" }, copy);
// show_debug_message("> picture:\n" + PlumeVisualize(back));
// show_debug_message("> ascii:\n" + PlumeVisualize(copy, true));
// game_end();
KVL_EVENT(kvl_RoomCC_rm_unpack_0_Create) {
    kvl::Frame f(self, other);
    kvl::Value json = (f.Line(1), kvl::Global(tv_json));
    kvl::Value fromJson = kvl::Global(plume::v_PlumeFromJSON);
    kvl::Value back = f.CallMethod(fromJson, json);
    kvl::Value unpack = kvl::Global(plume::v_PlumeReconstructionUnpack);
    f.Line(2), f.CallMethod(unpack, back);
    kvl::Value backGems = (f.Line(3), f.Of(back, tv_gems));
    kvl::Value first = kvl::At(backGems, 0);
    kvl::Value made = (f.Line(4), f.Call(tb_instanceof, first));
    kvl::Value described = f.CallMember(first, tv_describe);
    f.Call(tb_show_debug_message, "> unpacked: {0}, {1}"_k, made, described);
    kvl::Value deepCopy = kvl::Global(plume::v_PlumeDeepCopy);
    kvl::Value copy = (f.Line(5), f.CallMethod(deepCopy, back));
    kvl::Value copyGems = (f.Line(6), f.Of(copy, tv_gems));
    kvl::Value copyFirst = kvl::At(copyGems, 0);
    f.CallMember(copyFirst, tv_polish);
    kvl::Value copyText = (f.Line(7), f.CallMember(copyFirst, tv_describe));
    kvl::Value sourceText = f.CallMember(first, tv_describe);
    f.Call(tb_show_debug_message, "> copy: {0}; source: {1}"_k, copyText, sourceText);
    f.Line(8), kvl::Global(tv_total) = 0;
    kvl::Value foreach = kvl::Global(plume::v_PlumeForeach);
    f.CallMethod(foreach, backGems, kvl::Method(kvl_Script_t_add_shine));
    kvl::Value total = (f.Line(9), kvl::Global(tv_total));
    f.Call(tb_show_debug_message, "> shine: {0}"_k, total);
    kvl::Value trove = (f.Line(10), f.Struct(tv_name, "trove"_k));
    kvl::Value merge = kvl::Global(plume::v_PlumeMerge);
    f.CallMethod(merge, trove, copy);
    kvl::Value visualize = kvl::Global(plume::v_PlumeVisualize);
    kvl::Value picture = (f.Line(11), f.CallMethod(visualize, back));
    f.Call(tb_show_debug_message, "> picture:\n{0}"_k, picture);
    picture = (f.Line(12), f.CallMethod(visualize, copy, true));
    f.Call(tb_show_debug_message, "> ascii:\n{0}"_k, picture);
    f.Line(13), f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links first, then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Global(&tv_noted).Global(&tv_tree).Global(&tv_hoard).Global(&tv_json).Global(&tv_total);
    for (CodeLinkVarRef* r :
         {&tv_made, &tv_label, &tv_title, &tv_children, &tv_message, &tv_bad, &tv_name, &tv_rows, &tv_levels, &tv_done, &tv_a, &tv_b, &tv_c,
          &tv_prolog, &tv_attributes, &tv_version, &tv_type, &tv_text, &tv_gems, &tv_shine, &tv_describe, &tv_polish,
          &tv___instanceof__})
        b.Variable(r);
    for (CodeLinkBuiltinRef* r : {&tb_buffer_create, &tb_buffer_write, &tb_buffer_delete, &tb_variable_struct_set,
                                  &tb_show_debug_message, &tb_game_end, &tb_buffer_read, &tb_buffer_seek,
                                  &tb_buffer_tell, &tb_buffer_save, &tb_buffer_load, &tb_room_goto,
                                  &tb_buffer_base64_encode, &tb_instanceof, &tb_string})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Script_t_widget", kvl_Script_t_widget, &tr_t_widget);
    b.Code("kvl_Script_t_note", kvl_Script_t_note, &tr_t_note);
    b.Code("kvl_GlobalScript_t_qml", kvl_GlobalScript_t_qml);
    b.Code("kvl_GlobalScript_t_writers", kvl_GlobalScript_t_writers);
    b.Code("kvl_RoomCC_rm_write_0_Create", kvl_RoomCC_rm_write_0_Create);
    b.Code("kvl_RoomCC_rm_read_0_Create", kvl_RoomCC_rm_read_0_Create);
    b.Code("kvl_Script_t_Gem", kvl_Script_t_Gem, &tr_t_Gem);
    b.Code("kvl_Script_t_gem_describe", kvl_Script_t_gem_describe, &tr_t_gem_describe);
    b.Code("kvl_Script_t_gem_polish", kvl_Script_t_gem_polish, &tr_t_gem_polish);
    b.Code("kvl_Script_t_add_shine", kvl_Script_t_add_shine, &tr_t_add_shine);
    b.Code("kvl_GlobalScript_t_utilities", kvl_GlobalScript_t_utilities);
    b.Code("kvl_RoomCC_rm_pack_0_Create", kvl_RoomCC_rm_pack_0_Create);
    b.Code("kvl_RoomCC_rm_unpack_0_Create", kvl_RoomCC_rm_unpack_0_Create);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
