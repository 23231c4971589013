// Fuzz target for fonts made at run time: font_add on a file of fuzzed bytes,
// with fuzzed size, character range and cache settings, then the glyph cache
// at work on the font (see font_fuzz.h). The pages are made on the recording
// device. Built as a libFuzzer program where the compiler has libFuzzer;
// font_fuzz_driver_test.cpp feeds it mutated fonts everywhere.
#include "fuzz/font_fuzz.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_entry.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/memory.h"
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/glyph_cache.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"

namespace {

const uint8_t* g_file = nullptr;
size_t g_fileSize = 0;

// The game's folder holds one file, "fuzz.ttf": the input's bytes.
char* ReadFuzzFile(const char* name, uint32_t* size) {
    if (std::strcmp(name, "fuzz.ttf") != 0) return nullptr;
    char* block = static_cast<char*>(KV_ALLOC(g_fileSize + 1, false));
    if (g_fileSize) std::memcpy(block, g_file, g_fileSize);
    block[g_fileSize] = 0;
    *size = uint32_t(g_fileSize);
    return block;
}

void OpenDevice() {
    if (GR_D3D_Device) return;
    GR_D3D_Device = GpuDevice_CreateRecord(64, 48);
    GR_UpdateMaxTextureSize();
    g_RenderStateManager.Reset();
    GR_D3D_SetDefaultStates();
    Graphics_ResetMatrices();
    Graphics_CreateBuiltinShaders();
    GR_ResetRenderTargets();
    GR_ResetStageTextures();
    FontRuntime_Install();
    Font_SetFileReaders({nullptr, ReadFuzzFile});
    SystemFont_SetFolders({});
}

constexpr float kSizes[] = {12.0f, 1.0f, 0.5f, 0.0f, -4.0f, 200.0f, 3000.0f, 1e9f, 1e30f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 33.3f};
constexpr int32_t kPageSides[] = {1024, 64, 16, 1, 0, -5, 1 << 30, 256};

}  // namespace

void FontFuzz_OneInput(const uint8_t* data, size_t size, FontFuzz_Counts* counts) {
    if (size < kFontFuzzArgumentBytes || size > (8u << 20)) return;
    OpenDevice();
    const uint8_t* a = data;
    g_file = data + kFontFuzzArgumentBytes;
    g_fileSize = size - kFontFuzzArgumentBytes;
    const float fontSize = kSizes[a[0] % std::size(kSizes)];
    const bool bold = a[1] & 1, italic = a[1] & 2;
    g_FontAddAntialias = !(a[1] & 8);
    const int32_t first = int32_t(int8_t(a[2])) * 4;
    const int32_t last = int32_t(a[3]) * (a[1] & 16 ? 300 : 1);
    g_FontTexturePageSize = kPageSides[a[4] % std::size(kPageSides)];
    const int32_t spread = int32_t(a[5] % 40);
    int64_t frame = a[6];
    GlyphCache_SetFrameCounter(&frame);

    Font_Init();
    const int32_t number = Font_AddFromFile("fuzz.ttf", fontSize, bold, italic, first, last);
    if (CFontKV* f = Font_Get(number)) {
        if (counts) ++counts->made;
        // The font's own characters, and a few it may lack, drawn into the
        // cache over two frames, then as SDF glyphs, then measured.
        const int32_t codes[] = {0, 32, 65, 66, 86, 0x25AF, 0x4E00, 0xFFFF, 0x10000, -1};
        for (int32_t pass = 0; pass < 3; ++pass) {
            if (pass == 2) {
                Font_SetSDFSpread(f, spread);
                Font_SetSDF(f, true);
            }
            for (int32_t i = 0; i < f->glyphCount && i < 300; ++i) {
                const FontGlyph* g = f->FindGlyph(f->glyphs[i]->ch, true);
                if (counts && g && g->x >= 0) ++counts->cached;
            }
            for (int32_t c : codes) f->FindGlyph(c, true);
            ++frame;
        }
        uint32_t text[] = {'A', 'V', 'B', 0x4E00, ' ', 'A', 0};
        f->StringWidth(text, a[7] * 0.25f);
        for (int32_t c : codes) f->GetShift(c);
        Graphics_Flush();
    }
    Font_Shutdown();
    Texture_FreeAll();
    GlyphCache_SetFrameCounter(nullptr);
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
