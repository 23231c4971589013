#include "runner/draw/font_runtime.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/file_read.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/utf8.h"
#include "runner/draw/font.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/glyph_cache.h"
#include "runner/gfx/device.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"

int32_t g_FontTexturePageSize = 1024;
bool g_FontAddAntialias = true;

namespace {

FontFileReaders g_readers = {};
std::vector<std::string> g_systemFolders = {"/usr/share/fonts/", "/usr/local/share/fonts/"};

// Font files are read whole; nothing a game ships comes near this.
constexpr uint32_t kMaxFontFile = 256u << 20;

inline int32_t Ceil64(FT_Pos v) { return int32_t((v + 63) >> 6); }

// ---- finding the file ---------------------------------------------------------------------

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path made only of plain parts: no empty, "." or ".." part.
bool PlainParts(const char* p) {
    if (!*p) return false;
    for (const char* part = p;;) {
        const char* end = std::strchr(part, '/');
        const size_t n = end ? size_t(end - part) : std::strlen(part);
        if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        if (!end) return true;
        part = end + 1;
    }
}

char* ReadFontFile(const char* name, uint32_t* size) {
    if (g_readers.readSaveFile)
        if (char* bytes = g_readers.readSaveFile(name, size)) return bytes;
    if (g_readers.readBundleFile)
        if (char* bytes = g_readers.readBundleFile(name, size)) return bytes;
    if (SystemFont_Exists(name)) return SystemFont_Read(name, size);
    return nullptr;
}

// ---- the 'kern' table -----------------------------------------------------------------------

// ---- building a FreeType font -----------------------------------------------------------------

}  // namespace

void Font_ReleaseFreeType(CFontKV* font) {
    KV_ASSERT(Thread_IsMain());
    GlyphCache* cache = font->glyphCache;
    if (cache) {
        if (cache->face) FT_Done_Face(cache->face);
        cache->face = nullptr;
        if (cache->glyphBlock) KV_FREE(cache->glyphBlock);
        cache->Reset();
        delete cache;
    }
    font->glyphCache = nullptr;
}

namespace {

bool Fail(CFontKV* f) {
    f->valid = false;
    return false;
}

bool LoadFreeType(CFontKV* f, const char* fileName) {
    uint32_t size = 0;
    char* file = ReadFontFile(fileName, &size);
    if (!file) {
        SystemConsole.Output("FreeType :: unable to find font file %s\n", fileName);
        return Fail(f);
    }
    f->fontFile = reinterpret_cast<uint8_t*>(file);
    f->fontFileSize = int32_t(size);
    // The library starts with the font table; a font made before any game data is loaded starts it here.
    if (!Font_FreeTypeLibrary()) Font_InitFreeType();
    FT_Library library = Font_FreeTypeLibrary();
    FT_Face face = nullptr;
    FT_Error e =
        library ? FT_New_Memory_Face(library, f->fontFile, FT_Long(size), 0, &face) : FT_Err_Invalid_Library_Handle;
    if (e) {
        SystemConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, fileName);
        return Fail(f);
    }
    // The face belongs to the font from here on, so every failure below closes it.
    f->glyphCache = new GlyphCache();
    GlyphCache& cache = *f->glyphCache;
    cache.face = face;
    cache.antialias = f->antialias;
    // The size in 26.6 fixed point: one that is not a number or does not fit
    // (a script's 1e30) is refused as FreeType refuses a size it cannot use.
    const double charSize = double(f->size) * 64.0;
    if (!(std::fabs(charSize) < 2147483648.0)) e = FT_Err_Invalid_Pixel_Size;
    if (e || (e = FT_Set_Char_Size(face, 0, FT_F26Dot6(charSize), 96, 96))) {
        SystemConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        return Fail(f);
    }
    if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
        SystemConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
        return Fail(f);
    }

    // The codes of the character map (those FreeType can give without surrogates).
    std::vector<std::pair<uint32_t, uint32_t>> codes;  // code, glyph index
    int32_t mapped = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        ++mapped;
        if (c < 0x10000) codes.emplace_back(uint32_t(c), index);
    }
    if (!codes.empty()) f->last = int32_t(std::max_element(codes.begin(), codes.end())->first);

    // Kerning: the pairs of each right glyph, with the left glyph's first
    // code in range as the previous character.
    std::vector<FontKernPair> pairs;
    std::vector<int32_t> codeOfGlyph;
    if (FT_HAS_KERNING(face)) {
        FT_ULong length = 0;
        if (!FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) && length > 0) {
            std::vector<uint8_t> table(length);
            if (!FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length))
                Font_ReadKernTable(table.data(), length, &pairs);
        }
        if (!pairs.empty()) {
            codeOfGlyph.assign(size_t(face->num_glyphs) + 1, -1);
            for (const auto& [c, g] : codes)
                if (int32_t(c) >= f->first && int32_t(c) <= f->last && g < codeOfGlyph.size() && codeOfGlyph[g] < 0)
                    codeOfGlyph[g] = int32_t(c);
            // Grouped by right glyph, table order kept within a group.
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const FontKernPair& a, const FontKernPair& b) { return a.right < b.right; });
        }
    }
    const FT_Fixed xScale = face->size->metrics.x_scale;
    const FT_Pos ascender = face->size->metrics.ascender;

    // One block holds every record with its pairs: slot 0 the space, then the map's codes.
    const size_t count = codes.size() + 1;
    std::vector<std::pair<size_t, size_t>> pairRange(codes.size(), {0, 0});
    size_t bytes = FontGlyph::Bytes(0) * count;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (pairs.empty()) break;
        const uint32_t g = codes[i].second;
        const auto lo = std::lower_bound(pairs.begin(), pairs.end(), g,
                                         [](const FontKernPair& p, uint32_t v) { return p.right < v; });
        auto hi = lo;
        while (hi != pairs.end() && hi->right == g) ++hi;
        pairRange[i] = {size_t(lo - pairs.begin()), size_t(hi - pairs.begin())};
        bytes += 4 * (pairRange[i].second - pairRange[i].first);
    }
    uint8_t* block = static_cast<uint8_t*>(KV_ALLOC(bytes, true));
    cache.glyphBlock = block;
    f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * count, true));
    f->glyphCount = int32_t(count);

    FontGlyph* space = reinterpret_cast<FontGlyph*>(block);
    block += FontGlyph::Bytes(0);
    *space = FontGlyph{};
    space->ch = 32;
    space->x = space->y = -1;
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT))
        space->shift = int16_t(Ceil64(face->glyph->advance.x));
    f->glyphs[0] = space;

    std::vector<KerningPair> scratch;
    scratch.reserve(128);
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t c = codes[i].first;
        FontGlyph* g = reinterpret_cast<FontGlyph*>(block);
        *g = FontGlyph{};
        g->ch = uint16_t(c);
        g->x = g->y = -1;
        scratch.clear();
        if (int32_t(c) >= f->first && int32_t(c) <= f->last)
            for (size_t k = pairRange[i].first; k < pairRange[i].second; ++k) {
                const FontKernPair& p = pairs[k];
                if (p.left >= codeOfGlyph.size() || codeOfGlyph[p.left] < 0) continue;
                const int32_t amount = int32_t((FT_MulFix(p.value, xScale) + 32) >> 6);
                scratch.push_back({uint16_t(codeOfGlyph[p.left]), int16_t(amount)});
            }
        // Lookups search the pairs by previous character.
        std::stable_sort(scratch.begin(), scratch.end(),
                         [](const KerningPair& a, const KerningPair& b) { return a.previous < b.previous; });
        g->kerningCount = uint16_t(std::min<size_t>(scratch.size(), 0xFFFF));
        std::memcpy(g->Kerning(), scratch.data(), 4 * size_t(g->kerningCount));
        block += FontGlyph::Bytes(uint32_t(pairRange[i].second - pairRange[i].first));
        if (!FT_Load_Glyph(face, codes[i].second, FT_LOAD_DEFAULT)) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g->w = int16_t(Ceil64(m.width));
            g->h = int16_t(Ceil64(ascender + m.height - m.horiBearingY));
            g->shift = int16_t(Ceil64(m.horiAdvance));
            g->offset = int16_t(Ceil64(m.horiBearingX));
        }
        f->glyphs[i + 1] = g;
    }
    std::stable_sort(f->glyphs, f->glyphs + count,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    f->lineHeight = Ceil64(face->size->metrics.height);

    const int32_t cw = Ceil64(face->size->metrics.max_advance) + 4;
    const int32_t ch = Ceil64(face->size->metrics.height) + 4;
    // A page no larger than the device takes: its pixel store is made at the side asked for.
    const int32_t side = GlyphCache_PageSide(std::min(g_FontTexturePageSize, GR_MaxTextureSize()), cw, ch, 1 + mapped);
    cache.spread = f->sdfSpread;
    const int32_t page = Texture_CreateEmpty(side, side, false, false, kGpuFormat_RGBA8);
    TexturePage* record = page >= 0 ? Texture_GetRecord(page) : nullptr;
    if (!record) {
        Error_Raise("Couldn't initialise glyph cache due to missing texture");
        return Fail(f);
    }
    f->texturePage = page;
    cache.page = page;
    cache.pageTexture = record->texture;
    cache.pageWidth = record->texture ? record->texture->width : 0;
    cache.pageHeight = record->texture ? record->texture->height : 0;
    cache.cellWidth = cache.cellHeight = -1;
    if (cache.pageTexture && cache.pageTexture->pixelStore)
        std::fill_n(reinterpret_cast<uint32_t*>(cache.pageTexture->pixelStore),
                    size_t(cache.pageWidth) * size_t(cache.pageHeight), 0x00FFFFFFu);
    f->cacheSlots = static_cast<GlyphCacheCell**>(KV_ALLOC(sizeof(GlyphCacheCell*) * count, true));
    cache.slots = f->cacheSlots;
    cache.slotCount = int32_t(count);
    f->texelInset = 0.0f;
    return true;
}

// ---- sprite fonts ---------------------------------------------------------------------------------

CFontKV* MakeSpriteFont(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation) {
    CFontKV* f = new CFontKV();
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (!sprite || !sprite->pageEntries || sprite->pageEntryCount <= 0 || sprite->numFrames <= 0) return f;
    f->name = MemoryManager_StrDup(sprite->name ? sprite->name : "");
    f->spriteIndex = spriteIndex;
    std::vector<uint32_t> chars;
    bool hasSpace = false;
    for (const char* p = characters ? characters : ""; *p;) {
        const uint32_t c = Utf8_GetChar(&p);
        chars.push_back(c);
        hasSpace |= c == 32;
    }
    int32_t n = std::min<int32_t>(sprite->numFrames, int32_t(chars.size()));
    const bool addedSpace = !hasSpace;
    if (addedSpace) {
        chars.resize(size_t(n));
        chars.push_back(32);
        ++n;
    }
    f->glyphs = static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * size_t(n), true));
    f->glyphCount = n;
    f->ownsGlyphRecords = true;
    int32_t widest = 0;
    for (int32_t j = 0; j < n; ++j) {
        float left = 0, top = 0, right = float(sprite->width), bottom = float(sprite->height);
        if (j < sprite->numFrames && proportional) {
            const TexturePageEntry* e = j < sprite->pageEntryCount ? sprite->pageEntries[j] : nullptr;
            if (sprite->kind != SPRITE_KIND_VECTOR && sprite->kind != SPRITE_KIND_VECTOR_SVG && e) {
                left = e->targetX;
                top = e->targetY;
                right = left + e->targetWidth;
                bottom = top + e->targetHeight;
            } else {
                float b[4];
                Sprite_GetFrameBounds(sprite, j, b);
                left = b[0], top = b[1], right = b[2], bottom = b[3];
            }
        }
        (void)top;
        (void)bottom;
        FontGlyph* g = static_cast<FontGlyph*>(KV_ALLOC(sizeof(FontGlyph), true));
        g->ch = uint16_t(chars[size_t(j)]);
        g->w = int16_t(j);
        g->h = int16_t(sprite->height);
        g->shift = int16_t(int32_t(right - left) + separation);
        g->offset = int16_t(-left);
        f->glyphs[j] = g;
        if (g->ch != 32) widest = std::max<int32_t>(widest, g->shift);
    }
    f->lineHeight = sprite->height;
    if (addedSpace) f->glyphs[n - 1]->shift = int16_t(widest);
    std::stable_sort(f->glyphs, f->glyphs + n, [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    f->first = f->glyphs[0]->ch;
    f->last = f->first + n;
    f->valid = true;
    return f;
}

std::string FrameCharacters(int32_t sprite, int32_t first) {
    const CSprite* s = Sprite_Get(sprite);
    std::string out;
    if (!s) return out;
    char buffer[8];
    for (int32_t i = 0; i < s->numFrames; ++i) {
        const int32_t c = first + i;
        if (c <= 0 || c > 0x10FFFF) break;
        out.append(buffer, size_t(Utf8_EncodeChar(buffer, uint32_t(c))));
    }
    return out;
}

int32_t AddFont(CFontKV* f) {
    if (!f->valid) {
        delete f;
        return -1;
    }
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", Font_Count());
    return Font_Append(f, name);
}

bool ReplaceFont(int32_t number, CFontKV* f) {
    if (number < 0 || number >= Font_Count() || !f->valid) {
        delete f;
        return false;
    }
    // The slot keeps its table name.
    const std::string name = Font_Exists(number) ? Font_GetName(number) : std::string();
    return Font_Replace(number, f, name.empty() ? nullptr : name.c_str());
}

}  // namespace

// ---- caching a glyph ----------------------------------------------------------------------

void Font_CacheGlyph(CFontKV* font, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    GlyphCache* cache = font->glyphCache;
    if (!cache) return;
    FontGlyph* g = font->glyphs[index];
    const int32_t frame = GlyphCache_FrameNumber();
    if (g->x == -1 && g->y == -1) font->cacheSlots[index] = cache->AddGlyph(g, frame);
    if (GlyphCacheCell* cell = font->cacheSlots[index]) cell->lastUse = frame;
}

// ---- public ------------------------------------------------------------------------------------------

namespace {
inline uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
}  // namespace

void Font_ReadKernTable(const uint8_t* t, size_t length, std::vector<FontKernPair>* out) {
    KV_ASSERT(Thread_IsMain());
    if (!t || length < 4) return;
    const uint16_t tables = BE16(t + 2);
    size_t at = 4;
    for (uint16_t i = 0; i < tables && at + 6 <= length; ++i) {
        const uint16_t subLength = BE16(t + at + 2), coverage = BE16(t + at + 4);
        const size_t end = std::min(length, at + std::max<size_t>(subLength, 6));
        // Format 0, horizontal, kerning values (not minimums).
        if (coverage < 256 && (coverage & 3) == 1 && at + 14 <= end) {
            const size_t fit = (end - (at + 14)) / 6;
            const size_t pairs = std::min<size_t>(BE16(t + at + 6), fit);
            const uint8_t* p = t + at + 14;
            for (size_t k = 0; k < pairs; ++k, p += 6) out->push_back({BE16(p), BE16(p + 2), int16_t(BE16(p + 4))});
        }
        if (subLength < 6) break;
        at = end;
    }
}

void Font_SetFileReaders(const FontFileReaders& readers) {
    KV_ASSERT(Thread_IsMain());
    g_readers = readers;
}

void SystemFont_SetFolders(const std::vector<std::string>& folders) {
    KV_ASSERT(Thread_IsMain());
    g_systemFolders.clear();
    for (std::string f : folders) {
        if (f.empty() || f[0] != '/') continue;
        if (f.back() != '/') f += '/';
        g_systemFolders.push_back(f);
    }
}

std::string SystemFont_Path(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name || !*name) return {};
    for (const std::string& folder : g_systemFolders) {
        std::string rest;
        if (name[0] == '/') {
            if (std::strncmp(name, folder.c_str(), folder.size()) != 0) continue;
            rest = name + folder.size();
        } else {
            rest = name;
        }
        if (!PlainParts(rest.c_str())) continue;
        std::string path = folder + rest;
        if (IsRegularFile(path)) return path;
        path += ".ttf";
        if (IsRegularFile(path)) return path;
    }
    return {};
}

bool SystemFont_Exists(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return !SystemFont_Path(name).empty();
}

char* SystemFont_Read(const char* name, uint32_t* size) {
    KV_ASSERT(Thread_IsMain());
    const std::string path = SystemFont_Path(name);
    return path.empty() ? nullptr : File_ReadWhole(path.c_str(), kMaxFontFile, true, size);
}

int32_t Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* f = new CFontKV();
    f->name = MemoryManager_StrDup(fileName ? fileName : "");
    f->size = size;
    f->bold = bold;
    f->italic = italic;
    f->first = std::max(first, 0);
    f->last = std::min(last, 255);
    f->charset = 0;
    f->antialias = g_FontAddAntialias ? 3 : 0;
    f->valid = fileName && LoadFreeType(f, fileName);
    return AddFont(f);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    KV_ASSERT(Thread_IsMain());
    return AddFont(MakeSpriteFont(sprite, FrameCharacters(sprite, first).c_str(), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
    KV_ASSERT(Thread_IsMain());
    return AddFont(MakeSpriteFont(sprite, characters, proportional, separation));
}

bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    KV_ASSERT(Thread_IsMain());
    return ReplaceFont(font, MakeSpriteFont(sprite, FrameCharacters(sprite, first).c_str(), proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
    KV_ASSERT(Thread_IsMain());
    return ReplaceFont(font, MakeSpriteFont(sprite, characters, proportional, separation));
}

void Font_SetSDF(CFontKV* font, bool on) {
    KV_ASSERT(Thread_IsMain());
    if (!font || !font->IsFreeType() || !font->glyphCache) return;
    font->sdfEnabled = on;
    GlyphCache& cache = *font->glyphCache;
    if (cache.sdf != on) {
        cache.sdf = on;
        cache.Layout();
    }
}

void Font_SetSDFSpread(CFontKV* font, int32_t spread) {
    KV_ASSERT(Thread_IsMain());
    if (!font || !font->IsFreeType() || !font->glyphCache) return;
    font->sdfSpread = spread;
    GlyphCache& cache = *font->glyphCache;
    if (cache.spread != spread) {
        cache.spread = spread;
        if (cache.sdf) cache.Layout();
    }
}

void FontRuntime_Install() {
    KV_ASSERT(Thread_IsMain());
    Graphics_SetDeviceReleaseHook(Font_ReleaseSDFDeviceObjects);
}
