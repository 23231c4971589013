#include "runner/draw/colour_functions.h"

#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/draw/colour.h"

int32_t colour_get_red_direct(int32_t colour) { return colour & 0xFF; }
int32_t colour_get_green_direct(int32_t colour) { return (colour >> 8) & 0xFF; }
int32_t colour_get_blue_direct(int32_t colour) { return (colour >> 16) & 0xFF; }

int32_t make_colour_rgb_direct(int32_t red, int32_t green, int32_t blue) {
    // Unsigned arithmetic: a spill into the sign bit wraps instead of overflowing.
    return int32_t((uint32_t(blue) << 16) + uint32_t(green) * 256u + uint32_t(red));
}

namespace {

void SetReal(RValue& result, double x) {
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// No masking: a channel above 255 spills into the next one.
void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(make_colour_rgb_direct(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2))));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(Colour_HSVToRGB(Colour_ClampHSV(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2)))));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(colour_get_red_direct(ZZGI32(args, 0))));
}
void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(colour_get_green_direct(ZZGI32(args, 0))));
}
void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(colour_get_blue_direct(ZZGI32(args, 0))));
}
void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(Colour_RGBToHSV(ZZGI32(args, 0)).h));
}
void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(Colour_RGBToHSV(ZZGI32(args, 0)).s));
}
void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(Colour_RGBToHSV(ZZGI32(args, 0)).v));
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, double(Colour_Merge(uint32_t(ZZGI32(args, 0)), uint32_t(ZZGI32(args, 1)), ZZGF(args, 2))));
}

}  // namespace

void ColourFunctions_Register() {
    struct Entry {
        const char* colour;
        const char* color;
        BuiltinFunction function;
        int32_t args;
    };
    static const Entry kEntries[] = {
        {"make_colour_rgb", "make_color_rgb", F_MakeColourRGB, 3},
        {"make_colour_hsv", "make_color_hsv", F_MakeColourHSV, 3},
        {"colour_get_red", "color_get_red", F_ColourGetRed, 1},
        {"colour_get_green", "color_get_green", F_ColourGetGreen, 1},
        {"colour_get_blue", "color_get_blue", F_ColourGetBlue, 1},
        {"colour_get_hue", "color_get_hue", F_ColourGetHue, 1},
        {"colour_get_saturation", "color_get_saturation", F_ColourGetSaturation, 1},
        {"colour_get_value", "color_get_value", F_ColourGetValue, 1},
        {"merge_colour", "merge_color", F_MergeColour, 3},
    };
    for (const Entry& e : kEntries) {
        Function_Add(e.colour, e.function, e.args, 1);
        Function_Add(e.color, e.function, e.args, 1);
    }
}
