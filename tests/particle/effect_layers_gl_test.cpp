// Layer filters run by GL on llvmpipe and read back: the whole-target pass
// and its refusals, the single-layer pass composited with premultiplied
// alpha, the pooled surfaces, the filter clock and time-modulated
// parameters; and FX structs through the fx_* builtins. The filter kind and
// its GLSL shader come from a data file written with wadkit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_gl_fixture.h"
#include "runner/code/error.h"
#include "runner/draw/primitives.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/view_area.h"
#include "runner/particle/effect_instance.h"
#include "runner/particle/effect_kinds.h"
#include "runner/particle/effect_layers.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/effect_functions.h"
#include "runner/sprite/sprite.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"
#include "wadkit.h"

namespace {

constexpr int32_t kSize = 32;

// (alpha - colour) x tint with the alpha kept: opaque pixels invert, and
// premultiplied ones too.
constexpr const char* kInvertPixel =
    "#version 330 core\n"
    "in vec2 v_Tex;\n"
    "uniform sampler2D kv_BaseTexture;\n"
    "layout(std140) uniform Params { vec4 g_Tint; };\n"
    "out vec4 o;\n"
    "void main() { vec4 c = texture(kv_BaseTexture, v_Tex); o = vec4((c.a - c.rgb) * g_Tint.rgb, c.a); }\n";
// Shows the clock and a time-modulated parameter as colours: red = -ramp,
// green = seconds / 10.
constexpr const char* kClockPixel =
    "#version 330 core\n"
    "in vec2 v_Tex;\n"
    "uniform sampler2D kv_BaseTexture;\n"
    "layout(std140) uniform Params { float g_Ramp; float kv_vTime; };\n"
    "out vec4 o;\n"
    "void main() { o = vec4(-g_Ramp, kv_vTime / 10.0, 0.0, 1.0) + 0.0 * texture(kv_BaseTexture, v_Tex); }\n";
// The sampler parameter's texel at the middle as red and green, and its
// width / 8 as blue.
constexpr const char* kSamplerPixel =
    "#version 330 core\n"
    "in vec2 v_Tex;\n"
    "uniform sampler2D kv_BaseTexture;\n"
    "uniform sampler2D g_Tex;\n"
    "layout(std140) uniform Params { vec2 g_TexDimensions; };\n"
    "out vec4 o;\n"
    "void main() { vec4 t = texture(g_Tex, vec2(0.5)); o = vec4(t.r, t.g, g_TexDimensions.x / 8.0, 1.0) + 0.0 * "
    "texture(kv_BaseTexture, v_Tex); }\n";
constexpr const char* kVertex =
    "#version 330 core\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Colour;\n"
    "in vec2 in_TextureCoord;\n"
    "layout(std140) uniform Matrices { mat4 kv_Matrices[5]; };\n"
    "out vec2 v_Tex;\n"
    "void main() { v_Tex = in_TextureCoord; gl_Position = vec4(in_Position, 1.0) * kv_Matrices[4]; }\n";

WadShader FilterShader(const char* name, const char* pixel, std::vector<WadShaderUniform> params) {
    WadShader s;
    s.name = name;
    s.vertex.code = kVertex;
    s.vertex.blocks = {{"Matrices", 0, {{"kv_Matrices", "mat4", 5}}, {}}};
    s.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    s.pixel.code = pixel;
    s.pixel.blocks = {{"Params", 1, params, {}}};
    s.pixel.samplers = {{"kv_BaseTexture", 0}};
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return s;
}

int64_t g_now = 0;

class EffectLayersGL : public DrawTargetGL {
protected:
    EffectLayersGL() : DrawTargetGL(kSize) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        RuntimeState_Reset();
        RuntimeState_RegisterBuiltins();
        RuntimeState_MakeGlobals();
        Error_SetThrowing(true);
        // Sprites made from bitmaps let their frames go with them.
        SpriteFrames_Install();
        Room_SetCurrent(&room_, 0);
        for (const BuiltinFunctionEntry& e : EffectFunctions_Builtins()) Function_Add(e.name, e.function, e.argCount, 0);
        EffectsManager_FreeKinds();
        g_now = 0;
        FilterHost_SetClock([] { return g_now; });
        CWadWriter w;
        w.AddHeader({});
        WadEffectKind invert, clock, sampler;
        invert.name = "inv";
        invert.info = R"({"name":"inv","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4,"defaults":[1,1,1,1]},{"name":"g_Spare","type":"float","elements":1}]})";
        clock.name = "clock";
        clock.info = R"({"name":"clock","type":"filter","parameters":[{"name":"g_Ramp","type":"float","elements":1,"convertValueToTimeModulated":10}]})";
        sampler.name = "samp";
        sampler.info = R"({"name":"samp","type":"filter","parameters":[{"name":"g_Tex","type":"sampler"}]})";
        w.AddEffectKinds({invert, clock, sampler});
        WadShader samplerShader = FilterShader("samp_shader", kSamplerPixel, {{"g_TexDimensions", "vec2"}});
        samplerShader.pixel.samplers.push_back({"g_Tex", 1});
        w.AddShaders({FilterShader("inv_shader", kInvertPixel, {{"g_Tint", "vec4"}}),
                      FilterShader("clock_shader", kClockPixel, {{"g_Ramp", "float"}, {"kv_vTime", "float"}}),
                      samplerShader});
        file_ = w.Build().bytes;
        ASSERT_TRUE(Chunk("FEDS", [&](const uint8_t* p, uint32_t n) {
            return EffectsManager_Load(p, n, file_.data(), uint32_t(file_.size()), nullptr);
        }));
        ASSERT_TRUE(Chunk("SHDR", [&](const uint8_t* p, uint32_t n) {
            return Shader_Load(p, n, file_.data(), uint32_t(file_.size()));
        }));
        app_ = Surface_Create(kSize, kSize, -1, 6);
        ASSERT_GE(app_, 0);
    }
    void TearDown() override {
        Graphics_Flush();
        Surface_ResetStack();
        EffectsManager_Shutdown();
        EffectsManager_SetScissorSource(nullptr);
        Sprite_FreeAll();
        Sprite_SetFrameReleaser(nullptr);
        Room_SetCurrent(nullptr, -1);
        Surface_FreeAll();
        Shader_FreeAll();
        FilterHost_SetClock(nullptr);
        EffectsManager_FreeKinds();
        g_ErrorContext = ErrorContext{};
        RuntimeState_Reset();
        DrawTargetGL::TearDown();
    }

    template <class F>
    bool Chunk(const char* tag, F f) {
        for (uint32_t pos = 8; pos + 8 <= file_.size();) {
            uint32_t n;
            std::memcpy(&n, file_.data() + pos + 4, 4);
            if (std::memcmp(file_.data() + pos, tag, 4) == 0) return f(file_.data() + pos + 8, n);
            pos += 8 + n;
        }
        return false;
    }

    // A layer carrying a new FX struct of the kind, enabled.
    CLayer* Layer(const char* kind, bool singleLayer) {
        EffectInstance* fx = EffectsManager_CreateInstance(kind);
        EXPECT_NE(fx, nullptr);
        if (!fx) return nullptr;
        fx->Host()->AddIntByName(kSingleLayerVar, singleLayer ? 1 : 0);
        CLayer* layer = CLayerPool_Take();
        layers_.push_back(layer);
        layer->id = int32_t(layers_.size());
        RValue v;
        v.obj = fx;
        v.flags = 0;
        v.kind = KIND_OBJECT;
        layer->SetFilterEffect(&v);
        return layer;
    }
    static void Rect(float x1, float y1, float x2, float y2, uint32_t colour, float alpha) {
        Draw_SetColour(colour);
        Draw_SetAlpha(alpha);
        Draw_Rectangle(x1, y1, x2, y2, false);
        Draw_SetAlpha(1);
    }
    // The application surface as the target of the room drawing, cleared.
    void BeginRoom(uint32_t clear) {
        ASSERT_TRUE(Surface_SetTarget(0, app_, -1));
        Graphics_SetViewArea(0, 0, kSize, kSize, 0);
        Draw_Clear(clear);
    }
    // The application surface read back, and the test's target current again.
    std::vector<uint32_t> EndRoom() {
        Graphics_Flush();
        std::vector<uint32_t> pixels(size_t(kSize) * kSize);
        const TexturePage* page = Texture_Get(Surface_GetTexture(app_));
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(page->texture), 0, 0, kSize, kSize,
                                             pixels.data(), kSize * 4),
                  kGpu_Ok);
        Surface_ResetTarget();
        // The test's own target is no surface: bound again by hand.
        GR_SetRenderTarget(0, target_, nullptr);
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        Graphics_SetViewArea(0, 0, kSize, kSize, 0);
        return pixels;
    }
    static void Hook(CLayer* layer, bool begin, int32_t subtype = 0) {
        try {
            EffectsManager_LayerHook(layer, begin, subtype);
        } catch (ZZKVLException& ex) {
            const RValue* e = Exception_ValueOf(&ex);
            const RValue* text = e->obj->FindSlot(Variable_FindId("message"));
            ADD_FAILURE() << StringText(text);
        }
    }

    std::vector<uint8_t> file_;
    int32_t app_ = -1;
    std::vector<CLayer*> layers_;
    CRoom room_;
};

TEST_F(EffectLayersGL, AWholeTargetFilterChangesWhatIsBelowItOnlyInTheMainPassOnASurface) {
    CLayer* layer = Layer("inv", false);
    ASSERT_NE(layer, nullptr);
    // The main pass: the red rectangle in the top left and the black around it invert.
    BeginRoom(kGLBlack);
    Rect(0, 0, 7, 3, 0x0000FF, 1);
    Hook(layer, true);
    Hook(layer, false);
    Rect(0, 28, 3, 31, 0x00FF00, 1);  // drawn after the filter: untouched
    std::vector<uint32_t> p = EndRoom();
    EXPECT_EQ(At(p, 2, 1), 0xFFFFFF00u);  // red became cyan, upright
    EXPECT_EQ(At(p, 2, 30), kGLGreen);
    EXPECT_EQ(At(p, 20, 20), kGLWhite);
    EXPECT_EQ(TempSurfacePool_Count(), 1);

    // Another Draw subtype, and drawing straight to the back buffer, leave it alone.
    BeginRoom(kGLBlack);
    Rect(0, 0, 7, 3, 0x0000FF, 1);
    Hook(layer, true, 64);
    Hook(layer, false, 64);
    p = EndRoom();
    EXPECT_EQ(At(p, 2, 1), kGLRed);
    EXPECT_EQ(At(p, 20, 20), kGLBlack);
    Draw_Clear(kGLBlack);
    Rect(0, 0, 7, 3, 0x0000FF, 1);
    Hook(layer, true);
    Hook(layer, false);
    p = Pixels();
    EXPECT_EQ(At(p, 2, 1), kGLRed);
}

TEST_F(EffectLayersGL, ASingleLayerFilterWorksOnItsLayerAloneAndCompositesPremultiplied) {
    CLayer* layer = Layer("inv", true);
    ASSERT_NE(layer, nullptr);
    BeginRoom(0xFF0000FFu);  // red below the layer
    Hook(layer, true);
    Rect(16, 16, 31, 31, 0xFFFFFF, 0.5f);  // half-transparent white on the layer
    Hook(layer, false);
    std::vector<uint32_t> p = EndRoom();
    // Outside the layer's drawing the red stays.
    EXPECT_EQ(At(p, 4, 4), kGLRed);
    // Inside: white at alpha 0.5 inverts to black at alpha 0.5 over red.
    const uint32_t c = At(p, 20, 20);
    EXPECT_NEAR(int(c & 0xFF), 128, 2);
    EXPECT_EQ((c >> 8) & 0xFF, 0u);
    EXPECT_EQ((c >> 16) & 0xFF, 0u);
    EXPECT_EQ(Surface_GetTarget(), -1);

}

TEST_F(EffectLayersGL, FiltersShareOnePooledSurfaceThatGoesAfterTwoIdleFrames) {
    CLayer* a = Layer("inv", false);
    CLayer* b = Layer("inv", false);
    ASSERT_NE(b, nullptr);
    const int64_t created = TempSurfacePool_Created();
    for (int frame = 0; frame < 3; ++frame) {
        BeginRoom(kGLBlack);
        for (CLayer* l : {a, b}) {
            Hook(l, true);
            Hook(l, false);
        }
        EndRoom();
        EffectsManager_Step(nullptr);
    }
    EXPECT_EQ(TempSurfacePool_Count(), 1);
    EXPECT_EQ(TempSurfacePool_Created() - created, 1);
    // Two inversions cancel out.
    BeginRoom(kGLBlack);
    Rect(0, 0, 7, 3, 0x0000FF, 1);
    for (CLayer* l : {a, b}) {
        Hook(l, true);
        Hook(l, false);
    }
    EXPECT_EQ(At(EndRoom(), 2, 1), kGLRed);
    // Idle: kept through the step after its release and the next, gone at the third.
    EffectsManager_Step(nullptr);
    EffectsManager_Step(nullptr);
    EXPECT_EQ(TempSurfacePool_Count(), 1);
    EffectsManager_Step(nullptr);
    EXPECT_EQ(TempSurfacePool_Count(), 0);
}

TEST_F(EffectLayersGL, TheClockStartsAtTheFirstStepAndRampsTimeModulatedParameters) {
    CLayer* layer = Layer("clock", false);
    ASSERT_NE(layer, nullptr);
    EffectInstance* fx = EffectsManager_AsFx(&layer->effect);
    RValue ramp;
    ramp.real = -2;
    ramp.flags = 0;
    ramp.kind = KIND_REAL;
    ASSERT_TRUE(EffectInstance_SetParam(fx, "g_Ramp", &ramp));
    auto frame = [&] {
        BeginRoom(kGLBlack);
        Hook(layer, true);
        Hook(layer, false);
        return At(EndRoom(), 5, 5);
    };
    g_now = 3000000;
    FilterHost_Step(static_cast<FilterHost*>(fx->Host()));
    // Seconds 0: the ramp of -2 with period 10 is at 0.
    uint32_t c = frame();
    EXPECT_EQ(c & 0xFF, 0u);
    EXPECT_EQ((c >> 8) & 0xFF, 0u);
    g_now += 7000000;
    FilterHost_Step(static_cast<FilterHost*>(fx->Host()));
    // 7 s: -(7 mod 5) / 5 = -0.4, and 0.7 of the clock's 10.
    c = frame();
    EXPECT_NEAR(int(c & 0xFF), 102, 1);
    EXPECT_NEAR(int((c >> 8) & 0xFF), 179, 1);
}

TEST_F(EffectLayersGL, FxStructsHoldTheirParametersOnSeparateHosts) {
    // The names the calls take, released at the end.
    const HeldValue inv = Str("inv"), tintName = Str("g_Tint"), spareName = Str("g_Spare");
    const HeldValue nothing = Str("filter_nothing");
    std::vector<RValue> args = {inv};
    HeldValue a = CallBuiltin("fx_create", args);
    HeldValue b = CallBuiltin("fx_create", args);
    ASSERT_TRUE(EffectsManager_IsFxObject(&a));
    EffectInstance* fa = EffectsManager_AsFx(&a);
    EffectInstance* fb = EffectsManager_AsFx(&b);
    EXPECT_EQ(fa->kind, fb->kind);
    EXPECT_NE(fa->Host(), fb->Host());
    EXPECT_EQ(fb->serial, fa->serial + 1);

    std::vector<RValue> one = {a, tintName};
    HeldValue tint = CallBuiltin("fx_get_parameter", one);
    ASSERT_EQ(RValue_ArrayLength(&tint), 4);
    // A parameter without defaults has no variable until it is read.
    EXPECT_FALSE(fa->Host()->HasVar("g_Spare"));
    std::vector<RValue> spare = {a, spareName};
    CallBuiltin("fx_get_parameter", spare);
    EXPECT_NE(fa->Host()->FindVarByName("g_Spare"), nullptr);

    // Three values after the name make an array; one value is stored as given.
    std::vector<RValue> set3 = {a, tintName, Real(1), Real(0.5), Real(0.25)};
    CallBuiltin("fx_set_parameter", set3);
    HeldValue now = CallBuiltin("fx_get_parameter", one);
    ASSERT_EQ(RValue_ArrayLength(&now), 3);
    EXPECT_DOUBLE_EQ(RValue_ArrayElementPtr(&now, 2)->real, 0.25);
    std::string error;
    std::vector<RValue> noValue = {a, tintName};
    CallBuiltinCatching("fx_set_parameter", noValue, &error);
    EXPECT_EQ(error, "fx_set_parameter() - wrong number of arguments");

    // The parameter struct holds copies; the names come in the info text's order.
    std::vector<RValue> fxOnly = {a};
    HeldValue params = CallBuiltin("fx_get_parameters", fxOnly);
    ASSERT_EQ(RValue_GetKind(&params), KIND_OBJECT);
    EXPECT_STREQ(params.obj->className, "EffectParameterObject");
    params.obj->AddRealByName("g_Tint", 9);
    EXPECT_EQ(RValue_GetKind(EffectInstance_GetParam(fa, "g_Tint")), KIND_ARRAY);
    HeldValue names = CallBuiltin("fx_get_parameter_names", fxOnly);
    ASSERT_EQ(RValue_ArrayLength(&names), 2);
    EXPECT_EQ(StringText(RValue_ArrayElementPtr(&names, 0)), "g_Tint");
    EXPECT_EQ(StringText(RValue_ArrayElementPtr(&names, 1)), "g_Spare");

    // A new FX is not single-layer; the flag is stored as an int32.
    HeldValue single = CallBuiltin("fx_get_single_layer", fxOnly);
    EXPECT_EQ(single.real, 0);
    std::vector<RValue> setSingle = {a, Real(1)};
    CallBuiltin("fx_set_single_layer", setSingle);
    EXPECT_EQ(CallBuiltin("fx_get_single_layer", fxOnly).real, 1);
    EXPECT_EQ(RValue_GetKind(EffectInstance_GetHostVar(fa, kSingleLayerVar)), KIND_INT32);

    // Names no kind or shader answers: -1.
    std::vector<RValue> missing = {nothing};
    EXPECT_EQ(CallBuiltin("fx_create", missing).real, -1);
    std::vector<RValue> notFx = {Real(3)};
    CallBuiltinCatching("fx_get_name", notFx, &error);
    EXPECT_EQ(error, "fx_get_name() - parameter should be an FX object");
}

}  // namespace

namespace {

TEST_F(EffectLayersGL, TheStepRunsEachFxOnceAFrameForVisibleEnabledLayers) {
    CLayer* first = Layer("inv", false);
    ASSERT_NE(first, nullptr);
    EffectInstance* fx = EffectsManager_AsFx(&first->effect);
    // The same FX on three layers of the room.
    std::vector<CLayer*> shared = {first};
    for (int i = 0; i < 2; ++i) {
        CLayer* l = CLayerPool_Take();
        layers_.push_back(l);
        l->id = 10 + i;
        l->SetFilterEffect(&first->effect);
        shared.push_back(l);
    }
    for (CLayer* l : shared) {
        room_.effectLayerIds.push_back(l->id);
        room_.layerById.Insert(l->id, l);
    }
    auto* host = static_cast<FilterHost*>(fx->Host());
    const int32_t frame = EffectsManager_FrameCounter();
    g_now = 100;
    EffectsManager_Step(nullptr);
    EXPECT_EQ(fx->lastStepFrame, frame);
    EXPECT_EQ(host->clockStart, 100);
    EXPECT_EQ(host->elapsed, 0);  // one step, not three

    // layer_enable_fx takes effect at the next step: the drawing tests the copy.
    for (CLayer* l : shared) l->fxEnabledRequested = false;
    EXPECT_TRUE(first->fxEnabled);
    g_now = 400;
    EffectsManager_Step(nullptr);
    EXPECT_FALSE(first->fxEnabled);
    EXPECT_EQ(host->elapsed, 0);
    // Invisible layers are not stepped either; the clock still counts from its start.
    for (CLayer* l : shared) l->fxEnabledRequested = true, l->visible = false;
    EffectsManager_Step(nullptr);
    EXPECT_EQ(host->elapsed, 0);
    shared[2]->visible = true;
    g_now = 1100;
    EffectsManager_Step(nullptr);
    EXPECT_EQ(host->elapsed, 1000);
    for (CLayer* l : shared) room_.layerById.Remove(l->id);
    room_.effectLayerIds.clear();
}

// A file may give two layers one id: the step reaches the effect of each,
// not only of the one the id finds.
TEST_F(EffectLayersGL, TheStepReachesEveryLayerOfARepeatedId) {
    CLayer* a = Layer("inv", false);
    CLayer* b = Layer("inv", false);
    ASSERT_NE(b, nullptr);
    a->id = b->id = 7;
    LayerManager_InsertLayer(&room_, a);
    LayerManager_InsertLayer(&room_, b);
    room_.effectLayerIds.push_back(7);
    const int32_t frame = EffectsManager_FrameCounter();
    EffectsManager_Step(nullptr);
    EXPECT_EQ(EffectsManager_AsFx(&a->effect)->lastStepFrame, frame);
    EXPECT_EQ(EffectsManager_AsFx(&b->effect)->lastStepFrame, frame);
    room_.layers = CLayerList{};
    room_.layerById.Remove(7);
    room_.effectLayerIds.clear();
}

TEST_F(EffectLayersGL, TheFilterPassStaysInsideTheViewsScissorAndPutsTheScissorBack) {
    CLayer* layer = Layer("inv", false);
    ASSERT_NE(layer, nullptr);
    // The view being drawn covers the left half of the surface.
    EffectsManager_SetScissorSource([](int32_t rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = kSize / 2;
        rect[3] = kSize;
        return true;
    });
    BeginRoom(0xFF0000FFu);  // red everywhere
    int32_t before[4];
    GR_D3D_GetScissor(&before[0], &before[1], &before[2], &before[3]);
    Hook(layer, true);
    Hook(layer, false);
    int32_t after[4];
    GR_D3D_GetScissor(&after[0], &after[1], &after[2], &after[3]);
    std::vector<uint32_t> p = EndRoom();
    EXPECT_EQ(At(p, 4, 4), 0xFFFFFF00u) << "inside the view: inverted to cyan";
    EXPECT_EQ(At(p, 4, 28), 0xFFFFFF00u);
    EXPECT_EQ(At(p, 28, 4), kGLRed) << "outside the view: untouched";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]) << i;
    // A view over the top rows: y counts down from the top, as the port does.
    EffectsManager_SetScissorSource([](int32_t rect[4]) {
        rect[0] = 0, rect[1] = 0, rect[2] = kSize, rect[3] = 8;
        return true;
    });
    BeginRoom(0xFF0000FFu);
    Hook(layer, true);
    Hook(layer, false);
    p = EndRoom();
    EXPECT_EQ(At(p, 20, 2), 0xFFFFFF00u);
    EXPECT_EQ(At(p, 20, 20), kGLRed);
    // Without views the source answers false: the whole surface is filtered.
    EffectsManager_SetScissorSource([](int32_t*) { return false; });
    BeginRoom(0xFF0000FFu);
    Hook(layer, true);
    Hook(layer, false);
    EXPECT_EQ(At(EndRoom(), 28, 4), 0xFFFFFF00u);
}

TEST_F(EffectLayersGL, ASamplerParameterBindsABitmapSpritesTextureAndNothingElse) {
    CLayer* layer = Layer("samp", false);
    ASSERT_NE(layer, nullptr);
    EffectInstance* fx = EffectsManager_AsFx(&layer->effect);
    const int32_t sprite = Sprite_CreateNew(nullptr);
    CBitmap32 green(4, 4, 0x00FF00);
    Sprite_SetFromBitmap(Sprite_Get(sprite), &green, 1, false, false, false, 0, 0, true);
    RValue index = Real(sprite);
    ASSERT_TRUE(EffectInstance_SetParam(fx, "g_Tex", &index));
    auto frame = [&] {
        BeginRoom(kGLBlack);
        Hook(layer, true);
        Hook(layer, false);
        return At(EndRoom(), 5, 5);
    };
    // A vector sprite has no frame texture to sample: nothing is bound, not
    // even its size.
    Sprite_Get(sprite)->kind = SPRITE_KIND_VECTOR;
    uint32_t c = frame();
    EXPECT_EQ((c >> 8) & 0xFF, 0u);
    EXPECT_EQ((c >> 16) & 0xFF, 0u);
    // A bitmap: its texture at the sampler's stage, its size in the
    // dimensions uniform.
    Sprite_Get(sprite)->kind = SPRITE_KIND_BITMAP;
    c = frame();
    EXPECT_EQ(c & 0xFF, 0u);
    EXPECT_EQ((c >> 8) & 0xFF, 255u);
    EXPECT_NEAR(int((c >> 16) & 0xFF), 128, 1);
}

}  // namespace
