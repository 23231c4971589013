#include "runner/draw/font_runtime_functions.h"

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/font_sdf.h"
#include "runner/sprite/sprite.h"

namespace {

void SetReal(RValue& result, double x) {
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}

void SetFontRef(RValue& result, int32_t font) {
    result.flags = 0;
    result.i64 = RefValue_Make(REFTYPE_FONT, font);
    result.kind = KIND_REF;
}

// A font argument, range-tested against the table (deleted slots pass).
int32_t FontArg(RValue* args, int32_t index) {
    return ZZGRef(args, index, REFTYPE_FONT, Font_Count(), nullptr, false, false);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    const float size = ZZGF(args, 1);
    const bool bold = ZZGB(args, 2), italic = ZZGB(args, 3);
    const int32_t first = ZZGI32(args, 4), last = ZZGI32(args, 5);
    SetFontRef(result, Font_AddFromFile(name, size, bold, italic, first, last));
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int, RValue* args) { g_FontAddAntialias = ZZGB(args, 0); }

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, g_FontAddAntialias ? 1.0 : 0.0);
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t sprite = ZZGI32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    SetFontRef(result, Font_AddSprite(sprite, ZZGI32(args, 1), ZZGB(args, 2), ZZGI32(args, 3)));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t sprite = ZZGI32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    const char* characters = ZZGS(args, 1);
    SetFontRef(result, Font_AddSpriteExt(sprite, characters, ZZGB(args, 2), ZZGI32(args, 3)));
}

// The checks both replacing builtins share; false when the call stops here.
bool ReplaceChecks(RValue& result, RValue* args, int32_t* font, int32_t* sprite) {
    *font = FontArg(args, 0);
    *sprite = ZZGI32(args, 1);
    if (!Font_Exists(*font)) {
        Error_Raise("Trying to replace non-existing font.");
        return false;
    }
    if (!Sprite_Exists(*sprite)) {
        Error_Raise("Trying to replace font from non-existing sprite.");
        SetReal(result, 0);
        return false;
    }
    return true;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t font, sprite;
    if (!ReplaceChecks(result, args, &font, &sprite)) return;
    SetReal(result, Font_ReplaceSprite(font, sprite, ZZGI32(args, 2), ZZGB(args, 3), ZZGI32(args, 4)) ? 1 : 0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t font, sprite;
    if (!ReplaceChecks(result, args, &font, &sprite)) return;
    const char* characters = ZZGS(args, 2);
    SetReal(result, Font_ReplaceSpriteExt(font, sprite, characters, ZZGB(args, 3), ZZGI32(args, 4)) ? 1 : 0);
}

void F_FontEnableSDF(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = FontArg(args, 0);
    if (index < 0) return;
    CFontKV* font = Font_Get(index);
    if (!font) {
        Error_Raise("font_enable_sdf() - font not found");
        return;
    }
    if (!font->IsFreeType()) {
        Error_Raise(
            "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
            "fonts added using font_add()");
        return;
    }
    Font_SetSDF(font, ZZGB(args, 1));
}

void F_FontSDFSpread(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = FontArg(args, 0);
    if (index < 0) return;
    CFontKV* font = Font_Get(index);
    if (!font) {
        Error_Raise("font_sdf_spread() - font not found");
        return;
    }
    if (!font->IsFreeType()) {
        Error_Raise(
            "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using "
            "font_add()");
        return;
    }
    const int32_t spread = ZZGI32(args, 1);
    if (uint32_t(spread - 2) <= 30u) Font_SetSDFSpread(font, spread);
    else
        SystemConsole.Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                             spread, 2, 32);
}

void F_FontEnableEffects(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CFontKV* font = Font_Get(ZZGI32(args, 0));
    if (!font) {
        Error_Raise("font_enable_effects() - font not found");
        return;
    }
    font->effects.enabled = ZZGB(args, 1);
    if (argc > 2 && RValue_GetKind(&args[2]) == KIND_OBJECT) FontEffectParams_FromStruct(&font->effects, args[2].obj);
}

// ---- the font asset builtins ----

// A font argument read without the range test (deleted slots and numbers
// outside the table name no font).
int32_t FontArgUnchecked(RValue* args, bool quiet) {
    return ZZGRef(args, 0, REFTYPE_FONT, Font_Count(), nullptr, true, quiet);
}

CFontKV* ExistingFont(RValue* args) {
    const int32_t n = FontArg(args, 0);
    return n >= 0 ? Font_Get(n) : nullptr;
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Font_Exists(FontArgUnchecked(args, true)) ? 1 : 0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = FontArgUnchecked(args, false);
    RValue_SetStringCopy(&result, Font_Exists(n) && Font_GetName(n) ? Font_GetName(n) : "<undefined>");
}

void F_FontGetFontname(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    RValue_SetStringCopy(&result, f && f->GetName() ? f->GetName() : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    SetReal(result, f ? double(f->GetSize()) : 0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    SetReal(result, f && f->IsBold() ? 1 : 0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    SetReal(result, f && f->IsItalic() ? 1 : 0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    SetReal(result, f ? f->GetFirst() : -1);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CFontKV* f = ExistingFont(args);
    SetReal(result, f ? f->GetLast() : -1);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = FontArg(args, 0);
    SetReal(result, 0);
    if (!Font_Exists(n)) {
        Error_Raise("Trying to delete non-existing font.");
        return;
    }
    SetReal(result, Font_Delete(n) ? 1 : 0);
}

// Glyphs are cached as they are drawn; there is no size to set.
void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

const BuiltinFunctionEntry kBuiltins[] = {
    {"font_set_cache_size", F_FontSetCacheSize, 2},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

// These take their places in the graphics family, after the font getters.
const BuiltinFunctionEntry kSDFBuiltins[] = {
    {"font_enable_sdf", F_FontEnableSDF, 2},
    {"font_sdf_spread", F_FontSDFSpread, 2},
    {"font_enable_effects", F_FontEnableEffects, 2},
};

}  // namespace

std::span<const BuiltinFunctionEntry> FontRuntimeFunctions_Builtins() { return kBuiltins; }
std::span<const BuiltinFunctionEntry> FontRuntimeFunctions_SDFBuiltins() { return kSDFBuiltins; }

void FontRuntimeFunctions_Register() {
    for (const BuiltinFunctionEntry& f : kBuiltins) Function_Add(f.name, f.function, f.argCount, 1);
}
