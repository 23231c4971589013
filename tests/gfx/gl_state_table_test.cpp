// Every render and sampler state, set through the state manager and applied as
// a draw applies them, read back from a live GL context with glGet*; then the
// same sequence on the recording device, whose bound descriptions must say
// the same.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"

namespace {

uint32_t F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// What the device shows of the states: GL names and values by key.
using Snapshot = std::map<std::string, double>;

struct Case {
    bool sampler;
    int32_t stage, id;
    uint32_t value;
    // The keys this step changes, with their new values; everything else stays.
    std::vector<std::pair<std::string, double>> changes;
};

std::string S(int32_t stage, const char* key) {
    char name[32];
    std::snprintf(name, sizeof name, "s%d.%s", stage, key);
    return name;
}

std::vector<Case> Sequence(bool anisotropy) {
    std::vector<Case> c = {
        {false, 0, 0, 5, {}},
        {false, 0, 1, 1, {{"depth", 1}}},
        {false, 0, 2, 1, {{"fill", GL_LINE}}},
        {false, 0, 2, 2, {}},
        {false, 0, 2, 3, {{"fill", GL_FILL}}},
        {false, 0, 3, 7, {}},
        {false, 0, 4, 0, {{"depth.write", 0}}},
        {false, 0, 5, 1, {{"px.alphatest", 1}}},
        {false, 0, 6, 3, {{"blend.src", GL_SRC_COLOR}}},
        {false, 0, 6, 12, {{"blend.src", GL_ZERO}}},
        {false, 0, 7, 9, {{"blend.dst", GL_DST_COLOR}}},
        {false, 0, 8, 1, {{"cull", 1}, {"cull.mode", GL_FRONT}}},
        {false, 0, 8, 2, {{"cull.mode", GL_BACK}}},
        {false, 0, 8, 0, {{"cull", 0}, {"cull.mode", 0}}},
        {false, 0, 9, 2, {{"depth.func", GL_LESS}}},
        {false, 0, 9, 0, {{"depth.func", GL_ALWAYS}}},
        {false, 0, 10, 51, {{"px.ref", 0.2f}}},
        {false, 0, 11, 2, {}},
        {false, 0, 12, 0, {{"blend", 0}}},
        {false, 0, 13, 1, {{"px.fog", 1}, {"vx.fog", 1}}},
        {false, 0, 14, 9, {}},
        {false, 0, 15, 0x00FF3300, {{"px.g", 0.2f}, {"px.b", 1.0f}}},
        {false, 0, 16, 0, {}},
        {false, 0, 17, F(0.5f), {{"vx.start", 0.5f}, {"vx.scale", 2.0f}}},
        {false, 0, 18, F(0.5f), {{"vx.scale", 1.0f}}},
        {false, 0, 19, 1, {}},
        {false, 0, 20, 1, {}},
        {false, 0, 21, 1, {{"vx.light", 1}}},
        {false, 0, 22, 1, {}},
        {false, 0, 23, 1, {}},
        {false, 0, 24, 5, {{"colormask", 5}}},
        {false, 0, 25, 1, {{"stencil", 1}}},
        {false, 0, 26, 3, {{"stencil.fail", GL_REPLACE}}},
        {false, 0, 27, 7, {{"stencil.zfail", GL_INCR_WRAP}}},
        {false, 0, 28, 4, {{"stencil.pass", GL_INCR}}},
        {false, 0, 29, 3, {{"stencil.func", GL_EQUAL}}},
        {false, 0, 30, 0xAB, {{"stencil.ref", 0xAB}}},
        {false, 0, 31, 0xF0F, {{"stencil.mask", 0x0F}}},
        {false, 0, 32, 0x13C, {{"stencil.writemask", 0x3C}}},
        {false, 0, 33, 1, {}},
        // Colour factors for alpha become their alpha counterparts.
        {false, 0, 34, 4, {{"blend.srcA", GL_ONE_MINUS_SRC_ALPHA}}},
        {false, 0, 35, 9, {{"blend.dstA", GL_DST_ALPHA}}},
        {false, 0, 36, 1, {{"blend.eq", GL_FUNC_REVERSE_SUBTRACT}}},
        {false, 0, 36, 3, {{"blend.eq", GL_MIN}}},
        {false, 0, 37, 4, {{"blend.eqA", GL_MAX}}},
        {false, 0, 37, 2, {{"blend.eqA", GL_FUNC_SUBTRACT}}},
    };
    for (int32_t s : {0, 3, 7}) {
        c.push_back({true, s, 0, 0, {{S(s, "mag"), GL_NEAREST}}});
        c.push_back({true, s, 1, 0, {{S(s, "min"), GL_NEAREST_MIPMAP_LINEAR}}});
        c.push_back({true, s, 4, 0, {{S(s, "min"), GL_NEAREST_MIPMAP_NEAREST}}});
        c.push_back({true, s, 2, 0, {{S(s, "wrapS"), GL_REPEAT}}});
        c.push_back({true, s, 3, 0, {{S(s, "wrapT"), GL_REPEAT}}});
        c.push_back({true, s, 5, F(1.0f), {{S(s, "minLod"), 1.0}}});
        c.push_back({true, s, 6, F(4.0f), {{S(s, "maxLod"), 4.0}}});
        c.push_back({true, s, 7, F(0.5f), {{S(s, "bias"), 0.5}}});
        c.push_back({true, s, 8, 4, {}});  // only read by anisotropic filtering
        c.push_back({true, s, 9, 0, {}});  // the mip mode: not part of a sampler
        Case aniso = {true, s, 4, 2, {{S(s, "min"), GL_LINEAR_MIPMAP_LINEAR}, {S(s, "mag"), GL_LINEAR}}};
        if (anisotropy) aniso.changes.push_back({S(s, "aniso"), 4});
        c.push_back(aniso);
        c.push_back({true, s, 2, 1, {{S(s, "wrapS"), GL_CLAMP_TO_EDGE}}});
    }
    return c;
}

// ---- reading GL -------------------------------------------------------------------

GLint Int(GLenum pname) {
    GLint v[4] = {};
    glGetIntegerv(pname, v);
    return v[0];
}

// The floats of the uniform buffer at a binding point.
std::vector<float> UniformFloats(GLuint binding, int32_t count) {
    std::vector<float> out(size_t(count), -99.0f);
    GLint name = 0, previous = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &name);
    if (!name) return out;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(name));
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, count * 4, out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(previous));
    return out;
}

float AsInt(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return float(i);
}

void AddParams(Snapshot& s, const std::vector<float>& px, const std::vector<float>& vx) {
    s["px.fog"] = AsInt(px[0]);
    s["px.r"] = px[1];
    s["px.g"] = px[2];
    s["px.b"] = px[3];
    s["px.alphatest"] = AsInt(px[4]);
    s["px.ref"] = px[5];
    s["vx.light"] = AsInt(vx[0]);
    s["vx.fog"] = AsInt(vx[1]);
    s["vx.start"] = vx[2];
    s["vx.scale"] = vx[3];
}

Snapshot ReadGl(bool anisotropy) {
    Snapshot s;
    s["blend"] = glIsEnabled(GL_BLEND);
    s["blend.src"] = Int(GL_BLEND_SRC_RGB);
    s["blend.dst"] = Int(GL_BLEND_DST_RGB);
    s["blend.srcA"] = Int(GL_BLEND_SRC_ALPHA);
    s["blend.dstA"] = Int(GL_BLEND_DST_ALPHA);
    s["blend.eq"] = Int(GL_BLEND_EQUATION_RGB);
    s["blend.eqA"] = Int(GL_BLEND_EQUATION_ALPHA);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    s["colormask"] = mask[0] | mask[1] << 1 | mask[2] << 2 | mask[3] << 3;
    s["depth"] = glIsEnabled(GL_DEPTH_TEST);
    s["depth.write"] = Int(GL_DEPTH_WRITEMASK);
    s["depth.func"] = Int(GL_DEPTH_FUNC);
    s["stencil"] = glIsEnabled(GL_STENCIL_TEST);
    s["stencil.func"] = Int(GL_STENCIL_FUNC);
    s["stencil.ref"] = Int(GL_STENCIL_REF);
    s["stencil.mask"] = Int(GL_STENCIL_VALUE_MASK);
    s["stencil.writemask"] = Int(GL_STENCIL_WRITEMASK);
    s["stencil.fail"] = Int(GL_STENCIL_FAIL);
    s["stencil.zfail"] = Int(GL_STENCIL_PASS_DEPTH_FAIL);
    s["stencil.pass"] = Int(GL_STENCIL_PASS_DEPTH_PASS);
    // Front and back faces alike.
    s["stencil.back"] = Int(GL_STENCIL_BACK_FUNC) == Int(GL_STENCIL_FUNC) &&
                        Int(GL_STENCIL_BACK_REF) == Int(GL_STENCIL_REF) &&
                        Int(GL_STENCIL_BACK_VALUE_MASK) == Int(GL_STENCIL_VALUE_MASK) &&
                        Int(GL_STENCIL_BACK_WRITEMASK) == Int(GL_STENCIL_WRITEMASK) &&
                        Int(GL_STENCIL_BACK_FAIL) == Int(GL_STENCIL_FAIL) &&
                        Int(GL_STENCIL_BACK_PASS_DEPTH_FAIL) == Int(GL_STENCIL_PASS_DEPTH_FAIL) &&
                        Int(GL_STENCIL_BACK_PASS_DEPTH_PASS) == Int(GL_STENCIL_PASS_DEPTH_PASS);
    s["cull"] = glIsEnabled(GL_CULL_FACE);
    s["cull.mode"] = s["cull"] ? Int(GL_CULL_FACE_MODE) : 0;
    s["fill"] = Int(GL_POLYGON_MODE);
    s["scissor"] = glIsEnabled(GL_SCISSOR_TEST);
    AddParams(s, UniformFloats(kGpuStage_Pixel * 16 + 0, 6), UniformFloats(kGpuStage_Vertex * 16 + 1, 4));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int32_t stage = 0; stage < 8; ++stage) {
        glActiveTexture(GLenum(GL_TEXTURE0 + stage));
        const GLuint sampler = GLuint(Int(GL_SAMPLER_BINDING));
        auto i = [&](GLenum p) {
            GLint v = 0;
            glGetSamplerParameteriv(sampler, p, &v);
            return double(v);
        };
        auto f = [&](GLenum p) {
            GLfloat v = 0;
            glGetSamplerParameterfv(sampler, p, &v);
            return double(v);
        };
        s[S(stage, "bound")] = sampler != 0;
        s[S(stage, "min")] = i(GL_TEXTURE_MIN_FILTER);
        s[S(stage, "mag")] = i(GL_TEXTURE_MAG_FILTER);
        s[S(stage, "wrapS")] = i(GL_TEXTURE_WRAP_S);
        s[S(stage, "wrapT")] = i(GL_TEXTURE_WRAP_T);
        s[S(stage, "wrapR")] = i(GL_TEXTURE_WRAP_R);
        s[S(stage, "minLod")] = f(GL_TEXTURE_MIN_LOD);
        s[S(stage, "maxLod")] = f(GL_TEXTURE_MAX_LOD);
        s[S(stage, "bias")] = f(GL_TEXTURE_LOD_BIAS);
        if (anisotropy) s[S(stage, "aniso")] = f(GL_TEXTURE_MAX_ANISOTROPY_EXT);
    }
    glActiveTexture(GLenum(active));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return s;
}

// ---- the same from the recording device's bound descriptions ------------------------

GLenum GlBlend(int32_t v) {
    static const GLenum k[] = {GL_ZERO,
                               GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_SRC_ALPHA_SATURATE,
                               0,
                               0,
                               GL_CONSTANT_COLOR,
                               GL_ONE_MINUS_CONSTANT_COLOR};
    return k[v];
}
GLenum GlOp(int32_t v) {
    static const GLenum k[] = {0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return k[v];
}
GLenum GlCompare(int32_t v) { return GLenum(GL_NEVER + v - 1); }
GLenum GlStencil(int32_t v) {
    static const GLenum k[] = {0,       GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                               GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return k[v];
}

std::vector<float> RecordFloats(const GpuBuffer* buffer, int32_t count) {
    std::vector<float> out(size_t(count), -99.0f);
    const auto* b = static_cast<const RecordBuffer*>(buffer);
    if (b && b->bytes.size() >= size_t(count) * 4) std::memcpy(out.data(), b->bytes.data(), size_t(count) * 4);
    return out;
}

Snapshot ReadRecord(const RecordDevice& device, bool anisotropy) {
    const RecordState& st = device.State();
    Snapshot s;
    const GpuBlendDesc& b = st.blend;
    s["blend"] = b.enable;
    s["blend.src"] = GlBlend(b.src);
    s["blend.dst"] = GlBlend(b.dest);
    s["blend.srcA"] = GlBlend(b.srcAlpha);
    s["blend.dstA"] = GlBlend(b.destAlpha);
    s["blend.eq"] = GlOp(b.op);
    s["blend.eqA"] = GlOp(b.opAlpha);
    s["colormask"] = b.writeMask;
    const GpuDepthStencilDesc& d = st.depthStencil;
    s["depth"] = d.depthEnable;
    s["depth.write"] = d.depthWrite;
    s["depth.func"] = GlCompare(d.depthFunc);
    s["stencil"] = d.stencilEnable;
    s["stencil.func"] = GlCompare(d.func);
    s["stencil.ref"] = st.stencilRef & 0xFF;
    s["stencil.mask"] = d.readMask;
    s["stencil.writemask"] = d.writeMask;
    s["stencil.fail"] = GlStencil(d.failOp);
    s["stencil.zfail"] = GlStencil(d.depthFailOp);
    s["stencil.pass"] = GlStencil(d.passOp);
    s["stencil.back"] = 1;
    const GpuRasterizerDesc& r = st.raster;
    s["cull"] = r.cull != kGpuCull_None;
    s["cull.mode"] = r.cull == kGpuCull_Front ? GL_FRONT : r.cull == kGpuCull_Back ? GL_BACK : 0;
    s["fill"] = r.wireframe ? GL_LINE : GL_FILL;
    s["scissor"] = r.scissor;
    AddParams(s, RecordFloats(st.uniforms[kGpuStage_Pixel][0], 6), RecordFloats(st.uniforms[kGpuStage_Vertex][1], 4));
    for (int32_t stage = 0; stage < 8; ++stage) {
        const auto* sampler = static_cast<const RecordSamplerState*>(st.samplers[stage]);
        const GpuSamplerDesc desc = sampler ? sampler->desc : GpuSamplerDesc{};
        const bool linearMin = desc.anisotropic || desc.minFilter == kGpuFilter_Linear;
        const bool linearMip = desc.anisotropic || desc.mipFilter == kGpuFilter_Linear;
        s[S(stage, "bound")] = sampler != nullptr;
        s[S(stage, "min")] = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                       : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        s[S(stage, "mag")] = desc.anisotropic || desc.magFilter == kGpuFilter_Linear ? GL_LINEAR : GL_NEAREST;
        s[S(stage, "wrapS")] = desc.addressU == kGpuAddress_Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        s[S(stage, "wrapT")] = desc.addressV == kGpuAddress_Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        s[S(stage, "wrapR")] = desc.addressW == kGpuAddress_Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        s[S(stage, "minLod")] = desc.minLod;
        s[S(stage, "maxLod")] = desc.maxLod;
        s[S(stage, "bias")] = desc.lodBias;
        if (anisotropy) s[S(stage, "aniso")] = desc.anisotropic ? desc.maxAnisotropy : 1;
    }
    return s;
}

// ---- the sequence ---------------------------------------------------------------------

// Runs the cases on GR_D3D_Device as drawing would: every stage holds a
// texture (only those get sampler objects), every state applied once, then
// one case at a time through the manager. One snapshot before the cases and
// one after each.
template <class Read>
std::vector<Snapshot> RunCases(const std::vector<Case>& cases, Read read) {
    GfxRecordDevice::SetFeatureLevel(0xB000);
    GR_ResetStageTextures();
    Graphics_ResetMatrices();
    g_D3DState = GR_D3D_StateBlock{};
    // GL answers the stencil reference clamped to the target's stencil bits:
    // draw into a target that has them.
    GpuDevice* device = GR_D3D_Device;
    GpuTextureDesc colourDesc, depthDesc;
    colourDesc.width = depthDesc.width = colourDesc.height = depthDesc.height = 8;
    colourDesc.use = kGpuTex_RenderTarget;
    depthDesc.format = kGpuFormat_Depth24Stencil8;
    depthDesc.use = kGpuTex_DepthStencil;
    GpuTexture* colour = device->CreateTexture(colourDesc, nullptr, 0);
    GpuTexture* depth = device->CreateTexture(depthDesc, nullptr, 0);
    EXPECT_TRUE(colour && depth);
    device->SetRenderTargets(&colour, 1, depth);
    GR_Texture* textures[8];
    for (int32_t s = 0; s < 8; ++s) {
        textures[s] = GR_Texture_Create(2, 2, 0, 0, 6);
        Graphics_SetTexture(s, textures[s]);
    }
    g_RenderStateManager = RenderStateManager{};
    g_RenderStateManager.Reset();
    g_RenderStateManager.Flush();
    GR_D3D_SetDirty(kStateDirty_All);
    GR_D3D_ApplyStates(true);
    std::vector<Snapshot> out{read()};
    for (const Case& c : cases) {
        if (c.sampler) g_RenderStateManager.SetSamplerState(c.stage, c.id, c.value);
        else g_RenderStateManager.SetRenderState(c.id, c.value);
        g_RenderStateManager.ApplyDirty();
        GR_D3D_ApplyStates(true);
        out.push_back(read());
    }
    for (int32_t s = 0; s < 8; ++s) {
        Graphics_SetTexture(s, nullptr);
        GR_Texture_Free(textures[s]);
    }
    GR_D3D_ReleaseStates();
    GR_ResetStageTextures();
    device->SetRenderTargets(nullptr, 0, nullptr);
    device->DestroyTexture(colour);
    device->DestroyTexture(depth);
    return out;
}

std::string Name(const Case& c) {
    return c.sampler ? "sampler " + std::to_string(c.id) + " of stage " + std::to_string(c.stage) + " = " +
                           std::to_string(c.value)
                     : "render state " + std::to_string(c.id) + " = " + std::to_string(c.value);
}

TEST(GlStateTable, EveryStateReachesGlAndTheRecordingDeviceBindsTheSame) {
    // Never a real display: nothing here is looked at.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    int32_t result = 0;
    GpuDevice* gl = GpuDevice_CreateGL(64, 64, &result);
    ASSERT_NE(gl, nullptr) << "no GL device: " << GpuResult_Text(result);
    const bool anisotropy = gl->Info().anisotropy;
    const std::vector<Case> cases = Sequence(anisotropy);

    GR_D3D_Device = gl;
    const std::vector<Snapshot> seen = RunCases(cases, [&] { return ReadGl(anisotropy); });
    GR_D3D_Device = nullptr;
    delete gl;

    // Start: the defaults of the manager, drawn with the scissor on.
    const Snapshot& first = seen[0];
    EXPECT_EQ(first.at("blend"), 1);
    EXPECT_EQ(first.at("blend.src"), GL_SRC_ALPHA);
    EXPECT_EQ(first.at("blend.dst"), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(first.at("blend.eq"), GL_FUNC_ADD);
    EXPECT_EQ(first.at("depth.func"), GL_LEQUAL);
    EXPECT_EQ(first.at("stencil.mask"), 0xFF);
    EXPECT_EQ(first.at("scissor"), 1);
    EXPECT_EQ(first.at("vx.scale"), 1.0);
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(first.at(S(s, "bound")), 1) << s;
        EXPECT_EQ(first.at(S(s, "min")), GL_LINEAR_MIPMAP_LINEAR) << s;
        EXPECT_EQ(first.at(S(s, "wrapS")), GL_CLAMP_TO_EDGE) << s;
        EXPECT_EQ(first.at(S(s, "maxLod")), 16.0) << s;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        Snapshot want = seen[i];
        for (const auto& [key, value] : cases[i].changes) {
            ASSERT_TRUE(want.count(key)) << key;
            want[key] = value;
        }
        for (const auto& [key, value] : want)
            EXPECT_FLOAT_EQ(seen[i + 1].at(key), value) << Name(cases[i]) << ": " << key;
    }

    // The same sequence on the recording device.
    auto* record = static_cast<RecordDevice*>(GpuDevice_CreateRecord(64, 64));
    GR_D3D_Device = record;
    const std::vector<Snapshot> recorded = RunCases(cases, [&] { return ReadRecord(*record, anisotropy); });
    GR_D3D_Device = nullptr;
    delete record;
    ASSERT_EQ(recorded.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        for (const auto& [key, value] : seen[i])
            EXPECT_FLOAT_EQ(recorded[i].at(key), value) << (i ? Name(cases[i - 1]) : "start") << ": " << key;
}

}  // namespace
