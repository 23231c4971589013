// Labels, ids and alignment: a label carries the text an element shows
// (before its first "##") and the key that names it (after its first "###",
// else the whole label); keys become element ids handed out from 0 in the
// order they are first seen. The alignment stack saves the library's text
// alignment around each element that draws text. Two small array builders.
#include "lib/iui/iui.h"

using namespace iui;

// function iui_trim_id(label): the id key.
KVL_SCRIPT(kvl_Script_iui_trim_id) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value p = (f.Line(2), f.Call(b_string_pos, "###"_k, args[0]));
    if (f.Line(3), p == 0) return f.Return(args[0]);
    return f.Line(4), f.Return(f.Call(b_string_delete, args[0], 1, p + 2));
}

// function iui_trim_label(label): the shown text.
KVL_SCRIPT(kvl_Script_iui_trim_label) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value p = (f.Line(2), f.Call(b_string_pos, "##"_k, args[0]));
    if (f.Line(3), p == 0) return f.Return(args[0]);
    return f.Line(4), f.Return(f.Call(b_string_copy, args[0], 1, p - 1));
}

// function iui_get_label(label): the shown text, by the same rule.
KVL_SCRIPT(kvl_Script_iui_get_label) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Line(2), f.Return(f.Call(kvl_Script_iui_trim_label, args[0]));
}

// function iui_get_id(label): the element id of the label's key, a new one
// the first time the key is seen.
KVL_SCRIPT(kvl_Script_iui_get_id) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value key = (f.Line(2), f.Call(kvl_Script_iui_trim_id, args[0]));
    kvl::Value v = (f.Line(3), f.Call(b_ds_map_find_value, f.Self(v_iui_idMap), key));
    if (f.Line(4), !v.IsUndefined()) return f.Return(v);
    v = (f.Line(5), f.Self(v_iui_idx));
    f.Line(6), f.Call(b_ds_map_set, f.Self(v_iui_idMap), key, v);
    f.Line(7), f.Self(v_iui_idx) += 1;
    return f.Line(8), f.Return(v);
}

// function iui_get_all(label): [the element id, the shown text].
KVL_SCRIPT(kvl_Script_iui_get_all) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value all;
    kvl::Value id = (f.Line(2), f.Call(kvl_Script_iui_get_id, args[0]));
    f.LocalAt(all, 0) = id;
    kvl::Value shown = (f.Line(3), f.Call(kvl_Script_iui_trim_label, args[0]));
    f.LocalAt(all, 1) = shown;
    return f.Line(4), f.Return(all);
}

namespace {
// draw_set_halign(iui_halign); draw_set_valign(iui_valign);: the draw state
// follows the library's alignment (a value that is no number stops here).
void ApplyAlignment(const kvl::Frame& f) {
    const int32_t h = f.Self(v_iui_halign).AsInt();
    f.Call(b_draw_set_halign, h);
    const int32_t v = f.Self(v_iui_valign).AsInt();
    f.Call(b_draw_set_valign, v);
}
}  // namespace

// function iui_align_push(h, v): the current alignment saved (vertical on
// top), the new one set and given to the draw state.
KVL_SCRIPT(kvl_Script_iui_align_push) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Call(b_ds_stack_push, f.Self(v_iui_alignStack), f.Self(v_iui_halign), f.Self(v_iui_valign));
    f.Line(3), f.Self(v_iui_halign) = args[0];
    f.Line(4), f.Self(v_iui_valign) = args[1];
    f.Line(5), ApplyAlignment(f);
    return f.Return();
}

// function iui_align_pop(): the saved alignment back. Without a matching
// push the empty stack gives undefined, and the draw state's setter stops
// with the error for a value that is no number.
KVL_SCRIPT(kvl_Script_iui_align_pop) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v_iui_valign) = f.Call(b_ds_stack_pop, f.Self(v_iui_alignStack));
    f.Line(3), f.Self(v_iui_halign) = f.Call(b_ds_stack_pop, f.Self(v_iui_alignStack));
    f.Line(4), ApplyAlignment(f);
    return f.Return();
}

// function iui_align_center(): centred both ways.
KVL_SCRIPT(kvl_Script_iui_align_center) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script_iui_align_push, 1, 1);
    return f.Return();
}

// function iui_pack(...): a new array of the arguments in order; undefined
// with none (nothing was ever stored).
KVL_SCRIPT(kvl_Script_iui_pack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    kvl::Value packed;
    for (kvl::Value i = 0; f.Line(3), i < args.count(); ++i) f.Line(4), f.LocalAt(packed, i) = args[i.AsInt()];
    return f.Line(5), f.Return(packed);
}

// function iui_shove(array, ...): the values written after the array's end,
// through a local (so copy-on-write decides whether the caller's array
// changes). They follow the old elements directly: writing value i at
// len + i would leave a 0 at len that nobody asked for.
KVL_SCRIPT(kvl_Script_iui_shove) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value a = (f.Line(2), args[0]);
    kvl::Value len = f.Call(b_array_length_1d, a);
    for (kvl::Value i = 1; f.Line(3), i < args.count(); ++i) {
        kvl::Value at = len + i - 1;
        f.Line(4), f.LocalAt(a, at) = args[i.AsInt()];
    }
    return f.Line(5), f.Return(a);
}
