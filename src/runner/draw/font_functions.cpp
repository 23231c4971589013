// The text and font builtins.
#include "runner/draw/font_functions.h"

#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/utf8.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime_functions.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/text.h"
#include "runner/gfx/texture_page.h"

namespace {

void SetReal(RValue& result, double v) {
    result.kind = KIND_REAL;
    result.real = v;
}

// A font argument through the reference reader, range-checked against the table.
int32_t FontArg(const RValue* args, int32_t index, bool check = true) {
    return ZZGRef(args, index, REFTYPE_FONT, Font_Count(), nullptr, !check, false);
}

// A separation or wrap width of the _ext measuring builtins: a real clamped
// to the 32-bit range, then truncated.
int32_t ClampedI32(const RValue* args, int32_t index) {
    const double v = ZZGR(args, index);
    if (!(v >= -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// ---- drawing text ----------------------------------------------------------------------

void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* a) {
    Text_Draw(ZZGF(a, 0), ZZGF(a, 1), ZZGS(a, 2), -1, -1);
}
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const int32_t sep = ZZGI32(a, 3), wrap = ZZGI32(a, 4);
    Text_Draw(x, y, s, sep, wrap);
}
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const uint32_t c1 = uint32_t(ZZGI32(a, 3)), c2 = uint32_t(ZZGI32(a, 4)), c3 = uint32_t(ZZGI32(a, 5)),
                   c4 = uint32_t(ZZGI32(a, 6));
    Text_DrawColour(x, y, s, -1, -1, c1, c2, c3, c4, ZZGF(a, 7));
}
void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const int32_t sep = ZZGI32(a, 3), wrap = ZZGI32(a, 4);
    const uint32_t c1 = uint32_t(ZZGI32(a, 5)), c2 = uint32_t(ZZGI32(a, 6)), c3 = uint32_t(ZZGI32(a, 7)),
                   c4 = uint32_t(ZZGI32(a, 8));
    Text_DrawColour(x, y, s, sep, wrap, c1, c2, c3, c4, ZZGF(a, 9));
}
void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const float xs = ZZGF(a, 3), ys = ZZGF(a, 4), angle = ZZGF(a, 5);
    Text_DrawTransformed(x, y, s, -1, -1, xs, ys, angle);
}
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const int32_t sep = ZZGI32(a, 3), wrap = ZZGI32(a, 4);
    const float xs = ZZGF(a, 5), ys = ZZGF(a, 6), angle = ZZGF(a, 7);
    Text_DrawTransformed(x, y, s, sep, wrap, xs, ys, angle);
}
void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const float xs = ZZGF(a, 3), ys = ZZGF(a, 4), angle = ZZGF(a, 5);
    const uint32_t c1 = uint32_t(ZZGI32(a, 6)), c2 = uint32_t(ZZGI32(a, 7)), c3 = uint32_t(ZZGI32(a, 8)),
                   c4 = uint32_t(ZZGI32(a, 9));
    Text_DrawTransformedColour(x, y, s, -1, -1, xs, ys, angle, c1, c2, c3, c4, ZZGF(a, 10));
}
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const float x = ZZGF(a, 0), y = ZZGF(a, 1);
    const char* s = ZZGS(a, 2);
    const int32_t sep = ZZGI32(a, 3), wrap = ZZGI32(a, 4);
    const float xs = ZZGF(a, 5), ys = ZZGF(a, 6), angle = ZZGF(a, 7);
    const uint32_t c1 = uint32_t(ZZGI32(a, 8)), c2 = uint32_t(ZZGI32(a, 9)), c3 = uint32_t(ZZGI32(a, 10)),
                   c4 = uint32_t(ZZGI32(a, 11));
    Text_DrawTransformedColour(x, y, s, sep, wrap, xs, ys, angle, c1, c2, c3, c4, ZZGF(a, 12));
}

// ---- measuring --------------------------------------------------------------------------

void F_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    SetReal(result, Text_MeasureStringExt(ZZGS(a, 0), -1, -1, 0.0f));
}
void F_StringHeight(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    SetReal(result, Text_MeasureString(ZZGS(a, 0), -1, -1));
}
void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    const char* s = ZZGS(a, 0);
    const int32_t sep = ClampedI32(a, 1), wrap = ClampedI32(a, 2);
    SetReal(result, Text_MeasureStringExt(s, sep, wrap, 0.0f));
}
void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    const char* s = ZZGS(a, 0);
    const int32_t sep = ClampedI32(a, 1), wrap = ClampedI32(a, 2);
    SetReal(result, Text_MeasureString(s, sep, wrap));
}

// ---- the text state -----------------------------------------------------------------------

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* a) { Text_SetFont(FontArg(a, 0, false)); }
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitRef(&result, REFTYPE_FONT, Text_GetFont());
}
void F_DrawSetHAlign(RValue&, CInstance*, CInstance*, int, RValue* a) { Text_SetHAlign(ZZGI32(a, 0)); }
void F_DrawGetHAlign(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Text_GetHAlign()); }
void F_DrawSetVAlign(RValue&, CInstance*, CInstance*, int, RValue* a) { Text_SetVAlign(ZZGI32(a, 0)); }
void F_DrawGetVAlign(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Text_GetVAlign()); }

// ---- font getters -----------------------------------------------------------------------------

// The font of the first argument; null (raised with `missing`) for a deleted
// slot, null quietly when the reader refused the number.
CFontKV* ExistingFont(const RValue* a, const char* missing) {
    const int32_t n = FontArg(a, 0);
    if (n < 0) return nullptr;
    CFontKV* f = Font_Get(n);
    if (!f) Error_Raise("%s", missing);
    return f;
}

constexpr const char* kNoTextureFont = "trying to get texture from non-existing font";

void GlyphStruct(ZZObjectBase* glyphs, const CFontKV* f, const FontGlyph* g) {
    char name[8];
    char* at = name;
    Utf8_PutChar(&at, g->ch);
    *at = 0;
    RValue v;
    ZZObjectBase* s = RValue_NewStruct(&v);
    glyphs->AddRValueByName(name, &v);
    RValue_Release(&v);
    if (f->IsSprite()) {
        s->AddRealByName("char", g->w);
        return;
    }
    const int32_t sx = f->sheetEntry ? f->sheetEntry->sourceX : 0, sy = f->sheetEntry ? f->sheetEntry->sourceY : 0;
    s->AddRealByName("char", g->ch);
    s->AddRealByName("x", g->x + sx);
    s->AddRealByName("y", g->y + sy);
    s->AddRealByName("w", g->w);
    s->AddRealByName("h", g->h);
    s->AddRealByName("shift", g->shift);
    s->AddRealByName("offset", g->offset);
    s->AddRealByName("yoffset", g->yoffset);
    if (g->kerningCount) {
        RValue arr;
        RValue_InitUnset(&arr);
        ArrayRecord* record = RValue_NewOwnedArray(&arr);
        for (uint32_t k = 0; k < g->kerningCount; ++k) {
            RValue n;
            RValue_InitReal(&n, g->Kerning()[k].previous);
            ArrayRecord_Append(record, &n);
            RValue_InitReal(&n, g->Kerning()[k].amount);
            ArrayRecord_Append(record, &n);
        }
        s->AddRValueByName("kerning", &arr);
        RValue_Release(&arr);
    }
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    const int32_t n = FontArg(a, 0);
    CFontKV* f = n >= 0 ? Font_Get(n) : nullptr;
    if (!f) return;
    ZZObjectBase* info = RValue_NewStruct(&result);
    info->AddIntByName("ascenderOffset", f->ascenderOffset);
    info->AddIntByName("ascender", f->ascender);
    info->AddRealByName("size", f->GetSize());
    info->AddReferenceByName("spriteIndex", RefValue_Make(REFTYPE_SPRITE, f->spriteIndex));
    info->AddIntByName("texture", f->TextureId());
    info->AddStringByName("name", f->GetName() ? f->GetName() : "");
    info->AddBoolByName("bold", f->IsBold());
    info->AddBoolByName("italic", f->IsItalic());
    info->AddBoolByName("freetype", f->IsFreeType());
    info->AddIntByName("sdfSpread", f->GetSDFSpread());
    info->AddBoolByName("sdfEnabled", f->IsSDF());
    info->AddBoolByName("effectsEnabled", f->effects.enabled);
    RValue params;
    RValue_InitUnset(&params);
    FontEffectParams_ToStruct(f->effects, &params);
    info->AddRValueByName("effectParams", &params);
    RValue_Release(&params);
    RValue glyphsValue;
    ZZObjectBase* glyphs = RValue_NewStruct(&glyphsValue);
    info->AddRValueByName("glyphs", &glyphsValue);
    RValue_Release(&glyphsValue);
    for (int32_t i = 0; i < f->glyphCount; ++i) GlyphStruct(glyphs, f, f->glyphs[i]);
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontKV* f = ExistingFont(a, kNoTextureFont);
    if (!f) return;
    // Scripts hold handles, never addresses: the entry's handle or the page.
    SetReal(result, f->GetTextureHandle());
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontKV* f = ExistingFont(a, kNoTextureFont);
    if (!f) return;
    float left = 0, top = 0, right = 1, bottom = 1;
    const TexturePage* page = f->sheetEntry ? Texture_GetRecord(TPE_TextureId(*f->sheetEntry)) : nullptr;
    if (page && page->texture) {
        const TexturePageEntry& e = *f->sheetEntry;
        left = float(e.sourceX) * page->texelWidth;
        top = float(e.sourceY) * page->texelHeight;
        right = float(e.sourceX + e.sourceWidth) * page->texelWidth;
        bottom = float(e.sourceY + e.sourceHeight) * page->texelHeight;
    }
    RValue_CreateRealArray(&result, 4, double(left), double(top), double(right), double(bottom));
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontKV* f = ExistingFont(a, kNoTextureFont);
    if (!f) return;
    const FontGlyph* g = f->FindGlyph(ZZGI32(a, 1), true);
    if (!g) return;
    const int32_t sx = f->sheetEntry ? f->sheetEntry->sourceX : 0, sy = f->sheetEntry ? f->sheetEntry->sourceY : 0;
    ZZObjectBase* s = RValue_NewStruct(&result);
    s->AddRealByName("x", g->x + sx);
    s->AddRealByName("y", g->y + sy);
}

void F_FontGetSDFEnabled(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontKV* f = ExistingFont(a, "font_get_sdf_enabled() - font not found");
    if (f) SetReal(result, f->IsSDF() ? 1 : 0);
}

void F_FontGetSDFSpread(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontKV* f = ExistingFont(a, "font_get_sdf_spread() - font not found");
    if (f) SetReal(result, f->GetSDFSpread());
}

}  // namespace

void FontFunctions_RegisterGlyphGetters() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("font_get_uvs", F_FontGetUVs, 2, 1);
    Function_Add("font_get_info", F_FontGetInfo, 1, 1);
    Function_Add("font_cache_glyph", F_FontCacheGlyph, 2, 1);
}

void FontFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    static const struct {
        const char* name;
        BuiltinFunction function;
        int32_t args;
    } kFunctions[] = {
        {"font_get_texture", F_FontGetTexture, 1},
        {"font_get_sdf_enabled", F_FontGetSDFEnabled, 1},
        {"font_get_sdf_spread", F_FontGetSDFSpread, 1},
    };
    for (const auto& f : kFunctions) Function_Add(f.name, f.function, f.args, 1);
    for (const BuiltinFunctionEntry& f : FontRuntimeFunctions_SDFBuiltins())
        Function_Add(f.name, f.function, f.argCount, 1);
}

void FontFunctions_RegisterText() {
    KV_ASSERT(Thread_IsMain());
    static const struct {
        const char* name;
        BuiltinFunction function;
        int32_t args;
    } kFunctions[] = {
        {"draw_get_font", F_DrawGetFont, 0},
        {"draw_set_font", F_DrawSetFont, 1},
        {"draw_get_halign", F_DrawGetHAlign, 0},
        {"draw_set_halign", F_DrawSetHAlign, 1},
        {"draw_get_valign", F_DrawGetVAlign, 0},
        {"draw_set_valign", F_DrawSetVAlign, 1},
        {"draw_text", F_DrawText, 3},
        {"draw_text_ext", F_DrawTextExt, 5},
        {"draw_text_colour", F_DrawTextColour, 8},
        {"draw_text_color", F_DrawTextColour, 8},
        {"draw_text_ext_colour", F_DrawTextExtColour, 10},
        {"draw_text_ext_color", F_DrawTextExtColour, 10},
        {"draw_text_transformed", F_DrawTextTransformed, 6},
        {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
        {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
        {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
        {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
        {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
        {"string_width", F_StringWidth, 1},
        {"string_height", F_StringHeight, 1},
        {"string_width_ext", F_StringWidthExt, 3},
        {"string_height_ext", F_StringHeightExt, 3},
    };
    for (const auto& f : kFunctions) Function_Add(f.name, f.function, f.args, 1);
}

void draw_set_font_direct(int32_t font) {
    KV_ASSERT(Thread_IsMain());
    Text_SetFont(font);
}
void draw_set_halign_direct(int32_t align) {
    KV_ASSERT(Thread_IsMain());
    Text_SetHAlign(align);
}
void draw_set_valign_direct(int32_t align) {
    KV_ASSERT(Thread_IsMain());
    Text_SetVAlign(align);
}
