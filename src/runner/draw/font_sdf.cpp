#include "runner/draw/font_sdf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gpu/gpu.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/builtin_shaders.h"
#include "runner/gfx/device.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"

namespace {

FT_Library g_library = nullptr;

// Not below the maximum (or not a number) gives the maximum, not above 0 gives 0.
float ClampTo(double v, float maximum) {
    if (!(v < maximum)) return maximum;
    if (!(v > 0.0)) return 0.0f;
    return float(v);
}

}  // namespace

// ---- settings as a struct -----------------------------------------------------------------

void FontEffectParams_FromStruct(FontEffectParams* p, ZZObjectBase* object) {
    KV_ASSERT(Thread_IsMain());
    if (!p || !object) return;
    auto member = [object](const char* name) -> RValue* {
        RValue* v = object->FindVarByName(name);
        return v && RValue_GetKind(v) != KIND_UNSET ? v : nullptr;
    };
    auto colour = [&member](const char* a, const char* b, uint32_t* out) {
        RValue* v = member(a);
        if (!v) v = member(b);
        if (v) *out = uint32_t(RValue_ToInt64(v));
    };
    auto clamped = [&member](const char* name, float maximum, float* out) {
        if (RValue* v = member(name)) *out = ClampTo(RValue_ToReal(v), maximum);
    };
    auto real = [&member](const char* name, float* out) {
        if (RValue* v = member(name)) *out = float(RValue_ToReal(v));
    };
    auto flag = [&member](const char* name, bool* out) {
        if (RValue* v = member(name)) *out = RValue_ToBool(v);
    };
    if (RValue* v = member("thickness")) {
        const double t = RValue_ToReal(v);
        p->thickness = std::isnan(t) ? 32.0f : float(t < -32.0 ? -32.0 : (t > 32.0 ? 32.0 : t));
    }
    colour("coreColour", "coreColor", &p->coreColour);
    clamped("coreAlpha", 1.0f, &p->coreAlpha);
    flag("glowEnable", &p->glowEnable);
    clamped("glowStart", 64.0f, &p->glowStart);
    clamped("glowEnd", 64.0f, &p->glowEnd);
    colour("glowColour", "glowColor", &p->glowColour);
    clamped("glowAlpha", 1.0f, &p->glowAlpha);
    flag("outlineEnable", &p->outlineEnable);
    clamped("outlineDistance", 64.0f, &p->outlineDistance);
    colour("outlineColour", "outlineColor", &p->outlineColour);
    clamped("outlineAlpha", 1.0f, &p->outlineAlpha);
    flag("dropShadowEnable", &p->dropShadowEnable);
    clamped("dropShadowSoftness", 64.0f, &p->dropShadowSoftness);
    real("dropShadowOffsetX", &p->dropShadowOffsetX);
    real("dropShadowOffsetY", &p->dropShadowOffsetY);
    colour("dropShadowColour", "dropShadowColor", &p->dropShadowColour);
    clamped("dropShadowAlpha", 1.0f, &p->dropShadowAlpha);
}

void FontEffectParams_ToStruct(const FontEffectParams& p, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* s = RValue_NewStruct(out);
    s->AddRealByName("thickness", p.thickness);
    s->AddRealByName("coreColour", p.coreColour);
    s->AddRealByName("coreAlpha", p.coreAlpha);
    s->AddBoolByName("glowEnable", p.glowEnable);
    s->AddRealByName("glowStart", p.glowStart);
    s->AddRealByName("glowEnd", p.glowEnd);
    s->AddRealByName("glowColour", p.glowColour);
    s->AddRealByName("glowAlpha", p.glowAlpha);
    s->AddBoolByName("outlineEnable", p.outlineEnable);
    s->AddRealByName("outlineDistance", p.outlineDistance);
    s->AddRealByName("outlineColour", p.outlineColour);
    s->AddRealByName("outlineAlpha", p.outlineAlpha);
    s->AddBoolByName("dropShadowEnable", p.dropShadowEnable);
    s->AddRealByName("dropShadowSoftness", p.dropShadowSoftness);
    s->AddRealByName("dropShadowOffsetX", p.dropShadowOffsetX);
    s->AddRealByName("dropShadowOffsetY", p.dropShadowOffsetY);
    s->AddRealByName("dropShadowColour", p.dropShadowColour);
    s->AddRealByName("dropShadowAlpha", p.dropShadowAlpha);
}

// ---- the library and the spread -----------------------------------------------------------

void Font_InitFreeType() {
    KV_ASSERT(Thread_IsMain());
    if (g_library) return;
    const FT_Error e = FT_Init_FreeType(&g_library);
    if (e) {
        g_library = nullptr;
        SystemConsole.Output("Error while initialising FreeType %d\n", e);
        return;
    }
    FT_Int spread = 0;
    const FT_Error pe = FT_Property_Get(g_library, "bsdf", "spread", &spread);
    if (pe) SystemConsole.Output("Couldn't get SDF spread value from FreeType %d\n", pe);
    else g_FontDefaultSDFSpread = spread;
}

void Font_ShutdownFreeType() {
    KV_ASSERT(Thread_IsMain());
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
    g_FontDefaultSDFSpread = 8;
}

FT_Library Font_FreeTypeLibrary() {
    KV_ASSERT(Thread_IsMain());
    return g_library;
}

bool Font_SetRendererSpread(int32_t spread) {
    KV_ASSERT(Thread_IsMain());
    if (!g_library) return false;
    FT_Int value = spread;
    if (FT_Property_Set(g_library, "bsdf", "spread", &value)) return false;
    g_FontDefaultSDFSpread = spread;
    return true;
}

// ---- uniform values -----------------------------------------------------------------------

float FontSDF_Threshold(float v, float thickness, int32_t spread) {
    KV_ASSERT(Thread_IsMain());
    const float k = 1.0f / (2.0f * float(spread));
    const float t = 1.0f - ((thickness + v) * k + 0.5f);
    return t < 0.001f ? 0.001f : (t > 0.9999f ? 0.9999f : t);
}

namespace {
void ColourVec(uint32_t colour, float alpha, float out[4]) {
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = alpha;
}
}  // namespace

FontSDFUniforms FontSDF_ComputeUniforms(int32_t mode, const FontEffectParams& p, int32_t spread, int32_t pageWidth,
                                        int32_t pageHeight) {
    KV_ASSERT(Thread_IsMain());
    FontSDFUniforms u{};
    const float s = float(spread);
    const float th = p.thickness;
    u.distUV[0] = float(pageWidth) * 0.4f / s;
    u.distUV[1] = float(pageHeight) * 0.4f / s;
    if (mode == kFontSDF_Effect) {
        u.drawGlow = p.glowEnable ? 1.0f : 0.0f;
        u.glowMinMax[0] = FontSDF_Threshold(p.glowEnd, th, spread);
        u.glowMinMax[1] = FontSDF_Threshold(p.glowStart, th, spread);
        ColourVec(p.glowColour, p.glowAlpha, u.glowColour);
        u.drawOutline = p.outlineEnable ? 1.0f : 0.0f;
        u.outlineThreshold = FontSDF_Threshold(p.outlineDistance, th, spread);
        ColourVec(p.outlineColour, p.outlineAlpha, u.outlineColour);
        u.coreThreshold = FontSDF_Threshold(0.0f, th, spread);
        ColourVec(p.coreColour, p.coreAlpha, u.coreColour);
    } else if (mode == kFontSDF_Blur) {
        const float d = p.dropShadowSoftness;
        const float k = 1.0f / (2.0f * s);
        u.blurMinMax[0] = FontSDF_Threshold(d * 0.5f, th, spread);
        // The soft side stays unclamped, so a shadow softer than the spread still fades.
        u.blurMinMax[1] = 1.0f - ((th - d * 0.5f) * k + 0.5f);
        ColourVec(p.dropShadowColour, p.dropShadowAlpha, u.blurColour);
    }
    return u;
}

int32_t FontSDF_PassMode(const FontEffectParams& p, bool shadowPass) {
    KV_ASSERT(Thread_IsMain());
    if (!p.enabled) return kFontSDF_Plain;
    return shadowPass && p.dropShadowEnable ? kFontSDF_Blur : kFontSDF_Effect;
}

// ---- the programs -------------------------------------------------------------------------

namespace {

// The pixel-stage block every SDF program reads (std140: eight vec4).
struct SDFBlock {
    float distUV[4];
    float glowMinMax[4];
    float glowColour[4];
    float outlineColour[4];
    float coreColour[4];
    float blurMinMax[4];
    float blurColour[4];
    float switches[4];  // draw glow, draw outline, outline threshold, core threshold
};
static_assert(sizeof(SDFBlock) == 128);

#define KV_SDF_HEAD                                                                                              \
    "#version 330 core\n"                                                                                        \
    "layout(std140) uniform SDFConstantBuffer {\n"                                                               \
    "    vec4 kv_SDF_Dist_UV;\n"                                                                                 \
    "    vec4 kv_SDF_Glow_MinMax;\n"                                                                             \
    "    vec4 kv_SDF_Glow_Col;\n"                                                                                \
    "    vec4 kv_SDF_Outline_Col;\n"                                                                             \
    "    vec4 kv_SDF_Core_Col;\n"                                                                                \
    "    vec4 kv_SDF_Blur_MinMax;\n"                                                                             \
    "    vec4 kv_SDF_Blur_Col;\n"                                                                                \
    "    vec4 kv_SDF_Switches;\n"                                                                                \
    "};\n"                                                                                                       \
    "uniform sampler2D simpleTexture;\n"                                                                         \
    "in vec4 v_Colour;\n"                                                                                        \
    "in vec2 v_TexCoord;\n"                                                                                      \
    "in float v_Fog;\n"                                                                                          \
    "out vec4 o_Colour;\n" /* Half the distance one screen pixel spans, so an edge blends over about a pixel. */ \
    "float EdgeWidth() {\n"                                                                                      \
    "    return max(0.5 * length(fwidth(v_TexCoord) * kv_SDF_Dist_UV.xy), 0.0005);\n"                            \
    "}\n"                                                                                                        \
    "float Edge(float threshold, float d, float w) { return smoothstep(threshold - w, threshold + w, d); }\n"    \
    "vec4 Over(vec4 top, vec4 below) {\n"                                                                        \
    "    float a = top.a + below.a * (1.0 - top.a);\n"                                                           \
    "    vec3 c = a > 0.0 ? (top.rgb * top.a + below.rgb * below.a * (1.0 - top.a)) / a : top.rgb;\n"            \
    "    return vec4(c, a);\n"                                                                                   \
    "}\n"

const char kPlainPixel[] = KV_SDF_HEAD
    "void main() {\n"
    "    float d = texture(simpleTexture, v_TexCoord).a;\n"
    "    o_Colour = vec4(v_Colour.rgb, v_Colour.a * Edge(0.5, d, EdgeWidth()));\n"
    "}\n";

const char kEffectPixel[] = KV_SDF_HEAD
    "void main() {\n"
    "    float d = texture(simpleTexture, v_TexCoord).a;\n"
    "    float w = EdgeWidth();\n"
    "    vec4 c = vec4(kv_SDF_Core_Col.rgb, 0.0);\n"
    "    if (kv_SDF_Switches.x != 0.0)\n"
    "        c = vec4(kv_SDF_Glow_Col.rgb, kv_SDF_Glow_Col.a * smoothstep(kv_SDF_Glow_MinMax.x - w, "
    "kv_SDF_Glow_MinMax.y + w, d));\n"
    "    if (kv_SDF_Switches.y != 0.0)\n"
    "        c = Over(vec4(kv_SDF_Outline_Col.rgb, kv_SDF_Outline_Col.a * Edge(kv_SDF_Switches.z, d, w)), c);\n"
    "    c = Over(vec4(kv_SDF_Core_Col.rgb, kv_SDF_Core_Col.a * Edge(kv_SDF_Switches.w, d, w)), c);\n"
    "    o_Colour = vec4(c.rgb * v_Colour.rgb, c.a * v_Colour.a);\n"
    "}\n";

const char kBlurPixel[] = KV_SDF_HEAD
    "void main() {\n"
    "    float d = texture(simpleTexture, v_TexCoord).a;\n"
    "    float w = EdgeWidth();\n"
    "    float a = smoothstep(kv_SDF_Blur_MinMax.x - w, kv_SDF_Blur_MinMax.y + w, d);\n"
    "    o_Colour = vec4(kv_SDF_Blur_Col.rgb, kv_SDF_Blur_Col.a * a * v_Colour.a);\n"
    "}\n";

#undef KV_SDF_HEAD

const char* const kPixelSources[3] = {kPlainPixel, kEffectPixel, kBlurPixel};

GpuProgram* g_programs[3] = {};
GpuBuffer* g_block = nullptr;
// The programs were asked for, whether they were made since, and the device
// generation they were made in: a device made again since owns none of them,
// so they are made again.
bool g_wanted = false;
bool g_made = false;
uint32_t g_generation = 0;
int32_t g_activeMode = kFontSDF_None;
uint32_t g_savedFilters[2] = {};
FontSDFUniforms g_lastUniforms = {};

SDFBlock ToBlock(const FontSDFUniforms& u) {
    SDFBlock b{};
    b.distUV[0] = u.distUV[0];
    b.distUV[1] = u.distUV[1];
    b.glowMinMax[0] = u.glowMinMax[0];
    b.glowMinMax[1] = u.glowMinMax[1];
    std::copy(u.glowColour, u.glowColour + 4, b.glowColour);
    std::copy(u.outlineColour, u.outlineColour + 4, b.outlineColour);
    std::copy(u.coreColour, u.coreColour + 4, b.coreColour);
    b.blurMinMax[0] = u.blurMinMax[0];
    b.blurMinMax[1] = u.blurMinMax[1];
    std::copy(u.blurColour, u.blurColour + 4, b.blurColour);
    b.switches[0] = u.drawGlow;
    b.switches[1] = u.drawOutline;
    b.switches[2] = u.outlineThreshold;
    b.switches[3] = u.coreThreshold;
    return b;
}

}  // namespace

namespace {

void MakePrograms() {
    g_made = true;
    g_generation = GR_DeviceGeneration();
    if (!GR_D3D_Device) return;
    const BuiltinProgramSource& textured = BuiltinShader_Source(kBuiltin_Textured);
    for (int32_t i = 0; i < 3; ++i) {
        std::string log;
        GpuProgram* p = GR_D3D_Device->CreateProgram(textured.vertex, kPixelSources[i], textured.attributes,
                                                     textured.attributeCount, &log);
        if (!p) {
            SystemConsole.Output("SDF font shader %d: %s\n", i, log.c_str());
            continue;
        }
        GR_D3D_Device->BindProgramBlock(p, "ModelViewProjectionConstantBuffer", kGpuStage_Vertex, 0);
        GR_D3D_Device->BindProgramBlock(p, "VertexMaterialConstantBuffer", kGpuStage_Vertex, 1);
        GR_D3D_Device->BindProgramBlock(p, "SDFConstantBuffer", kGpuStage_Pixel, 1);
        GR_D3D_Device->BindProgramSampler(p, "simpleTexture", 0);
        g_programs[i] = p;
    }
    g_block = GR_D3D_Device->CreateBuffer(GpuBuffer::kUniform, int32_t(sizeof(SDFBlock)), true, nullptr);
}

// The device objects dropped; destroyed only when their device is still the current one.
void DropPrograms(bool destroy) {
    if (g_activeMode != kFontSDF_None) Font_EndSDFDraw();
    Graphics_SetTextProgram(nullptr, nullptr);
    destroy = destroy && GR_D3D_Device && g_generation == GR_DeviceGeneration();
    for (GpuProgram*& p : g_programs) {
        if (p && destroy) GR_D3D_Device->DestroyProgram(p);
        p = nullptr;
    }
    if (g_block && destroy) GR_D3D_Device->DestroyBuffer(g_block);
    g_block = nullptr;
}

// The programs of the current device.
void EnsurePrograms() {
    if (!g_wanted || (g_made && g_generation == GR_DeviceGeneration())) return;
    DropPrograms(false);
    MakePrograms();
}

}  // namespace

void Font_InitSDFShaders() {
    KV_ASSERT(Thread_IsMain());
    DropPrograms(true);
    g_wanted = true;
    g_made = false;
    // Compiling them is dear (a good part of an empty game's start-up): now
    // when a font of the game draws with them, else when first needed.
    for (int32_t i = 0; i < Font_Count(); ++i)
        if (const CFontKV* font = Font_Get(i); font && font->IsSDF()) return MakePrograms();
}

void Font_ReleaseSDFDeviceObjects() {
    KV_ASSERT(Thread_IsMain());
    DropPrograms(true);
}

void Font_ReleaseSDFShaders() {
    KV_ASSERT(Thread_IsMain());
    DropPrograms(true);
    g_wanted = false;
}

bool Font_HasSDFShader(int32_t mode) {
    KV_ASSERT(Thread_IsMain());
    EnsurePrograms();
    return mode >= 0 && mode < 3 && g_programs[mode] != nullptr;
}

bool Font_HasDropShadowPass(const CFontKV* font, const FontEffectParams* params) {
    KV_ASSERT(Thread_IsMain());
    if (!font || !font->IsSDF()) return false;
    const FontEffectParams& p = params ? *params : font->effects;
    return p.enabled && p.dropShadowEnable;
}

void Font_BeginSDFDraw(CFontKV* font, bool shadowPass, const FontEffectParams* params) {
    KV_ASSERT(Thread_IsMain());
    if (!font) return;
    const int32_t id = font->TextureId();
    const TexturePage* page = id >= 0 ? Texture_GetRecord(id) : nullptr;
    const GR_Texture* texture = page ? page->texture : nullptr;
    if (!texture || texture->width == 0 || texture->height == 0) return;
    // Glyphs rendered into the cache during this pass take the font's spread.
    if (font->IsFreeType() && font->sdfSpread != Font_CurrentSpread() && !Font_SetRendererSpread(font->sdfSpread))
        SystemConsole.Output("Could not set spread value of %d for SDF rendering of font %s\n", font->sdfSpread,
                             font->GetName() ? font->GetName() : "unknown");
    const FontEffectParams& p = params ? *params : font->effects;
    const int32_t mode = FontSDF_PassMode(p, shadowPass);
    if (!Font_HasSDFShader(mode) || !g_block || g_activeMode != kFontSDF_None) return;
    g_lastUniforms =
        FontSDF_ComputeUniforms(mode, p, font->sdfSpread > 0 ? font->sdfSpread : 1, texture->width, texture->height);
    Graphics_Flush();
    const SDFBlock block = ToBlock(g_lastUniforms);
    GR_D3D_Device->UpdateBuffer(g_block, 0, &block, int32_t(sizeof block), kGpuWrite_Discard);
    Graphics_SetTextProgram(g_programs[mode], g_block);
    g_savedFilters[0] = g_RenderStateManager.GetSamplerState(0, 0);
    g_savedFilters[1] = g_RenderStateManager.GetSamplerState(0, 1);
    g_RenderStateManager.SetSamplerState(0, 0, 1);
    g_RenderStateManager.SetSamplerState(0, 1, 1);
    g_activeMode = mode;
}

void Font_EndSDFDraw() {
    KV_ASSERT(Thread_IsMain());
    if (g_activeMode == kFontSDF_None) return;
    Graphics_Flush();
    g_RenderStateManager.SetSamplerState(0, 0, g_savedFilters[0]);
    g_RenderStateManager.SetSamplerState(0, 1, g_savedFilters[1]);
    Graphics_SetTextProgram(nullptr, nullptr);
    g_activeMode = kFontSDF_None;
}

int32_t Font_ActiveSDFMode() {
    KV_ASSERT(Thread_IsMain());
    return g_activeMode;
}
const FontSDFUniforms& Font_LastSDFUniforms() {
    KV_ASSERT(Thread_IsMain());
    return g_lastUniforms;
}
