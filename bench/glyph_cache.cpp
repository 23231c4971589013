// Glyphs rendered into a FreeType font's glyph cache on the recording device:
// - fill: 384 distinct glyphs of DejaVu Sans at 24 points (Latin, Greek and
//   Cyrillic) looked up with caching after every cell was emptied, so each is
//   rendered, copied into its cell and its rectangle uploaded;
// - thrash: a 128 x 128 page (a few dozen cells) and the same 384 glyphs
//   looked up within one frame, each followed by a quad of the page in the
//   batch, so every reuse of a cell flushes the batch first ("flushes" counts
//   them per frame).
// The reference, in turn with each: the bare FreeType loop over the same
// characters on the same face (FT_Load_Glyph, FT_Render_Glyph), nothing kept.
// "ratio" is the cache's time over the bare loop's.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/file_read.h"
#include "runner/base/memory.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/glyph_cache.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "support/gfx_state.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr const char* kFolder = "/usr/share/fonts/truetype/dejavu/";

char* ReadFont(const char* name, uint32_t* size) {
    return File_ReadWhole((std::string(kFolder) + name).c_str(), 64u << 20, true, size);
}

std::vector<int32_t> Characters() {
    std::vector<int32_t> out;
    for (int32_t c = 0x21; c < 0x7F; ++c) out.push_back(c);    // 94
    for (int32_t c = 0xC0; c < 0x180; ++c) out.push_back(c);   // 192
    for (int32_t c = 0x410; c < 0x450; ++c) out.push_back(c);  // 64
    for (int32_t c = 0x391; c < 0x3B3; ++c) out.push_back(c);  // 34
    return out;
}

// The bare loop: every character rendered and dropped.
void RenderBare(FT_Face face, const std::vector<int32_t>& chars) {
    for (int32_t c : chars) {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(c)), FT_LOAD_DEFAULT)) continue;
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
}

void Run(benchmark::State& state, int32_t pageSize, bool thrash) {
    RecordDevice* device = static_cast<RecordDevice*>(GpuDevice_CreateRecord(256, 256));
    device->KeepDrawnBytes(false);
    GR_D3D_Device = device;
    BenchGfx_StartDeviceState();
    FontRuntime_Install();
    Font_SetFileReaders({nullptr, ReadFont});
    int64_t frame = 1;
    GlyphCache_SetFrameCounter(&frame);
    Font_Init();
    g_FontTexturePageSize = pageSize;
    CFontKV* font = Font_Get(Font_AddFromFile("DejaVuSans.ttf", 24, false, false, 32, 127));
    if (!font) {
        state.SkipWithError("DejaVuSans.ttf could not be loaded");
        return;
    }
    GR_Texture* page = Texture_GetRecord(font->texturePage)->texture;
    // The reference's face: the same file, size and library.
    uint32_t size = 0;
    char* file = ReadFont("DejaVuSans.ttf", &size);
    FT_Face face = nullptr;
    FT_New_Memory_Face(Font_FreeTypeLibrary(), reinterpret_cast<const FT_Byte*>(file), FT_Long(size), 0, &face);
    FT_Set_Char_Size(face, 0, 24 * 64, 96, 96);
    const std::vector<int32_t> chars = Characters();

    std::vector<double> cached, bare;
    int64_t flushes = 0, frames = 0;
    for (auto _ : state) {
        font->glyphCache->Layout();  // every cell empty
        ++frame;
        const int64_t before = GlyphCache_EvictionFlushes();
        cached.push_back(BenchNanos([&] {
            for (int32_t c : chars) {
                font->FindGlyph(c, true);
                if (thrash) Graphics_AllocVerts(kPrim_TriangleList, page, 24, 6);
            }
            Graphics_Flush();
        }));
        flushes += GlyphCache_EvictionFlushes() - before;
        ++frames;
        Graphics_EndFrameBatch();
        device->ClearLog();
        bare.push_back(BenchNanos([&] { RenderBare(face, chars); }));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chars.size()));
    SetMedianRatioCounters(state, "cache_ns", cached, "bare_ns", bare);
    const double d = state.counters["cache_ns"];
    state.counters["glyphs_per_s"] = d > 0 ? double(chars.size()) * 1e9 / d : 0;
    state.counters["cells"] = font->glyphCache->cellCount;
    state.counters["flushes"] = frames ? double(flushes) / double(frames) : 0;

    FT_Done_Face(face);
    KV_FREE(file);
    Font_Shutdown();
    Font_SetFileReaders({});
    GlyphCache_SetFrameCounter(nullptr);
    Texture_FreeAll();
    BenchGfx_EndDeviceState(device);
}

void Fill(benchmark::State& state) { Run(state, 1024, false); }
void Thrash(benchmark::State& state) { Run(state, 128, true); }

BENCHMARK(Fill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Thrash)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("384 glyphs rendered into the glyph cache", "cache_ns", "bare_ns",
                                "the bare FreeType load-and-render loop", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
