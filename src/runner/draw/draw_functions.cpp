#include "runner/draw/draw_functions.h"

#include <iterator>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/draw/colour.h"
#include "runner/draw/colour_functions.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/primitive_functions.h"
#include "runner/gfx/readback.h"
#include "runner/window/view_mapping.h"

namespace {

int32_t (*g_viewCurrent)() = nullptr;

// ---- reading pixels ----

// One pixel of the screen texture at room (x, y) seen through the view being
// drawn; the real 0 when nothing could be read.
void ReadPixel(RValue& result, RValue* args) {
    const float x = ZZGF(args, 0);
    const float y = ZZGF(args, 1);
    int32_t px = 0, py = 0;
    View_RoomToWindowForView(g_viewCurrent ? g_viewCurrent() : 0, x, y, &px, &py);
    Graphics_ReadPixel(px, py, &result);
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) { ReadPixel(result, args); }

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReadPixel(result, args);
    Draw_DropPixelAlpha(&result);
}

// ---- the draw state ----

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) { Draw_SetColour(uint32_t(ZZGI32(args, 0))); }
// The colour without the alpha byte the colour word carries.
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, double(Draw_GetColour() & 0xFFFFFFu));
}
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) { Draw_SetAlpha(ZZGF(args, 0)); }
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, double(Draw_GetAlpha()));
}
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Draw_SetCirclePrecision(ZZGI32(args, 0));
}
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, double(Draw_GetCirclePrecision()));
}
void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args) { Draw_SetCornerIds(ZZGB(args, 0)); }

// ---- the clears ----

// draw_clear(col): always opaque, whatever the draw alpha.
void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Draw_Clear(uint32_t(ZZGI32(args, 0)) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t colour = uint32_t(ZZGI32(args, 0));
    Draw_ClearAlpha(colour, ZZGF(args, 1));
}

void F_DrawClearDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("draw_clear_depth() - should be passed a single parameter");
        return;
    }
    Draw_ClearDepth(ZZGF(args, 0));
}

void F_DrawClearStencil(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("draw_clear_stencil() - should be passed a single parameter");
        return;
    }
    Draw_ClearStencil(ZZGI32(args, 0));
}

// draw_clear_ext([col, alpha, depth, stencil]): an argument left out or
// undefined is not cleared; colour and alpha come together.
void F_DrawClearExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    auto given = [&](int i) { return argc > i && args[i].kind != KIND_UNDEFINED; };
    const bool col = given(0), alpha = given(1), depth = given(2), stencil = given(3);
    if (col && !alpha) {
        Error_Raise("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
        return;
    }
    if (alpha && !col) {
        Error_Raise("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
        return;
    }
    const uint32_t c = col ? uint32_t(ZZGI32(args, 0)) : 0;
    const float a = alpha ? ZZGF(args, 1) : 0.0f;
    const float d = depth ? ZZGF(args, 2) : 0.0f;
    const int32_t s = stencil ? ZZGI32(args, 3) : 0;
    Draw_ClearExt(col, c | (Colour_AlphaToByte(a) << 24), depth, d, stencil, s);
}

// ---- the drawing switches ----

template <bool DrawSwitches::*Switch>
void F_EnableSwitch(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_DrawSwitches.*Switch = ZZGB(args, 0);
}
template <bool DrawSwitches::*Switch>
void F_GetSwitch(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetBool(result, g_DrawSwitches.*Switch);
}
// Held to 0..1; a level that is not a number reads 0.
template <float DrawSwitches::*Level>
void F_SetLevel(RValue&, CInstance*, CInstance*, int, RValue* args) {
    float level = ZZGF(args, 0);
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    g_DrawSwitches.*Level = level;
}
template <float DrawSwitches::*Level>
void F_GetLevel(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, double(g_DrawSwitches.*Level));
}

// A builtin under its name and, for a colour variant, under its "color" twin.
struct Entry {
    const char* name;
    const char* twin;
    BuiltinFunction function;
    int32_t args;
};

template <size_t N>
void AddAll(const Entry (&entries)[N]) {
    for (const Entry& e : entries) {
        Function_Add(e.name, e.function, e.args, 1);
        if (e.twin) Function_Add(e.twin, e.function, e.args, 1);
    }
}

}  // namespace

void Draw_DropPixelAlpha(RValue* value) {
    KV_ASSERT(Thread_IsMain());
    switch (RValue_GetKind(value)) {
        case KIND_REAL: value->real = double(int64_t(value->real) & 0xFFFFFF); break;
        case KIND_ARRAY:
            if (value->arr) Array_Resize(value->arr, 3);
            break;
        default: break;
    }
}

void DrawFunctions_SetViewReader(int32_t (*viewCurrent)()) {
    KV_ASSERT(Thread_IsMain());
    g_viewCurrent = viewCurrent;
}

void DrawFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    // Drawing starts in opaque white once the builtins exist; the game
    // options, read next, may choose another colour.
    Draw_SetColourWord(0xFFFFFFFFu);
    DrawSwitches_Reset();
    static const Entry kFirst[] = {
        {"draw_getpixel", nullptr, F_DrawGetPixel, 2},
        {"draw_getpixel_ext", nullptr, F_DrawGetPixelExt, 2},
        {"draw_set_colour", "draw_set_color", F_DrawSetColour, 1},
        {"draw_get_colour", "draw_get_color", F_DrawGetColour, 0},
        {"draw_set_alpha", nullptr, F_DrawSetAlpha, 1},
        {"draw_get_alpha", nullptr, F_DrawGetAlpha, 0},
    };
    AddAll(kFirst);
    ColourFunctions_Register();
    static const Entry kClears[] = {
        {"draw_clear", nullptr, F_DrawClear, 1},
        {"draw_clear_alpha", nullptr, F_DrawClearAlpha, 2},
        {"draw_clear_depth", nullptr, F_DrawClearDepth, 1},
        {"draw_clear_stencil", nullptr, F_DrawClearStencil, 1},
        {"draw_clear_ext", nullptr, F_DrawClearExt, -1},
    };
    AddAll(kClears);
    PrimitiveFunctions_Register();
    static const Entry kPrecision[] = {
        {"draw_set_circle_precision", nullptr, F_DrawSetCirclePrecision, 1},
        {"draw_get_circle_precision", nullptr, F_DrawGetCirclePrecision, 0},
    };
    AddAll(kPrecision);
    PrimitiveBuilderFunctions_Register();
}

void DrawFunctions_RegisterCornerId() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1, 1);
}

void DrawFunctions_RegisterSkeletonSwitches() {
    KV_ASSERT(Thread_IsMain());
    static const Entry kEntries[] = {
        {"draw_enable_skeleton_blendmodes", nullptr, F_EnableSwitch<&DrawSwitches::skeletonBlendModes>, 1},
        {"draw_get_enable_skeleton_blendmodes", nullptr, F_GetSwitch<&DrawSwitches::skeletonBlendModes>, 0},
        {"draw_enable_skeleton_blend_override", nullptr, F_EnableSwitch<&DrawSwitches::skeletonBlendOverride>, 1},
        {"draw_get_enable_skeleton_blend_override", nullptr, F_GetSwitch<&DrawSwitches::skeletonBlendOverride>, 0},
    };
    AddAll(kEntries);
}

void DrawFunctions_RegisterVectorSwitches() {
    KV_ASSERT(Thread_IsMain());
    static const Entry kEntries[] = {
        {"draw_enable_swf_aa", nullptr, F_EnableSwitch<&DrawSwitches::swfAntialias>, 1},
        {"draw_set_swf_aa_level", nullptr, F_SetLevel<&DrawSwitches::swfAntialiasLevel>, 1},
        {"draw_get_swf_aa_level", nullptr, F_GetLevel<&DrawSwitches::swfAntialiasLevel>, 0},
        {"draw_enable_svg_aa", nullptr, F_EnableSwitch<&DrawSwitches::svgAntialias>, 1},
        {"draw_set_svg_aa_level", nullptr, F_SetLevel<&DrawSwitches::svgAntialiasLevel>, 1},
        {"draw_get_svg_aa_level", nullptr, F_GetLevel<&DrawSwitches::svgAntialiasLevel>, 0},
    };
    AddAll(kEntries);
}
