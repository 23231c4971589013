// Frames of 0, 1 and 3 whole-target filter layers at 1280 x 720 on the GL
// device (llvmpipe on SDL's offscreen driver): per frame the application
// surface is made the target and cleared, each filter layer's "layer_begin"
// and "layer_end" hooks run as the room drawing calls them (FX struct, host
// method, pooled surface, uniforms, the pass through the data file's shader
// and the copy back), the target is reset, the batch flushed and the GPU
// waited for; then the effects' step of the frame.
// The reference, frame by frame in turn with it: the same full-screen passes
// written by hand with the same shader: for each layer, a surface made once
// as the target, the shader set, the application surface drawn over it, the
// default shader, that surface drawn back. "ratio" is filters over hand
// passes; "made" counts the surfaces the pool created after the warm-up frame.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/data/command_line.h"
#include "runner/draw/draw.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/surface.h"
#include "runner/particle/effect_instance.h"
#include "runner/particle/effect_kinds.h"
#include "runner/particle/effect_layers.h"
#include "runner/room/layer.h"
#include "runner/room/room.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/median.h"
#include "support/ratio_reporter.h"
#include "wadkit.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

WadShader InvertShader() {
    WadShader s;
    s.name = "inv_shader";
    s.vertex.code =
        "#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\nin vec2 in_TextureCoord;\n"
        "layout(std140) uniform Matrices { mat4 kv_Matrices[5]; };\nout vec2 v_Tex;\n"
        "void main() { v_Tex = in_TextureCoord; gl_Position = vec4(in_Position, 1.0) * kv_Matrices[4]; }\n";
    s.vertex.blocks = {{"Matrices", 0, {{"kv_Matrices", "mat4", 5}}, {}}};
    s.vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    s.pixel.code =
        "#version 330 core\nin vec2 v_Tex;\nuniform sampler2D kv_BaseTexture;\n"
        "layout(std140) uniform Params { vec4 g_Tint; float kv_vTime; };\nout vec4 o;\n"
        "void main() { vec4 c = texture(kv_BaseTexture, v_Tex); o = vec4((c.a - c.rgb) * g_Tint.rgb, c.a); }\n";
    s.pixel.blocks = {{"Params", 1, {{"g_Tint", "vec4"}, {"kv_vTime", "float"}}, {}}};
    s.pixel.samplers = {{"kv_BaseTexture", 0}};
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return s;
}

template <class F>
bool WithChunk(const std::vector<uint8_t>& file, const char* tag, F f) {
    for (uint32_t pos = 8; pos + 8 <= file.size();) {
        uint32_t n;
        std::memcpy(&n, file.data() + pos + 4, 4);
        if (std::memcmp(file.data() + pos, tag, 4) == 0) return f(file.data() + pos + 8, n);
        pos += 8 + n;
    }
    return false;
}

void Frames(benchmark::State& state) {
    const int32_t filters = int32_t(state.range(0));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    g_RunSettings.noErrorForms = true;
    Window_Reset();
    DisplayState_Reset();
    Window_Create(kWidth, kHeight);
    Display_SetBackend(kGfxBackend_GL);
    if (!Window_Exists() || !GR_D3D_Init(kWidth, kHeight, 0) || !GR_D3D_Device) {
        state.SkipWithError("no GL device on the offscreen driver");
        return;
    }
    GC_Init();
    StructRuntime_Init();
    CWadWriter w;
    w.AddHeader({});
    WadEffectKind kind;
    kind.name = "inv";
    kind.info = R"({"name":"inv","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4,"defaults":[1,1,1,1]}]})";
    w.AddEffectKinds({kind});
    w.AddShaders({InvertShader()});
    const std::vector<uint8_t> file = w.Build().bytes;
    const auto size = uint32_t(file.size());
    if (!WithChunk(
            file, "FEDS",
            [&](const uint8_t* p, uint32_t n) { return EffectsManager_Load(p, n, file.data(), size, nullptr); }) ||
        !WithChunk(file, "SHDR", [&](const uint8_t* p, uint32_t n) { return Shader_Load(p, n, file.data(), size); })) {
        state.SkipWithError("the data file's kind or shader was refused");
        return;
    }
    CRoom room;
    Room_SetCurrent(&room, 0);
    const int32_t app = Surface_Create(kWidth, kHeight, -1, 6);
    std::vector<CLayer*> layers;
    for (int32_t i = 0; i < filters; ++i) {
        EffectInstance* fx = EffectsManager_CreateInstance("inv");
        if (!fx) {
            state.SkipWithError("no FX struct");
            return;
        }
        ObjectContainer_Add(fx);
        CLayer* layer = CLayerPool_Take();
        layer->id = i + 1;
        RValue v;
        v.obj = fx;
        v.flags = 0;
        v.kind = KIND_OBJECT;
        layer->SetFilterEffect(&v);
        room.effectLayerIds.push_back(layer->id);
        layers.push_back(layer);
    }
    const int32_t handSurface = Surface_Create(kWidth, kHeight, -1, 6);
    CShader* shader = Shader_Get(Shader_FindByName("inv_shader"));
    float identity[16];
    Matrix_Identity(identity);
    GpuDevice* device = GR_D3D_Device;

    auto filterFrame = [&] {
        Surface_SetTarget(0, app, -1);
        Draw_Clear(0xFF402010u);
        g_ErrorContext.eventType = 8;
        g_ErrorContext.eventSubtype = 0;
        for (CLayer* l : layers) {
            EffectsManager_LayerHook(l, true, 0);
            EffectsManager_LayerHook(l, false, 0);
        }
        Surface_ResetTarget();
        Graphics_Flush();
        device->Finish();
        EffectsManager_Step(nullptr);
    };
    auto handFrame = [&] {
        Surface_SetTarget(0, app, -1);
        Draw_Clear(0xFF402010u);
        for (int32_t i = 0; i < filters; ++i) {
            Surface_SetTarget(0, handSurface, -1);
            Shader_SetPending(shader);
            Shader_ApplyPending();
            for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
            g_RenderStateManager.SetRenderState(12, 0);
            Surface_DrawExt(app, -1, 1, 2.0f / kWidth, -2.0f / kHeight, 0, 0xFFFFFF, 1);
            Graphics_Flush();
            Surface_ResetTarget();
            Shader_SetPending(nullptr);
            Shader_ApplyPending();
            for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
            Surface_DrawExt(handSurface, -1, 1, 2.0f / kWidth, -2.0f / kHeight, 0, 0xFFFFFF, 1);
            Graphics_Flush();
        }
        Surface_ResetTarget();
        Graphics_Flush();
        device->Finish();
    };
    filterFrame();  // warm-up: the pool makes its surface here
    handFrame();
    const int64_t madeBefore = TempSurfacePool_Created();
    std::vector<double> filtered, hand;
    for (auto _ : state) {
        filtered.push_back(BenchNanos(filterFrame));
        hand.push_back(BenchNanos(handFrame));
    }
    SetMedianRatioCounters(state, "filters_ns", filtered, "hand_ns", hand);
    state.counters["made"] = double(TempSurfacePool_Created() - madeBefore);

    EffectsManager_Shutdown();
    for (CLayer* l : layers) CLayerPool_Return(l);
    room.effectLayerIds.clear();
    Room_SetCurrent(nullptr, -1);
    Surface_FreeAll();
    Shader_FreeAll();
    EffectsManager_FreeKinds();
    Graphics_Shutdown();
    Graphics_ResetMatrices();
    g_RenderStateManager.Reset();
    Window_Destroy();
    Window_Reset();
    DisplayState_Reset();
}

BENCHMARK(Frames)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("frames of 0, 1 and 3 whole-target filter layers at 1280 x 720 on llvmpipe",
                                "filters_ns", "hand_ns", "the same full-screen passes by hand with the same shader",
                                "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
