// SDF fonts and font effects: the uniform values each pass feeds its program,
// the passes a text drawing call makes, the effect settings scripts set, and
// the builtins of SDF fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "draw/draw_test_support.h"
#include "runner/base/file_read.h"
#include "runner/core/reftype.h"
#include "runner/draw/font.h"
#include "runner/draw/font_functions.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/font_runtime_functions.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/glyph_cache.h"
#include "runner/draw/text.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture_page.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

char* ReadFromDejaVu(const char* name, uint32_t* size) {
    if (std::strchr(name, '/')) return nullptr;
    return File_ReadWhole((std::string("/usr/share/fonts/truetype/dejavu/") + name).c_str(), 64u << 20, true, size);
}

TEST(FontSDFUniforms, ThresholdsAndDistanceScale) {
    FontEffectParams p;
    p.enabled = true;
    p.outlineEnable = true;
    p.glowEnable = true;
    const FontSDFUniforms u = FontSDF_ComputeUniforms(kFontSDF_Effect, p, 8, 1024, 1024);
    EXPECT_FLOAT_EQ(u.coreThreshold, 0.5f);
    EXPECT_FLOAT_EQ(u.outlineThreshold, 0.4375f);  // outline distance 1
    EXPECT_FLOAT_EQ(u.glowMinMax[0], 0.001f);      // glow end 32, clamped
    EXPECT_FLOAT_EQ(u.glowMinMax[1], 0.5f);        // glow start 0
    EXPECT_FLOAT_EQ(u.distUV[0], 51.2f);
    EXPECT_FLOAT_EQ(u.distUV[1], 51.2f);
    EXPECT_EQ(u.drawGlow, 1.0f);
    EXPECT_EQ(u.drawOutline, 1.0f);
    EXPECT_FLOAT_EQ(u.coreColour[0], 1.0f);
    // Colours: red in the low byte, each channel over 255, the alpha as given.
    p.outlineColour = 0x00FF8000;
    p.outlineAlpha = 0.25f;
    const FontSDFUniforms o = FontSDF_ComputeUniforms(kFontSDF_Effect, p, 8, 512, 256);
    EXPECT_FLOAT_EQ(o.outlineColour[0], 0.0f);
    EXPECT_FLOAT_EQ(o.outlineColour[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(o.outlineColour[2], 1.0f);
    EXPECT_FLOAT_EQ(o.outlineColour[3], 0.25f);
    EXPECT_FLOAT_EQ(o.distUV[0], 25.6f);
    EXPECT_FLOAT_EQ(o.distUV[1], 12.8f);

    const struct {
        float v, thickness;
        int32_t spread;
        float t;
    } cases[] = {
        {0, 0, 8, 0.5f}, {1, 0, 8, 0.4375f}, {32, 0, 8, 0.001f}, {-8, 0, 8, 0.9999f}, {0, 4, 8, 0.25f}, {0, 0, 2, 0.5f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(FontSDF_Threshold(c.v, c.thickness, c.spread), c.t) << c.v;

    // The shadow's soft side is not clamped.
    p.dropShadowSoftness = 40;
    const FontSDFUniforms b = FontSDF_ComputeUniforms(kFontSDF_Blur, p, 8, 64, 64);
    EXPECT_FLOAT_EQ(b.blurMinMax[0], 0.001f);
    EXPECT_FLOAT_EQ(b.blurMinMax[1], 1.0f - (-20.0f / 16.0f + 0.5f));
    EXPECT_FLOAT_EQ(b.blurColour[3], 1.0f);
    EXPECT_FLOAT_EQ(b.blurColour[0], 0.0f);
}

class FontSDF : public DrawRecordTest {
protected:
    void SetUp() override {
        DrawRecordTest::SetUp();
        RuntimeState_Reset();
        FontRuntime_Install();
        Font_SetFileReaders({nullptr, ReadFromDejaVu});
        Font_Init();
        Font_InitSDFShaders();
        FontFunctions_RegisterGlyphGetters();
        FontFunctions_Register();
        FontFunctions_RegisterText();
        FontRuntimeFunctions_Register();
        Error_ClearPending();
    }
    void TearDown() override {
        Font_ReleaseSDFShaders();
        Font_Shutdown();
        // The pages fonts made, as shutdown frees them.
        Texture_FreeAll();
        Font_SetFileReaders({});
        Graphics_SetDeviceReleaseHook(nullptr);
        RuntimeState_Reset();
        DrawRecordTest::TearDown();
    }
    CFontKV* Sans(int32_t* number = nullptr) {
        const int32_t n = Font_AddFromFile("DejaVuSans.ttf", 24, false, false, 32, 127);
        if (number) *number = n;
        return Font_Get(n);
    }
    static HeldValue Call(const char* name, std::vector<RValue> args) { return CallBuiltin(name, args); }
    static RValue FontRef(int32_t n) { return Kind(KIND_REF, RefValue_Make(REFTYPE_FONT, n)); }
};

// A pass with effects but no shadow binds the effect program once; with a
// drop shadow a blur pass comes first; a second begin binds nothing.
TEST_F(FontSDF, PassesAndModes) {
    ASSERT_TRUE(Font_HasSDFShader(kFontSDF_Plain));
    ASSERT_TRUE(Font_HasSDFShader(kFontSDF_Effect));
    ASSERT_TRUE(Font_HasSDFShader(kFontSDF_Blur));
    CFontKV* f = Sans();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(Font_HasDropShadowPass(f, nullptr)) << "not an SDF font";
    Font_SetSDF(f, true);
    EXPECT_FALSE(Font_HasDropShadowPass(f, nullptr)) << "effects off";
    FontEffectParams p;
    p.enabled = true;
    EXPECT_FALSE(Font_HasDropShadowPass(f, &p));
    p.dropShadowEnable = true;
    EXPECT_TRUE(Font_HasDropShadowPass(f, &p));
    EXPECT_FALSE(Font_HasDropShadowPass(nullptr, &p));

    const struct {
        bool enabled, shadow, shadowPass;
        int32_t mode;
    } cases[] = {
        {false, false, false, kFontSDF_Plain}, {false, true, true, kFontSDF_Plain},
        {true, false, false, kFontSDF_Effect}, {true, false, true, kFontSDF_Effect},
        {true, true, false, kFontSDF_Effect},  {true, true, true, kFontSDF_Blur},
    };
    const uint32_t filter = g_RenderStateManager.GetSamplerState(0, 0);
    for (const auto& c : cases) {
        FontEffectParams q;
        q.enabled = c.enabled;
        q.dropShadowEnable = c.shadow;
        Font_BeginSDFDraw(f, c.shadowPass, &q);
        EXPECT_EQ(Font_ActiveSDFMode(), c.mode) << c.enabled << c.shadow << c.shadowPass;
        // The filters are linear while the pass lasts.
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 0), 1u);
        Font_EndSDFDraw();
        EXPECT_EQ(Font_ActiveSDFMode(), kFontSDF_None);
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 0), filter);
    }

    // Begun twice: the second finds a mode active and changes nothing.
    p.dropShadowEnable = false;
    p.outlineDistance = 2;
    Font_BeginSDFDraw(f, false, &p);
    const FontSDFUniforms first = Font_LastSDFUniforms();
    FontEffectParams other = p;
    other.outlineDistance = 8;
    Font_BeginSDFDraw(f, false, &other);
    EXPECT_EQ(Font_LastSDFUniforms().outlineThreshold, first.outlineThreshold);
    EXPECT_FLOAT_EQ(first.distUV[0], float(f->glyphCache->pageWidth) * 0.4f / float(f->sdfSpread));
    // A textured quad drawn meanwhile uses the SDF program and its block.
    GR_Texture* page = Texture_GetRecord(f->texturePage)->texture;
    ASSERT_NE(Graphics_AllocVerts(kPrim_TriangleList, page, sizeof(VertexPCT), 3), nullptr);
    Rec().ClearLog();
    Graphics_Flush();
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    bool blockBound = false;
    for (const RecordCall& c : Calls(kRecord_SetUniformBuffer))
        blockBound |= c.arg[0] == 1 && c.arg[1] == 1 && c.object[0];
    EXPECT_TRUE(blockBound);
    Font_EndSDFDraw();
    // After the pass textured quads draw with the built-in program again.
    ASSERT_NE(Graphics_AllocVerts(kPrim_TriangleList, page, sizeof(VertexPCT), 3), nullptr);
    Rec().ClearLog();
    Graphics_Flush();
    const std::vector<RecordCall> after = Calls(kRecord_Draw);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].object[0], draws[0].object[0]);
}

// draw_text in an SDF font: one pass, or with a drop shadow a blur pass moved
// by the shadow's offset before the effect pass; each pass is its own batch.
TEST_F(FontSDF, TextDrawnWithADropShadowTakesTwoPasses) {
    int32_t n = -1;
    CFontKV* f = Sans(&n);
    ASSERT_NE(f, nullptr);
    Font_SetSDF(f, true);
    Text_SetFont(n);
    const struct {
        bool effects, shadow;
        size_t passes;
    } cases[] = {{false, false, 1}, {true, false, 1}, {true, true, 2}};
    for (const auto& c : cases) {
        f->effects.enabled = c.effects;
        f->effects.dropShadowEnable = c.shadow;
        f->effects.dropShadowOffsetX = 5;
        Drawn();
        Text_Draw(10, 10, "Hi", -1, -1);
        const std::vector<DrawnBatch> batches = Drawn();
        ASSERT_EQ(batches.size(), c.passes) << c.effects << c.shadow;
        if (c.passes == 2) {
            ASSERT_FALSE(batches[0].vertices.empty());
            EXPECT_FLOAT_EQ(batches[0].vertices[0].x, batches[1].vertices[0].x + 5) << "the shadow is moved";
        }
        EXPECT_EQ(Font_ActiveSDFMode(), kFontSDF_None);
    }
    Text_SetFont(-1);
}

// Before the device goes the programs are released; on the next device they
// are made again when first needed.
TEST_F(FontSDF, ProgramsAreMadeAgainForANewDevice) {
    ASSERT_TRUE(Font_HasSDFShader(kFontSDF_Plain));
    Rec().ClearLog();
    Font_ReleaseSDFDeviceObjects();
    EXPECT_EQ(Count(kRecord_DestroyProgram), 3);
    GR_BumpDeviceGeneration();
    EXPECT_TRUE(Font_HasSDFShader(kFontSDF_Effect));
    EXPECT_EQ(Count(kRecord_CreateProgram), 3);
    EXPECT_TRUE(Font_HasSDFShader(kFontSDF_Plain));
    EXPECT_EQ(Count(kRecord_CreateProgram), 3);
}

// Start-up compiles the programs only when a font of the game is SDF;
// otherwise they are made when first asked for.
TEST_F(FontSDF, ProgramsAreMadeAtStartOnlyForAnSDFFont) {
    Font_ReleaseSDFShaders();
    Rec().ClearLog();
    Font_InitSDFShaders();
    EXPECT_EQ(Count(kRecord_CreateProgram), 0) << "no SDF font";
    EXPECT_TRUE(Font_HasSDFShader(kFontSDF_Blur));
    EXPECT_EQ(Count(kRecord_CreateProgram), 3);
    CFontKV* f = Sans();
    ASSERT_NE(f, nullptr);
    Font_SetSDF(f, true);
    Rec().ClearLog();
    Font_InitSDFShaders();
    EXPECT_EQ(Count(kRecord_DestroyProgram), 3);
    EXPECT_EQ(Count(kRecord_CreateProgram), 3) << "made at once for the SDF font";
}

TEST_F(FontSDF, NothingIsBoundForAFontWithoutAPage) {
    CFontKV empty;
    Font_BeginSDFDraw(&empty, false, nullptr);
    EXPECT_EQ(Font_ActiveSDFMode(), kFontSDF_None);
    Font_BeginSDFDraw(nullptr, false, nullptr);
    EXPECT_EQ(Font_ActiveSDFMode(), kFontSDF_None);
}

TEST_F(FontSDF, EffectSettingsFromAStruct) {
    const int32_t n = [&] {
        int32_t number = -1;
        Sans(&number);
        return number;
    }();
    ASSERT_GE(n, 0);
    CFontKV* f = Font_Get(n);
    f->effects.glowEnd = 10;
    // Two arguments only switch effects on and off.
    Call("font_enable_effects", {FontRef(n), Real(1)});
    EXPECT_TRUE(f->effects.enabled);
    EXPECT_EQ(f->effects.glowEnd, 10.0f);

    RValue s;
    ZZObjectBase* o = RValue_NewStruct(&s);
    o->AddRealByName("thickness", 100);
    o->AddRealByName("glowAlpha", -1);
    o->AddRealByName("glowEnd", 80);
    o->AddRealByName("outlineDistance", std::numeric_limits<double>::quiet_NaN());
    o->AddRealByName("coreColor", 255);
    o->AddRealByName("dropShadowOffsetX", -7.5);
    o->AddBoolByName("outlineEnable", true);
    HeldValue held(s);
    Call("font_enable_effects", {FontRef(n), Real(0), s});
    const FontEffectParams& p = f->effects;
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.thickness, 32.0f);
    EXPECT_EQ(p.glowAlpha, 0.0f);
    EXPECT_EQ(p.glowEnd, 64.0f);
    EXPECT_EQ(p.outlineDistance, 64.0f);
    EXPECT_EQ(p.coreColour, 255u);
    EXPECT_EQ(p.dropShadowOffsetX, -7.5f);
    EXPECT_TRUE(p.outlineEnable);
    EXPECT_EQ(p.glowStart, 0.0f) << "absent members stay";

    // Back as a struct, colours and distances as reals, enables as bools.
    RValue back{};
    FontEffectParams_ToStruct(p, &back);
    HeldValue heldBack(back);
    const RValue* thickness = back.obj->FindVarByName("thickness");
    ASSERT_NE(thickness, nullptr);
    EXPECT_EQ(thickness->real, 32.0);
    const RValue* outline = back.obj->FindVarByName("outlineEnable");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(RValue_GetKind(outline), uint32_t(KIND_BOOL));
}

TEST_F(FontSDF, SDFBuiltins) {
    int32_t n = -1;
    CFontKV* f = Sans(&n);
    ASSERT_NE(f, nullptr);
    HeldValue enabled = Call("font_get_sdf_enabled", {FontRef(n)});
    EXPECT_EQ(RValue_GetKind(&enabled), uint32_t(KIND_REAL));
    EXPECT_EQ(enabled.real, 0.0);
    Call("font_enable_sdf", {FontRef(n), Real(1)});
    EXPECT_EQ(Call("font_get_sdf_enabled", {FontRef(n)}).real, 1.0);
    const double spread = Call("font_get_sdf_spread", {FontRef(n)}).real;
    for (double bad : {1.0, 33.0, -4.0}) {
        ConsoleCapture log;
        Call("font_sdf_spread", {FontRef(n), Real(bad)});
        EXPECT_EQ(Call("font_get_sdf_spread", {FontRef(n)}).real, spread) << bad;
        EXPECT_TRUE(log.contains("font_sdf_spread() - specified spread value " + std::to_string(int(bad)) +
                                 " out of range (must be between 2 and 32)"))
            << bad;
    }
    for (double good : {2.0, 32.0}) {
        Call("font_sdf_spread", {FontRef(n), Real(good)});
        EXPECT_EQ(Call("font_get_sdf_spread", {FontRef(n)}).real, good);
    }

    // Errors: a deleted font, a font that is not a FreeType font, a number out of range.
    const int32_t deleted = Font_AddFromFile("DejaVuSansMono.ttf", 12, false, false, 32, 127);
    ASSERT_TRUE(Font_Delete(deleted));
    CFontKV* sheet = new CFontKV();
    sheet->valid = true;
    const int32_t plain = Font_Append(sheet, "fnt_sheet");
    Error_SetThrowing(true);
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"font_enable_sdf", {FontRef(deleted), Real(1)}, "font_enable_sdf() - font not found"},
        {"font_enable_sdf",
         {FontRef(plain), Real(1)},
         "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype fonts added "
         "using font_add()"},
        {"font_get_sdf_enabled", {FontRef(deleted)}, "font_get_sdf_enabled() - font not found"},
        {"font_sdf_spread", {FontRef(deleted), Real(4)}, "font_sdf_spread() - font not found"},
        {"font_sdf_spread",
         {FontRef(plain), Real(4)},
         "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()"},
        {"font_get_sdf_spread", {FontRef(deleted)}, "font_get_sdf_spread() - font not found"},
        {"font_enable_effects", {Real(deleted), Real(1)}, "font_enable_effects() - font not found"},
        {"font_enable_effects", {Real(1000), Real(1)}, "font_enable_effects() - font not found"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args = c.args;
        std::string error;
        CallBuiltinCatching(c.name, args, &error);
        EXPECT_EQ(error, c.message) << c.name;
        Error_ClearPending();
    }
    std::vector<RValue> outOfRange = {FontRef(Font_Count()), Real(1)};
    std::string error;
    CallBuiltinCatching("font_enable_sdf", outOfRange, &error);
    EXPECT_NE(error.find("invalid reference to (font)"), std::string::npos) << error;
    Error_ClearPending();
}

}  // namespace
