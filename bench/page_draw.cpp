// 100 000 sprite frames a frame drawn with TPE_DrawExt into the recording
// device: each finds its page, takes its corner colours from the draw state,
// places its trimmed image around the origin, scaled and (every other one)
// turned, and writes one quad through Graphics_AllocVerts.
// The reference, frame by frame in turn with it: the same quads, corners
// worked out by the same arithmetic inline, written through Graphics_AllocVerts
// with the page's texture and texel sizes known beforehand. "ratio" is
// TPE_DrawExt over the inline writer: what finding the page and the colours costs.
#include <cmath>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kFrames = 100000;

float Angle(int32_t i) { return (i & 1) ? float(i & 63) * 0.1f : 0.0f; }

// The reference: one quad of the entry around its origin, written inline.
void InlineQuad(GR_Texture* texture, const TexturePage& p, const TexturePageEntry& e, float x, float y, float scale,
                float angle) {
    const float left = -(8.0f - e.targetX) * scale, top = -(8.0f - e.targetY) * scale;
    const float right = e.targetWidth * scale + left, bottom = e.targetHeight * scale + top;
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    float cx[4], cy[4];
    if (std::fabs(angle) < 0.001f) {
        for (int k = 0; k < 4; ++k) cx[k] = x + dx[k], cy[k] = y + dy[k];
    } else {
        const float s = std::sin(angle), c = std::cos(angle);
        for (int k = 0; k < 4; ++k) cx[k] = x + dx[k] * c + dy[k] * s, cy[k] = y - dx[k] * s + dy[k] * c;
    }
    const float uL = e.sourceX * p.texelWidth, vT = e.sourceY * p.texelHeight;
    const float uR = (e.sourceX + e.sourceWidth) * p.texelWidth, vB = (e.sourceY + e.sourceHeight) * p.texelHeight;
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, texture, 24, 6));
    const uint32_t colour = 0xFFFFFFFFu;
    v[0] = {uL, vT, colour, cx[0], cy[0], 0};
    v[1] = {uR, vT, colour, cx[1], cy[1], 0};
    v[2] = {uR, vB, colour, cx[2], cy[2], 0};
    v[3] = v[2];
    v[4] = {uL, vB, colour, cx[3], cy[3], 0};
    v[5] = v[0];
}

void Frames(benchmark::State& state) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    Graphics_ResetMatrices();
    Draw_ResetStateForTests();
    const int32_t page = Texture_CreateEmpty(256, 256, false, false, 6);
    TexturePageEntry entry{16, 32, 14, 12, 1, 2, 14, 12, 16, 16, int16_t(page)};
    const TexturePage& record = *Texture_GetRecord(page);

    std::vector<double> drawn, inlined;
    for (auto _ : state) {
        drawn.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kFrames; ++i)
                TPE_DrawExt(&entry, 8, 8, float(i & 255), float((i >> 8) & 255), 2, 2, Angle(i), 0xFFFFFF, 1);
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        device->ClearLog();
        inlined.push_back(BenchNanos([&] {
            for (int32_t i = 0; i < kFrames; ++i)
                InlineQuad(record.texture, record, entry, float(i & 255), float((i >> 8) & 255), 2, Angle(i));
            Graphics_Flush();
            Graphics_EndFrameBatch();
        }));
        device->ClearLog();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    SetMedianRatioCounters(state, "draw_ns", drawn, "inline_ns", inlined);

    Texture_FreeAll();
    BenchGfx_EndDeviceState(device);
}

BENCHMARK(Frames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("100 000 sprite frames drawn with TPE_DrawExt into the recording device", "draw_ns",
                                "inline_ns", "the same quads written inline", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
