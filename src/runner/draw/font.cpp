// The font record, glyph lookup, measuring and the font table.
#include "runner/draw/font.h"
#include "runner/draw/font_runtime.h"
#include "runner/draw/font_sdf.h"

#include <cmath>
#include <cstring>

#include "runner/base/asset_name_index.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/gfx/texture_page.h"

int32_t g_FontDefaultSDFSpread = 8;

namespace {

// The table: fonts and their asset names by number; slots are never reused.
std::vector<CFontKV*> g_fonts;
std::vector<char*> g_names;

constexpr int32_t kFallbackChar = 0x25AF;

}  // namespace


// ---- glyphs -------------------------------------------------------------------------

int32_t FontGlyph::KerningFor(int32_t previous) const {
    const KerningPair* pairs = Kerning();
    int32_t lo = 0, hi = int32_t(kerningCount) - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t p = pairs[mid].previous;
        if (p == previous) return pairs[mid].amount;
        if (previous < p)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

int32_t Text_WideLength(const uint32_t* s) {
    KV_ASSERT(Thread_IsMain());
    if (!s) return 0;
    int32_t n = 0;
    while (s[n]) ++n;
    return n;
}

// ---- the font -----------------------------------------------------------------------

CFontKV::CFontKV() : sdfSpread(g_FontDefaultSDFSpread) {}

CFontKV::~CFontKV() { Clear(); }

void CFontKV::Clear() {
    if (name) KV_FREE(name);
    name = nullptr;
    if (cacheSlots || glyphCache) {
        Font_ReleaseFreeType(this);
    } else if (ownsGlyphRecords && glyphs) {
        for (int32_t i = 0; i < glyphCount; ++i)
            if (glyphs[i]) KV_FREE(glyphs[i]);
    }
    if (fontFile) KV_FREE(fontFile);
    fontFile = nullptr;
    fontFileSize = 0;
    if (glyphs) KV_FREE(glyphs);
    glyphs = nullptr;
    glyphCount = 0;
    ownsGlyphRecords = false;
    if (cacheSlots) KV_FREE(cacheSlots);
    cacheSlots = nullptr;
    if (texturePage >= 0) Texture_Free(texturePage);
    texturePage = -1;
    lineHeight = 0;
    effects.outlineColour = 0xFFFFFFFF;
    if (lookup_) KV_FREE(lookup_);
    lookup_ = nullptr;
    lookupFor_ = nullptr;
    lookupCount_ = 0;
}

namespace {

inline uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float GetF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The fields both layouts share, and the glyph table, once the layout has
// given where the glyph count lies.
void LoadCommon(CFontKV* f, const uint8_t* image, uint32_t entry, uint32_t glyphCountAt) {
    const uint8_t* e = image + entry;
    f->bold = Get32(e + 12) != 0;
    f->italic = Get32(e + 16) != 0;
    const uint32_t range = Get32(e + 20);
    f->first = int32_t(range & 0xFFFF);
    if (const uint32_t charset = (range >> 16) & 0xFF) f->charset = int32_t(charset);
    if (const uint32_t aa = range >> 24) f->antialias = int32_t(aa) - 1;
    f->last = int32_t(Get32(e + 24));
    if (f->sheetEntry) {
        f->sheetWidth = f->sheetEntry->sourceWidth;
        f->sheetHeight = f->sheetEntry->sourceHeight;
    } else {
        f->sheetWidth = f->sheetHeight = 0;
    }
    f->xscale = GetF32(e + 32);
    f->yscale = GetF32(e + 36);
    const uint32_t count = Get32(e + glyphCountAt);
    f->glyphCount = int32_t(count);
    f->glyphs = count ? static_cast<FontGlyph**>(KV_ALLOC(sizeof(FontGlyph*) * count, false)) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        f->glyphs[i] = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + Get32(e + glyphCountAt + 4 + 4 * i));
    const char* display = nullptr;
    if (const uint32_t at = Get32(e + 4)) display = reinterpret_cast<const char*>(image + at);
    f->name = display ? MemoryManager_StrDup(display) : nullptr;
    if (f->lineHeight == 0 && count > 0) {
        int32_t tallest = f->glyphs[0]->h;
        for (uint32_t i = 1; i < count; ++i)
            if (f->glyphs[i]->h > tallest) tallest = f->glyphs[i]->h;
        f->lineHeight = tallest;
    }
}

TexturePageEntry* (*g_entryAt)(uint32_t) = nullptr;

}  // namespace

bool CFontKV::LoadFromChunk(const uint8_t* image, uint32_t entry, uint8_t version) {
    if (version < 17) return LoadFromChunkPre17(image, entry);
    Clear();
    const uint8_t* e = image + entry;
    const uint32_t sheet = Get32(e + 28);
    sheetEntry = sheet && g_entryAt ? g_entryAt(sheet) : nullptr;
    size = std::fabs(GetF32(e + 8));
    ascenderOffset = int32_t(Get32(e + 40));
    ascender = int32_t(Get32(e + 44));
    sdfSpread = int32_t(Get32(e + 48));
    sdfEnabled = sdfSpread > 0;
    lineHeight = int32_t(Get32(e + 52));
    LoadCommon(this, image, entry, 56);
    valid = true;
    return true;
}

bool CFontKV::LoadFromChunkPre17(const uint8_t* image, uint32_t entry) {
    Clear();
    const uint8_t* e = image + entry;
    const uint32_t sheet = Get32(e + 28);
    sheetEntry = sheet && g_entryAt ? g_entryAt(sheet) : nullptr;
    size = float(int32_t(Get32(e + 8)));
    ascenderOffset = 0;
    ascender = 0;
    LoadCommon(this, image, entry, 40);
    valid = true;
    return true;
}

int32_t CFontKV::FindIndex(int32_t c) {
    if (lookupFor_ != glyphs || lookupCount_ != glyphCount) {
        if (lookup_) KV_FREE(lookup_);
        lookup_ = nullptr;
        lookupFor_ = glyphs;
        lookupCount_ = glyphCount;
        // A table only pays for itself for more than a handful of glyphs.
        if (glyphs && glyphCount > 16 && glyphCount < 0xFFFF) {
            lookup_ = static_cast<uint16_t*>(KV_ALLOC(sizeof(uint16_t) * 0x10000, false));
            std::memset(lookup_, 0xFF, sizeof(uint16_t) * 0x10000);
            // Last to first, so that the first of equal characters wins.
            for (int32_t i = glyphCount - 1; i >= 0; --i) lookup_[glyphs[i]->ch] = uint16_t(i);
        }
    }
    if (!lookup_) return SearchIndex(c);
    if (uint32_t(c) > 0xFFFF) return -1;
    const uint16_t i = lookup_[c];
    return i == 0xFFFF ? -1 : int32_t(i);
}

int32_t CFontKV::SearchIndex(int32_t c) const {
    int32_t lo = 0, hi = glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t g = glyphs[mid]->ch;
        if (g == c) return mid;
        if (c < g)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

FontGlyph* CFontKV::FindGlyph(int32_t c, bool useCache) {
    int32_t i = FindIndex(c);
    if (i < 0) {
        if (c == kFallbackChar) return nullptr;
        i = FindIndex(kFallbackChar);
        if (i < 0) return nullptr;
    }
    FontGlyph* g = glyphs[i];
    if (useCache && cacheSlots && g->w > 0 && g->h > 0) Font_CacheGlyph(this, i);
    return g;
}

int32_t CFontKV::GetShift(int32_t c) {
    const FontGlyph* g = FindGlyph(c, false);
    return g ? g->shift : 0;
}

int32_t CFontKV::GetAdvance(int32_t previous, int32_t c) {
    const FontGlyph* g = FindGlyph(c, false);
    if (!g) return 0;
    return g->shift + int32_t(float(g->KerningFor(previous)));
}

int32_t CFontKV::StringWidth(const uint32_t* s, float spacing) {
    if (!s) return 0;
    int32_t width = 0;
    int32_t previous = -1;
    for (; *s; ++s) {
        const int32_t c = int32_t(*s);
        const FontGlyph* g = FindGlyph(c, false);
        const int32_t advance = g ? int32_t(g->shift + g->KerningFor(previous)) : 0;
        width = int32_t(float(advance) * xscale + float(width));
        previous = c;
        if (s[1]) width = int32_t(float(width) + spacing);
    }
    return width;
}

float CFontKV::PrefixWidth(const uint32_t* s, int32_t count, float spacing) {
    if (!s || count <= 0) return 0;
    float width = 0;
    int32_t previous = -1;
    for (int32_t i = 0; i < count && s[i]; ++i) {
        const int32_t c = int32_t(s[i]);
        const FontGlyph* g = FindGlyph(c, false);
        if (g) width += float(g->shift + g->KerningFor(previous)) * xscale;
        previous = c;
        if (i + 1 < count && s[i + 1]) width += spacing;
    }
    return width;
}

int32_t CFontKV::GetTextureHandle() const {
    if (sheetEntry) return TPE_Handle(sheetEntry);
    return texturePage;
}

int32_t CFontKV::TextureId() const {
    if (sheetEntry) return TPE_TextureId(*sheetEntry);
    return texturePage;
}

// ---- the table ----------------------------------------------------------------------

namespace {

const char* TabledName(int32_t number) { return Font_Exists(number) ? g_names[size_t(number)] : nullptr; }

// Kept by every change of the table below.
AssetNameIndex g_nameIndex(TabledName);

void Reindex(size_t number) { g_nameIndex.Set(int32_t(number), TabledName(int32_t(number))); }

void FreeTable() {
    g_nameIndex.Clear();
    for (CFontKV* f : g_fonts) delete f;
    for (char* n : g_names)
        if (n) KV_FREE(n);
    g_fonts.clear();
    g_fonts.shrink_to_fit();
    g_names.clear();
    g_names.shrink_to_fit();
}

}  // namespace

void Font_Init() {
    KV_ASSERT(Thread_IsMain());
    FreeTable();
    Font_InitFreeType();
}

void Font_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    for (CFontKV* f : g_fonts)
        if (f && f->texturePage >= 0) {
            Texture_Free(f->texturePage);
            f->texturePage = -1;
        }
    FreeTable();
    Font_ShutdownFreeType();
}

CFontKV* Font_Get(int32_t number) {
    KV_ASSERT(Thread_IsMain());
    if (number < 0 || number >= int32_t(g_fonts.size())) return nullptr;
    return g_fonts[size_t(number)];
}

bool Font_Exists(int32_t number) {
    KV_ASSERT(Thread_IsMain());
    return Font_Get(number) != nullptr;
}

int32_t Font_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_fonts.size());
}

bool Font_Delete(int32_t number) {
    KV_ASSERT(Thread_IsMain());
    CFontKV* f = Font_Get(number);
    if (!f) return false;
    delete f;
    g_fonts[size_t(number)] = nullptr;
    if (char*& n = g_names[size_t(number)]) {
        KV_FREE(n);
        n = nullptr;
    }
    Reindex(size_t(number));
    return true;
}

const char* Font_GetName(int32_t number) {
    KV_ASSERT(Thread_IsMain());
    if (!Font_Exists(number)) return "<undefined>";
    const char* n = g_names[size_t(number)];
    return n ? n : "<undefined>";
}

int32_t Font_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name);
}
int32_t Font_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name, hash);
}
const AssetNameIndex* Font_NameIndex() {
    KV_ASSERT(Thread_IsMain());
    return &g_nameIndex;
}

void Font_ListIndices(std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_fonts.size(); ++i)
        if (g_fonts[i]) out->push_back(int32_t(i));
}

int32_t Font_Append(CFontKV* font, const char* name) {
    KV_ASSERT(Thread_IsMain());
    g_fonts.push_back(font);
    g_names.push_back(name ? MemoryManager_StrDup(name) : nullptr);
    Reindex(g_fonts.size() - 1);
    return int32_t(g_fonts.size() - 1);
}

bool Font_Replace(int32_t number, CFontKV* font, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (number < 0 || number >= int32_t(g_fonts.size())) {
        delete font;
        return false;
    }
    delete g_fonts[size_t(number)];
    g_fonts[size_t(number)] = font;
    char* copy = name ? MemoryManager_StrDup(name) : nullptr;
    if (g_names[size_t(number)]) KV_FREE(g_names[size_t(number)]);
    g_names[size_t(number)] = copy;
    Reindex(size_t(number));
    return true;
}

// ---- the FONT chunk -------------------------------------------------------------------

namespace {

struct ChunkCheck {
    const uint8_t* image;
    uint32_t imageSize;
    uint64_t start, end;  // the chunk's payload inside the image

    bool Inside(uint64_t at, uint64_t n) const { return at >= start && at <= end && n <= end - at; }
    // Zero, or the offset of a zero-terminated text inside the image.
    bool Text(uint32_t at) const { return at == 0 || (at < imageSize && std::memchr(image + at, 0, imageSize - at)); }
};

bool CheckEntry(const ChunkCheck& k, uint32_t entry, uint8_t version, TexturePageEntry* (*entryAt)(uint32_t)) {
    const uint32_t header = version >= 17 ? 56 : 40;
    if (!k.Inside(entry, header + 4)) return Wad_Fail("FONT chunk: an entry lies outside the chunk");
    const uint8_t* e = k.image + entry;
    if (!k.Text(Get32(e)) || !k.Text(Get32(e + 4))) return Wad_Fail("FONT chunk: a font name lies outside the data file");
    if (const uint32_t sheet = Get32(e + 28); sheet && !(entryAt && entryAt(sheet)))
        return Wad_Fail("FONT chunk: a font's sheet is not a page entry");
    const uint32_t count = Get32(e + header);
    if (!k.Inside(uint64_t(entry) + header + 4, uint64_t(count) * 4))
        return Wad_Fail("FONT chunk: a glyph list does not fit the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Get32(e + header + 4 + 4 * i);
        if (!k.Inside(at, sizeof(FontGlyph))) return Wad_Fail("FONT chunk: a glyph lies outside the chunk");
        uint16_t pairs;
        std::memcpy(&pairs, k.image + at + 16, 2);
        if (!k.Inside(at, FontGlyph::Bytes(pairs))) return Wad_Fail("FONT chunk: kerning pairs lie outside the chunk");
    }
    return true;
}

}  // namespace

bool Font_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize, uint8_t version,
               TexturePageEntry* (*entryAt)(uint32_t offset)) {
    KV_ASSERT(Thread_IsMain());
    FreeTable();
    if (payload < image || uint64_t(payload - image) + length > imageSize)
        return Wad_Fail("FONT chunk: the chunk lies outside the data file");
    const ChunkCheck k{image, imageSize, uint64_t(payload - image), uint64_t(payload - image) + length};
    if (length < 4) return Wad_Fail("FONT chunk: no entry count");
    const uint32_t count = Get32(payload);
    if (uint64_t(count) * 4 > length - 4) return Wad_Fail("FONT chunk: the entry list does not fit the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Get32(payload + 4 + 4 * i);
        if (entry && !CheckEntry(k, entry, version, entryAt)) return false;
    }
    g_fonts.assign(count, nullptr);
    g_names.assign(count, nullptr);
    g_entryAt = entryAt;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Get32(payload + 4 + 4 * i);
        if (!entry) continue;
        CFontKV* f = new CFontKV();
        f->LoadFromChunk(image, entry, version);
        g_fonts[i] = f;
        if (const uint32_t n = Get32(image + entry)) g_names[i] = MemoryManager_StrDup(reinterpret_cast<const char*>(image + n));
        Reindex(i);
    }
    g_entryAt = nullptr;
    return true;
}
