// The day as evenly spaced keys, each a tint colour, five shader arguments and
// a sunlight level; both day-and-night objects fill the same twelve and
// interpolate between the key before and the key after their time of day.
#include "game/effects/effects.h"

namespace {

struct DayKey {
    int32_t red, green, blue;
    double arg[5];
    double sun;
};

// 00:00, 02:00, ... 22:00. The sun rises after 04:00, stands highest at noon
// and is gone by 20:00: the tree of room 28 makes its nutrition from this
// sunlight alone, so a day without it would leave the tree nothing to grow
// on in any weather.
constexpr DayKey kDayKeys[12] = {
    {10, 100, 205, {0.6, 1.0, -0.3, 0.8, 0.65}, 0},     {20, 105, 195, {0.65, 0.9, -0.3, 0.7, 0.65}, 0},
    {50, 50, 155, {0.8, 0.6, -0.25, 0.2, 0.8}, 0},      {125, 70, 175, {1.0, 0.85, -0.1, -0.5, 0.6}, 20},
    {160, 145, 100, {1.2, 0.65, -0.03, 0, 1.0}, 50},    {128, 128, 128, {1.0, 1.0, 0, 0, 1.0}, 80},
    {128, 128, 128, {1.2, 0.85, 0.05, 0, 1.0}, 100},    {128, 128, 128, {1.0, 1.0, 0, 0, 1.0}, 80},
    {140, 130, 120, {1.1, 0.8, 0, 0, 1.0}, 50},         {145, 120, 90, {1.1, 0.75, -0.15, 0, 1.0}, 20},
    {100, 10, 140, {1.25, 0.7, -0.3, -0.5, 0.6}, 0},    {30, 30, 135, {0.8, 0.6, -0.3, 0.2, 0.8}, 0},
};

// lerp(row_prev[i], row_next[i], amount) of one table variable.
kvl::Value LerpCell(kvl::Frame& f, const CodeLinkVarRef& table, const kvl::Value& prev, const kvl::Value& next,
                    int32_t i, const kvl::Value& amount) {
    kvl::Value rows = f.Self(table);
    kvl::Value a = kvl::At(kvl::At(rows, prev), i);
    kvl::Value b = kvl::At(kvl::At(rows, next), i);
    return f.Call(b_lerp, a, b, amount);
}

}  // namespace

// function scr_add_key_time(red, green, blue, a0, a1, a2, a3, a4, sun): the
// next row of the table, or row 0 while it holds the placeholder.
KVL_SCRIPT(kvl_Script_scr_add_key_time) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 9);
    kvl::Value sun = args[8];
    if (f.Line(2), sun.IsUndefined()) sun = 0;
    kvl::Value colours = (f.Line(3), f.Self(v_color));
    kvl::Value first = kvl::At(kvl::At(colours, 0), 0);
    kvl::Value n = 0;
    if (!first.IsUndefined()) n = f.Call(b_array_height_2d, colours);
    // A row is written whole: the rows are new, or row 0's placeholder.
    kvl::Value r = (f.Line(4), args[0] / 255);
    kvl::Value g = args[1] / 255;
    kvl::Value b = args[2] / 255;
    kvl::Value colour = f.Array(r, g, b);
    f.SelfAt(v_color, n) = colour;
    kvl::Value shaderArgs = (f.Line(5), f.Array(args[3], args[4], args[5], args[6], args[7]));
    f.SelfAt(v_arg, n) = shaderArgs;
    f.Line(6), f.SelfAt(v_sun, n) = sun;
    return f.Return();
}

EFFECTS_BINDER(scr_add_key_time)

namespace effects {

void AddDayKeys(kvl::Frame& f) {
    for (const DayKey& k : kDayKeys)
        f.Call(kvl_Script_scr_add_key_time, k.red, k.green, k.blue, k.arg[0], k.arg[1], k.arg[2], k.arg[3], k.arg[4],
               k.sun);
    kvl::Value colours = f.Self(v_color);
    kvl::Value numb = f.Call(b_array_height_2d, colours);
    f.Self(v_numb) = numb;
}

kvl::Value EvaluateDayKeys(kvl::Frame& f) {
    // The runtime's comparison: a time within the epsilon of 1 stays.
    if (f.Self(v_time) > 1) f.Self(v_time) -= 1;
    kvl::Value time = f.Self(v_time);
    kvl::Value numb = f.Self(v_numb);
    kvl::Value scaled = f.Call(b_floor, time * numb);
    kvl::Value prev = f.Call(b_min, scaled, numb - 1);
    f.Self(v_key_prev) = prev;
    kvl::Value next = (prev + 1) % numb;
    f.Self(v_key_next) = next;
    kvl::Value amount = (time - prev / numb) * numb;
    kvl::Value c0 = LerpCell(f, v_color, prev, next, 0, amount);
    kvl::Value c1 = LerpCell(f, v_color, prev, next, 1, amount);
    kvl::Value c2 = LerpCell(f, v_color, prev, next, 2, amount);
    kvl::Value mix = f.Array(c0, c1, c2);
    f.Self(v_color_mix) = mix;
    return amount;
}

kvl::Value MixDayArgs(kvl::Frame& f, const kvl::Value& amount, const kvl::Value& fog) {
    kvl::Value prev = f.Self(v_key_prev);
    kvl::Value next = f.Self(v_key_next);
    kvl::Value a[5];
    for (int32_t i = 0; i < 5; ++i) a[i] = LerpCell(f, v_arg, prev, next, i, amount);
    a[2] = a[2] + fog;
    return f.Array(a[0], a[1], a[2], a[3], a[4]);
}

void DrawDayDebug(kvl::Frame& f) {
    kvl::Value hours = f.Self(v_time) * 24;
    kvl::Value hourText = f.Call(b_string, hours);
    f.Call(b_draw_text, 0, 0, hourText);
    const CodeLinkVarRef* rows[] = {&v_color_mix, &v_arg_mix};
    const int32_t counts[] = {3, 5};
    for (int32_t r = 0; r < 2; ++r) {
        kvl::Value values = f.Self(*rows[r]);
        kvl::Value line = ""_k;
        for (int32_t i = 0; i < counts[r]; ++i) {
            kvl::Value part = f.Call(b_string, kvl::At(values, i));
            if (i > 0) line = line + " "_k;
            line = line + part;
        }
        f.Call(b_draw_text, 0, 32 * (r + 1), line);
    }
}

}  // namespace effects
