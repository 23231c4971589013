#include "runner/draw/draw_functions.h"

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/draw/colour.h"
#include "runner/draw/colour_functions.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"

namespace {

// draw_clear(col): always opaque, whatever the draw alpha.
void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Draw_Clear(uint32_t(ZZGI32(args, 0)) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Draw_ClearAlpha(uint32_t(ZZGI32(args, 0)), ZZGF(args, 1));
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

}  // namespace

void DrawFunctions_Register() {
    // Drawing starts in opaque white once the builtins exist; the game
    // options, read next, may choose another colour.
    Draw_SetColourWord(0xFFFFFFFFu);
    Function_Add("draw_clear", F_DrawClear, 1, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2, 1);
    Function_Add("draw_clear_depth", F_DrawClearDepth, 1, 1);
    Function_Add("draw_clear_stencil", F_DrawClearStencil, 1, 1);
    Function_Add("draw_clear_ext", F_DrawClearExt, -1, 1);
    ColourFunctions_Register();
}
