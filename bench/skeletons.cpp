// 100 skeletons of 50 bones (a chain) and 30 region slots, each posed one frame
// on (animation sampled, world transforms, bounds) and drawn into the
// recording device, frame by frame.
// The reference, in turn with it: the same 100 x 50 affine chain worked out
// from each bone's angle inline and the same 30 quads per skeleton
// transformed and written through Graphics_AllocVerts. "ratio" is the
// skeleton path over the raw loop: what the runtime's generality costs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "platform/skeleton/skeleton.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/skeleton_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_sprite.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kSkeletons = 100, kBones = 50, kSlots = 30;
int32_t g_page = -1;

void CreatePage(skel::AtlasPage* page, const char*) {
    page->rendererObject = new SkeletonPageTexture{nullptr, g_page, true};
    page->width = page->height = 256;
}
void DisposePage(skel::AtlasPage* page) {
    delete static_cast<SkeletonPageTexture*>(page->rendererObject);
    page->rendererObject = nullptr;
}

std::string Json() {
    std::string j = R"({"bones": [{"name": "b0"})";
    for (int i = 1; i < kBones; ++i)
        j += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(i - 1) +
             "\", \"x\": 3, \"rotation\": 2}";
    j += "], \"slots\": [";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" +
             std::to_string(i + 10) + "\", \"attachment\": \"r\"}";
    j += "], \"skins\": [{\"name\": \"default\", \"attachments\": {";
    for (int i = 0; i < kSlots; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\": {\"r\": {\"width\": 8, \"height\": 8}}";
    j += "}}], \"animations\": {\"wave\": {\"bones\": {";
    for (int i = 0; i < kBones; i += 5)
        j += std::string(i ? "," : "") + "\"b" + std::to_string(i) +
             "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 1, \"angle\": 20}, {\"time\": 2, \"angle\": 0}]}";
    j += "}}}}";
    return j;
}

double Speed() { return 60; }

void Frames(benchmark::State& state) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    Draw_ResetStateForTests();
    g_page = Texture_CreateEmpty(256, 256, false, false, 6);
    Skeleton_SetGameSpeedSource(Speed);
    skel::SetAtlasTextureHooks({CreatePage, DisposePage});
    const char atlasText[] = "page.png\nsize: 256,256\nr\n  bounds: 0,0,8,8\n";
    CSkeletonSprite sprite;
    sprite.atlas = skel::Atlas_Create(atlasText, std::strlen(atlasText), "", nullptr);
    sprite.reader = skel::SkeletonJson_Create(sprite.atlas);
    const std::string json = Json();
    sprite.data = skel::SkeletonJson_ReadSkeletonData(sprite.reader, json.c_str());
    if (!sprite.data) {
        state.SkipWithError(sprite.reader->error.c_str());
        return;
    }
    std::vector<CSkeletonInstance*> skeletons;
    for (int i = 0; i < kSkeletons; ++i) skeletons.push_back(new CSkeletonInstance(&sprite));
    const TexturePage& page = *Texture_GetRecord(g_page);

    // The reference's own data: local angles, and the world matrices it fills.
    std::vector<float> angles(kBones, 2.0f), world(size_t(kBones) * 6);
    float frame = 0;
    std::vector<double> posed, raw;
    for (auto _ : state) {
        frame += 1;
        posed.push_back(BenchNanos([&] {
            for (int i = 0; i < kSkeletons; ++i) {
                CSkeletonInstance* k = skeletons[i];
                k->ComputePose(frame, 1, 1, 0, nullptr, nullptr);
                SkeletonDraw_Render(&sprite, k->skeleton, float(i % 10) * 20, float(i / 10) * 20, 0xFFFFFF, 1, 0);
            }
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        device->ClearLog();
        raw.push_back(BenchNanos([&] {
            const float t = std::fmod(frame / 60.0f, 2.0f);
            for (int i = 0; i < kSkeletons; ++i) {
                for (int b = 0; b < kBones; b += 5) angles[b] = 2.0f + (t < 1 ? t : 2 - t) * 20.0f;
                float pa = 1, pb = 0, pc = 0, pd = -1, px = 0, py = 0;
                for (int b = 0; b < kBones; ++b) {
                    const float r = angles[b] * 0.017453292f, c = std::cos(r), s = std::sin(r);
                    const float x = b ? 3.0f : 0.0f;
                    const float wx = pa * x + px, wy = pc * x + py;
                    const float a = pa * c + pb * s, bb = pa * -s + pb * c, cc = pc * c + pd * s, d = pc * -s + pd * c;
                    float* w = &world[size_t(b) * 6];
                    w[0] = a, w[1] = bb, w[2] = cc, w[3] = d, w[4] = wx, w[5] = wy;
                    pa = a, pb = bb, pc = cc, pd = d, px = wx, py = wy;
                }
                const float ox = float(i % 10) * 20, oy = float(i / 10) * 20;
                for (int q = 0; q < kSlots; ++q) {
                    const float* w = &world[size_t(q + 10) * 6];
                    static const float lx[4] = {-4, -4, 4, 4}, ly[4] = {-4, 4, 4, -4};
                    static const int order[6] = {0, 1, 2, 2, 3, 0};
                    auto* v = static_cast<VertexPCT*>(
                        Graphics_AllocVerts(kPrim_TriangleList, page.texture, sizeof(VertexPCT), 6));
                    for (int n = 0; n < 6; ++n) {
                        const int k = order[n];
                        v[n] = {0, 0, 0xFFFFFFFFu, w[0] * lx[k] + w[1] * ly[k] + w[4] + ox,
                                w[2] * lx[k] + w[3] * ly[k] + w[5] + oy, 0};
                    }
                }
            }
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        device->ClearLog();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkeletons);
    SetMedianRatioCounters(state, "skeleton_ns", posed, "raw_ns", raw);
    for (auto* k : skeletons) delete k;
    sprite.Free();
    Texture_FreeAll();
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Frames)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("100 skeletons (50 bones, 30 slots) posed and drawn into the recording device",
                                "skeleton_ns", "raw_ns", "a raw affine chain and vertex loop", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
