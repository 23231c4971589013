// A frame of 10 000 textured quads, end to end on the GL device (llvmpipe on
// SDL's offscreen driver): the game window and GR_D3D_Init as start-up makes
// them, then per frame Start_Frame, six vertices per quad reserved and written
// through Graphics_AllocVerts, End_Frame without a present (the final flush and
// the frame's end) and a wait for the GPU.
// The reference, frame by frame in turn with it on the same device: a
// hand-written loop that writes the same vertices into a plain array, uploads
// them into one vertex buffer and draws them with the same built-in program,
// layout, states, texture and target: one upload and one draw per frame. Each
// figure is the median time of one frame; "ratio" is batcher over hand loop.
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/draw/sprite_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/builtin_shaders.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"
#include "runner/sprite/sprite.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kSize = 512;
constexpr int32_t kQuads = 10000;
constexpr int32_t kVertices = kQuads * 6;

// Quad i of a 100 x 100 grid over the target, in clip space (identity matrices).
inline void WriteQuad(VertexPCT* q, int32_t i) {
    const float s = 2.0f / 100.0f, x = float(i % 100) * s - 1.0f, y = float(i / 100) * s - 1.0f;
    const uint32_t c = 0xFFFFFFFFu;
    q[0] = {0, 0, c, x, y + s, 0};
    q[1] = {1, 0, c, x + s, y + s, 0};
    q[2] = {0, 1, c, x, y, 0};
    q[3] = {1, 0, c, x + s, y + s, 0};
    q[4] = {1, 1, c, x + s, y, 0};
    q[5] = {0, 1, c, x, y, 0};
}

// The one place a texture is made here.
GR_Texture* MakeTexture(const uint32_t* texels) {
    return GR_Texture_CreateFromPixelData(texels, 2 * 2 * 4, 2, 2, nullptr, 6, kTextureCreate_CopyAsIs);
}

// The game window on the offscreen driver and the device opened on it, with
// every matrix identity and a 2 x 2 texture; everything released at the end.
class Session {
public:
    explicit Session(benchmark::State& state, int32_t width = kSize, int32_t height = kSize) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        g_RunSettings.noErrorForms = true;
        Window_Reset();
        DisplayState_Reset();
        Window_Create(width, height);
        Display_SetBackend(kGfxBackend_GL);
        if (!Window_Exists() || !GR_D3D_Init(width, height, 0) || !GR_D3D_Device) {
            state.SkipWithError("no GL device on the offscreen driver");
            return;
        }
        float identity[16];
        Matrix_Identity(identity);
        for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
        const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF808080u, 0xFF808080u, 0xFFFFFFFFu};
        texture = MakeTexture(texels);
        ok = texture && GR_Texture_EnsureDevice(texture);
        if (!ok) state.SkipWithError("the texture was not made");
    }
    ~Session() {
        if (texture) GR_Texture_Free(texture);
        Graphics_Shutdown();
        Graphics_ResetMatrices();
        g_RenderStateManager.Reset();
        Window_Destroy();
        Window_Reset();
        DisplayState_Reset();
    }
    bool ok = false;
    GR_Texture* texture = nullptr;
};

// Both forms in turn, frame by frame, so that both see the same load.
void Frame(benchmark::State& state) {
    Session session(state);
    if (!session.ok) return;
    GpuDevice* device = GR_D3D_Device;
    std::string log;
    // The variant the batcher draws with: no alpha test, no fog.
    GpuProgram* program =
        BuiltinShader_Create(device, kBuiltin_Textured, &log, BuiltinShader_PixelFeatures(false, false));
    int32_t elementCount = 0;
    const GpuVertexElement* elements = Graphics_VertexElements(24, &elementCount);
    GpuInputLayout* layout = device->CreateInputLayout(elements, elementCount);
    GpuBuffer* buffer = device->CreateBuffer(GpuBuffer::kVertex, kVertices * 24, true, nullptr);
    if (!program || !layout || !buffer) {
        state.SkipWithError(("the program, layout or buffer was not made: " + log).c_str());
        return;
    }
    std::vector<VertexPCT> vertices(kVertices);

    std::vector<double> batcher, hand;
    int32_t draws = 0;
    for (auto _ : state) {
        batcher.push_back(BenchNanos([&] {
            Start_Frame();
            for (int32_t i = 0; i < kQuads; ++i)
                WriteQuad(static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, session.texture, 24, 6)),
                          i);
            End_Frame(false);
            device->Finish();
        }));
        draws = Graphics_BatchesThisFrame();
        Graphics_ResetBatchCount();
        // The batcher's frame left the target, states, constant buffers and
        // texture bound as the hand loop needs them.
        hand.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kQuads; ++i) WriteQuad(&vertices[size_t(i) * 6], i);
            device->UpdateBuffer(buffer, 0, vertices.data(), kVertices * 24, kGpuWrite_Discard);
            device->SetVertexBuffer(buffer, 24, 0);
            device->SetInputLayout(layout);
            device->SetProgram(program);
            device->SetTexture(0, GR_Texture_ShaderObject(session.texture));
            device->Draw(kGpuTopology_Triangles, kVertices, 0);
            device->Finish();
        }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
    SetMedianRatioCounters(state, "batcher_ns", batcher, "hand_ns", hand);
    state.counters["draws"] = draws;

    device->SetVertexBuffer(nullptr, 24, 0);
    device->DestroyBuffer(buffer);
    device->DestroyInputLayout(layout);
    device->DestroyProgram(program);
}

BENCHMARK(Frame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// N moving 32 x 32 sprites at 800 x 600: each frame every sprite steps and is
// drawn with CSprite::DrawExt (its frame on a texture page, culling on as in a
// game: no mover leaves the screen whole, so none is culled), then
// the frame ends without a present and the GPU is waited for. The reference,
// in turn with it: the same quads written by hand in pixels, one upload and
// one draw with the matrices, states and texture the sprite frame left bound.
// Before timing, both forms draw the same movers into a cleared screen and
// must leave the same pixels. "fps" is frames per second of the sprite frames.
constexpr int32_t kWidth = 800, kHeight = 600, kSprite = 32;

struct Mover {
    float x, y, dx, dy;
    void Step() {
        x += dx, y += dy;
        if (x < 0 || x > float(kWidth - kSprite)) dx = -dx;
        if (y < 0 || y > float(kHeight - kSprite)) dy = -dy;
    }
};

// A sprite's quad in pixels, as the page drawer writes it (corners top-left,
// top-right, bottom-right twice, bottom-left, top-left; the whole page).
inline void WritePixelQuad(VertexPCT* q, float x0, float y0) {
    const float x1 = x0 + kSprite, y1 = y0 + kSprite;
    const uint32_t c = 0xFFFFFFFFu;
    q[0] = {0, 0, c, x0, y0, 0};
    q[1] = {1, 0, c, x1, y0, 0};
    q[2] = {1, 1, c, x1, y1, 0};
    q[3] = q[2];
    q[4] = {0, 1, c, x0, y1, 0};
    q[5] = q[0];
}

void SpriteFrame(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Session session(state, kWidth, kHeight);
    if (!session.ok) return;
    GpuDevice* device = GR_D3D_Device;
    std::string log;
    // The variant the sprite frame draws with: no alpha test, no fog.
    GpuProgram* program =
        BuiltinShader_Create(device, kBuiltin_Textured, &log, BuiltinShader_PixelFeatures(false, false));
    int32_t elementCount = 0;
    const GpuVertexElement* elements = Graphics_VertexElements(24, &elementCount);
    GpuInputLayout* layout = device->CreateInputLayout(elements, elementCount);
    GpuBuffer* buffer = device->CreateBuffer(GpuBuffer::kVertex, count * 6 * 24, true, nullptr);
    // A page with some texels translucent, so that blending shows in the pixels.
    std::vector<uint32_t> texels(size_t(kSprite) * kSprite, 0xFF40C0E0u);
    for (size_t i = 0; i < texels.size(); i += 3) texels[i] = 0x80E04020u;
    const int32_t page = Texture_CreateFromPixels(kSprite, kSprite, texels.data(), uint32_t(texels.size() * 4), 6, 0);
    if (!program || !layout || !buffer || page < 0) {
        state.SkipWithError(("the program, layout, buffer or page was not made: " + log).c_str());
        return;
    }
    TexturePageEntry entry{0, 0, kSprite, kSprite, 0, 0, kSprite, kSprite, kSprite, kSprite, int16_t(page)};
    Sprite_Init();
    CSprite* sprite = Sprite_Get(Sprite_CreateNew("spr_mover"));
    sprite->width = sprite->height = kSprite;
    sprite->numFrames = 1;
    // Every loader works this out; left at 0, culling dropped the movers whose
    // corner had left the screen and the two forms drew different pixels.
    sprite->ComputeCullRadius();
    sprite->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(void*), false));
    sprite->pageEntries[0] = &entry;
    sprite->pageEntryCount = 1;
    std::vector<Mover> movers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        movers[size_t(i)] = {float(i * 37 % (kWidth - kSprite)), float(i * 53 % (kHeight - kSprite)),
                             float(i % 7) - 3.0f, float(i % 5) - 2.0f};
    std::vector<VertexPCT> vertices(size_t(count) * 6);

    auto spriteFrame = [&](std::vector<Mover>& ms, bool clear) {
        Start_Frame();
        Graphics_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
        if (clear) Graphics_Clear(0xFF000000u, 1, 0, 7);
        for (Mover& m : ms) {
            m.Step();
            Sprite_DrawExt(sprite, 0, m.x, m.y, 1, 1, 0, 0xFFFFFF, 1);
        }
        End_Frame(false);
        device->Finish();
    };
    auto handFrame = [&](std::vector<Mover>& ms) {
        VertexPCT* v = vertices.data();
        for (Mover& m : ms) {
            m.Step();
            WritePixelQuad(v, m.x, m.y);
            v += 6;
        }
        device->UpdateBuffer(buffer, 0, vertices.data(), count * 6 * 24, kGpuWrite_Discard);
        device->SetVertexBuffer(buffer, 24, 0);
        device->SetInputLayout(layout);
        device->SetProgram(program);
        device->SetTexture(0, GR_Texture_ShaderObject(Texture_GetGPUTexture(page)));
        device->Draw(kGpuTopology_Triangles, count * 6, 0);
        device->Finish();
    };
    // The same movers through both forms into a cleared screen: a reference that
    // drew fewer or other pixels would not be measuring the same work.
    {
        const size_t bytes = size_t(kWidth) * kHeight * 4;
        std::vector<Mover> a = movers, b = movers;
        spriteFrame(a, true);
        uint8_t* drawn = Graphics_ReadScreenPixels(0, 0, kWidth, kHeight, nullptr);
        Start_Frame();
        Graphics_Clear(0xFF000000u, 1, 0, 7);
        End_Frame(false);
        handFrame(b);
        uint8_t* reference = Graphics_ReadScreenPixels(0, 0, kWidth, kHeight, nullptr);
        const bool same = drawn && reference && std::memcmp(drawn, reference, bytes) == 0;
        KV_FREE(drawn);
        KV_FREE(reference);
        if (!same) {
            state.SkipWithError("the sprite frame and the reference drew different pixels");
            return;
        }
    }

    // The process's CPU time in a sprite frame, over all of llvmpipe's threads:
    // "cores" is how many cores the frame kept busy on average, so the frame's
    // CPU cost is cores / fps whatever else the machine is doing.
    auto cpuNanos = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    std::vector<double> sprites, hand, spriteCpu;
    int32_t draws = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuNanos();
        sprites.push_back(BenchNanos([&] { spriteFrame(movers, false); }));
        spriteCpu.push_back(cpuNanos() - cpuBefore);
        draws = Graphics_BatchesThisFrame();
        Graphics_ResetBatchCount();
        hand.push_back(BenchNanos([&] { handFrame(movers); }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    SetMedianRatioCounters(state, "batcher_ns", sprites, "hand_ns", hand);
    const double b = state.counters["batcher_ns"];
    state.counters["fps"] = b > 0 ? 1e9 / b : 0;
    state.counters["cores"] = b > 0 ? BenchMedian(spriteCpu) / b : 0;  // CPU time over wall time
    state.counters["draws"] = draws;

    device->SetVertexBuffer(nullptr, 24, 0);
    device->DestroyBuffer(buffer);
    device->DestroyInputLayout(layout);
    device->DestroyProgram(program);
    Sprite_Init();
    Texture_FreeAll();
}

BENCHMARK(SpriteFrame)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("a frame on llvmpipe (Frame: 10 000 quads through the batcher; SpriteFrame/N: N "
                                "sprites drawn)",
                                "batcher_ns", "hand_ns", "one upload and one draw on the same device", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
