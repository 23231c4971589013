#include "runner/run/font_files.h"

#include <cstring>
#include <string>

#include "runner/base/file_read.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/glyph_cache.h"
#include "runner/run/frame.h"
#include "runner/run/process.h"
#include "runner/run/save_path.h"

namespace {

constexpr uint32_t kMaxFontFile = 256u << 20;

bool PlainRelative(const char* name) {
    if (!name || !*name || name[0] == '/') return false;
    for (const char* part = name;;) {
        const char* end = std::strchr(part, '/');
        const size_t n = end ? size_t(end - part) : std::strlen(part);
        if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        if (!end) return true;
        part = end + 1;
    }
}

}  // namespace

char* FontFiles_ReadSaveFile(const char* name, uint32_t* size) {
    // Only names that stay inside the save area, so a refusal is not logged
    // for every font that lives in the game's folder.
    if (!PlainRelative(name)) return nullptr;
    return LoadSave_ReadFile(name, kMaxFontFile, size);
}

char* FontFiles_ReadBundleFile(const char* name, uint32_t* size) {
    if (!PlainRelative(name)) return nullptr;
    const std::string path = std::string(GetGameDirPrefix()) + name;
    return File_ReadWhole(path.c_str(), kMaxFontFile, true, size);
}

int32_t FontFiles_TexturePageSize() { return g_FontTexturePageSize; }
void FontFiles_SetTexturePageSize(int32_t size) { g_FontTexturePageSize = size; }

void FontFiles_Install() {
    Font_SetFileReaders({FontFiles_ReadSaveFile, FontFiles_ReadBundleFile});
    GlyphCache_SetFrameCounter(&g_TotalFrameCount);
    FontRuntime_Install();
}
