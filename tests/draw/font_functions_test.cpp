// The font getters through the builtin table for a font whose glyph sheet is
// a piece of a page: coordinates shifted by the sheet's place on the page,
// the texture handle that leads back to the sheet, and the measuring
// builtins' clamped arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_test_support.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/draw/font.h"
#include "runner/draw/font_functions.h"
#include "runner/draw/text.h"
#include "runner/gfx/texture_page.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class FontBuiltins : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        RuntimeState_Reset();
        Texture_FreeAll();
        Font_Init();
        FontFunctions_RegisterGlyphGetters();
        FontFunctions_Register();
        FontFunctions_RegisterText();
        Error_ClearPending();
        page_ = Texture_CreateEmpty(256, 128, false, false, 6);
        ASSERT_GE(page_, 0);
        sheet_ = TexturePageEntry{64, 32, 128, 64, 0, 0, 128, 64, 128, 64, int16_t(page_)};
        CFontKV* f = new CFontKV();
        f->glyphCount = 1;
        f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*), false));
        f->ownsGlyphRecords = true;
        FontGlyph* g = static_cast<FontGlyph*>(KV_ALLOC(sizeof(FontGlyph), true));
        g->ch = 'A', g->x = 5, g->y = 7, g->w = 8, g->h = 12, g->shift = 10;
        f->glyphs[0] = g;
        f->lineHeight = 12;
        f->sheetEntry = &sheet_;
        font_ = Font_Append(f, "fnt_sheet");
    }
    void TearDown() override {
        Text_FreeDefaultFont();
        Font_Init();
        Texture_FreeAll();
        RuntimeState_Reset();
        DrawRecordTest::TearDown();
    }
    static HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltin(name, args); }
    static double Element(const RValue& array, int32_t i) { return RValue_ArrayElementPtr(&array, i)->real; }

    int32_t page_ = -1, font_ = -1;
    TexturePageEntry sheet_{};
};

TEST_F(FontBuiltins, SheetFontsAnswerPlacesOnTheirPage) {
    const HeldValue uvs = Call("font_get_uvs", {Real(font_), Real(0)});
    ASSERT_EQ(RValue_ArrayLength(&uvs), 4);
    EXPECT_DOUBLE_EQ(Element(uvs, 0), 0.25);
    EXPECT_DOUBLE_EQ(Element(uvs, 1), 0.25);
    EXPECT_DOUBLE_EQ(Element(uvs, 2), 0.75);
    EXPECT_DOUBLE_EQ(Element(uvs, 3), 0.75);

    const HeldValue texture = Call("font_get_texture", {Real(font_)});
    ASSERT_EQ(texture.kind, uint32_t(KIND_REAL));
    EXPECT_GT(texture.real, double(Texture_Count()));
    EXPECT_EQ(TPE_FromHandle(texture.real), &sheet_);
    EXPECT_EQ(Texture_IdFromValue(texture.real), page_);

    const HeldValue cached = Call("font_cache_glyph", {Real(font_), Real('A')});
    ASSERT_EQ(cached.kind, uint32_t(KIND_OBJECT));
    const RValue* x = cached.obj->FindSlot(Variable_FindId("x"));
    const RValue* y = cached.obj->FindSlot(Variable_FindId("y"));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->real, 69);
    EXPECT_EQ(y->real, 39);
    EXPECT_EQ(Call("font_cache_glyph", {Real(font_), Real('B')}).kind, uint32_t(KIND_UNDEFINED));
}

TEST_F(FontBuiltins, MeasuringClampsItsWidths) {
    Call("draw_set_font", {Real(font_)});
    struct Case {
        const char* name;
        double separation, wrap, want;
    } cases[] = {
        {"string_width_ext", -1, 1e12, 20},      // no wrapping in practice (the font has no space)
        {"string_width_ext", -1, -1e12, 20},     // below 0: none
        {"string_width_ext", -1, 10, 10},        // one A a line
        {"string_height_ext", -1, 10, 24},
        {"string_height_ext", 1e12, 10, 2147483647},  // saturated, not wrapped round
        {"string_height_ext", -5, -1, 12},
    };
    for (const Case& c : cases) {
        RValue text = Str("A A");
        const HeldValue got = Call(c.name, {text, Real(c.separation), Real(c.wrap)});
        RValue_Release(&text);
        EXPECT_DOUBLE_EQ(got.real, c.want) << c.name << " " << c.separation << " " << c.wrap;
    }
}

}  // namespace
