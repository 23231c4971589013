// Text helpers: shortening a text with an ellipsis to fit a width (every
// character taken as wide as a capital M of the current font), and the
// shifted and unshifted characters of the same key on a US keyboard.
#include "lib/iui/iui.h"

using namespace iui;

// function iui_strTrim(text, width): the text, or as many leading characters
// as fit in the width less three character widths, then "...".
KVL_SCRIPT(kvl_Script_iui_strTrim) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value m = (f.Line(2), f.Call(b_string_hash_to_newline, "M"_k));
    kvl::Value cw = f.Call(b_string_width, m);
    kvl::Value trimmed = (f.Line(3), args[0]);
    kvl::Value len = (f.Line(4), f.Call(b_string_length, args[0]));
    if (f.Line(5), len * cw > args[1]) {
        // A font whose M is under a pixel wide (truncated to 0) leaves room
        // for no character: the division would have no divisor.
        kvl::Value fit = 0;
        if (cw.AsInt64() != 0) fit = kvl::Div(args[1], cw) - 3;
        kvl::Value n = (f.Line(6), f.Call(b_max, fit, 0));
        kvl::Value head = f.Call(b_string_copy, args[0], 1, n);
        trimmed = head + "..."_k;
    }
    return f.Line(8), f.Return(trimmed);
}

namespace {
// The unshifted and shifted characters of one key.
struct KeyPair {
    int32_t unshifted, shifted;
};
constexpr KeyPair kKeyPairs[] = {
    {48, 41}, {49, 33}, {50, 64}, {51, 35}, {52, 36},  {53, 37},  {54, 94},  {55, 38}, {56, 42}, {57, 40},
    {96, 126}, {45, 95}, {61, 43}, {91, 123}, {92, 124}, {93, 125}, {59, 58}, {39, 34}, {44, 60}, {46, 62},
    {47, 63},
};
}  // namespace

// function iui_asciiShift(code): the shifted character of the key, or the
// code unchanged.
KVL_SCRIPT(kvl_Script_iui_asciiShift) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] >= 97 && args[0] <= 122) return f.Return(args[0] - 32);
    for (const KeyPair& k : kKeyPairs)
        if (args[0] == k.unshifted) return f.Return(k.shifted);
    return f.Return(args[0]);
}

// function asciiUnShift(code): the unshifted character of the key, or the
// code unchanged (an unshifted one stays as it is).
KVL_SCRIPT(kvl_Script_asciiUnShift) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] >= 65 && args[0] <= 90) return f.Return(args[0] + 32);
    for (const KeyPair& k : kKeyPairs)
        if (args[0] == k.shifted) return f.Return(k.unshifted);
    return f.Return(args[0]);
}
