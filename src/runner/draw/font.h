// Fonts: the font record shared by every kind of font (sheet fonts from the
// data file, the built-in font, fonts rendered through FreeType into a glyph
// cache, sprite fonts), the glyph and kerning records, the font table by
// number, glyph and kerning lookup and the measuring of one line.
//
// Sheet fonts point straight into the data file's image: their glyph records,
// kerning pairs and page entry belong to the image, which outlives them.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class AssetNameIndex;
struct TexturePageEntry;
struct RValue;
class CFontKV;

// ---- records ------------------------------------------------------------------------

// One kerning pair: applies when the glyph that holds it follows `previous`.
struct __attribute__((packed)) KerningPair {
    uint16_t previous;
    int16_t amount;
};
static_assert(sizeof(KerningPair) == 4);

// A glyph record, little-endian, the same bytes in the data file and in
// memory; its kerning pairs follow it directly, ascending by previous
// character. x = y = -1 marks a glyph-cache glyph not rendered yet; for a
// sprite font w is the sprite frame.
struct __attribute__((packed)) FontGlyph {
    uint16_t ch;
    int16_t x, y, w, h;
    int16_t shift;
    int16_t offset;
    int16_t yoffset;
    uint16_t kerningCount;

    const KerningPair* Kerning() const { return reinterpret_cast<const KerningPair*>(this + 1); }
    KerningPair* Kerning() { return reinterpret_cast<KerningPair*>(this + 1); }
    // The amount for `previous` (binary search), 0 when there is no pair.
    int32_t KerningFor(int32_t previous) const;
    // Bytes of a record with `pairs` kerning pairs.
    static constexpr uint32_t Bytes(uint32_t pairs) { return 18 + 4 * pairs; }
};
static_assert(sizeof(FontGlyph) == 18);

// Outline, glow, drop shadow and core settings of SDF text; the same block is
// carried by the text elements of room layers. The defaults are a new font's.
struct FontEffectParams {
    bool enabled = false;
    float thickness = 0;
    uint32_t coreColour = 0xFFFFFFFF;
    float coreAlpha = 1;
    bool glowEnable = false;
    float glowStart = 0;
    float glowEnd = 32;
    uint32_t glowColour = 0xFFFFFFFF;
    float glowAlpha = 1;
    bool outlineEnable = false;
    float outlineDistance = 1;
    uint32_t outlineColour = 0xFFFFFFFF;
    float outlineAlpha = 1;
    bool dropShadowEnable = false;
    float dropShadowSoftness = 0;
    float dropShadowOffsetX = 0;
    float dropShadowOffsetY = 0;
    uint32_t dropShadowColour = 0xFF000000;
    float dropShadowAlpha = 1;
};

// Defined by the run-time font code: the cells of a FreeType font's cache page
// and its face.
struct GlyphCache;
struct GlyphCacheCell;


// The spread new fonts take (FreeType's "bsdf" spread once it is read).
extern int32_t g_FontDefaultSDFSpread;

// ---- the font -----------------------------------------------------------------------

class CFontKV {
public:
    CFontKV();
    virtual ~CFontKV();
    CFontKV(const CFontKV&) = delete;
    CFontKV& operator=(const CFontKV&) = delete;

    char* name = nullptr;                     // face name, owned (memory manager)
    TexturePageEntry* sheetEntry = nullptr;   // the glyph sheet's page entry, or null
    FontGlyph** glyphs = nullptr;             // glyphCount records, ascending by ch
    uint8_t* fontFile = nullptr;              // owned, FreeType fonts only
    GlyphCache* glyphCache = nullptr;         // owned by the run-time font code
    GlyphCacheCell** cacheSlots = nullptr;    // one per glyph; present = a FreeType font
    int32_t fontFileSize = 0;
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t sdfSpread = 0;  // g_FontDefaultSDFSpread at construction
    FontEffectParams effects;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t sheetWidth = 0, sheetHeight = 0;
    int32_t lineHeight = 0;
    int32_t texturePage = -1;  // the font's own page, -1 when none
    int32_t glyphCount = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float texelInset = 0.5f;
    bool bold = false, italic = false;
    bool valid = false;
    bool sdfEnabled = false;
    // The glyph records are memory-manager blocks of this font (the built-in
    // and sprite fonts); sheet fonts borrow theirs from the data image and
    // FreeType fonts free theirs through Font_ReleaseFreeType.
    bool ownsGlyphRecords = false;

    // Fills the font from a FONT entry at `entry` of `image`. The reader has
    // checked the entry (Font_Load); always true.
    bool LoadFromChunk(const uint8_t* image, uint32_t entry, uint8_t version);
    bool LoadFromChunkPre17(const uint8_t* image, uint32_t entry);
    void Clear();

    // The glyph of a code point, else that of U+25AF, else null. With
    // useCache a FreeType glyph is rendered into the cache as needed.
    FontGlyph* FindGlyph(int32_t c, bool useCache);
    int32_t GetShift(int32_t c);
    int32_t GetAdvance(int32_t previous, int32_t c);
    // Width of one line of zero-terminated code points.
    int32_t StringWidth(const uint32_t* s, float spacing);
    // Width of the first `count` code points, unrounded.
    float PrefixWidth(const uint32_t* s, int32_t count, float spacing);
    int32_t GetLineHeight() const { return int32_t(float(lineHeight) * yscale); }
    // The sheet entry's script handle when the font has one, else its own
    // page (-1 when none). Handles lie above every texture id.
    int32_t GetTextureHandle() const;
    // The texture id drawing uses: the sheet entry's page or the own page; -1 none.
    int32_t TextureId() const;

    bool IsBold() const { return bold; }
    bool IsItalic() const { return italic; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }
    const char* GetName() const { return name; }
    float GetSize() const { return size; }
    int32_t GetSDFSpread() const { return sdfSpread; }
    bool IsSDF() const { return sdfEnabled; }
    bool IsFreeType() const { return cacheSlots != nullptr; }
    bool IsSprite() const { return spriteIndex >= 0; }

    // Drawing one line of code points at (x, y) (text_draw.cpp).
    void DrawLine(float x, float y, const uint32_t* s, uint32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint32_t* s, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawLineTransformed(float x, float y, const uint32_t* s, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawLineTransformedColour(float x, float y, const uint32_t* s, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawLineSpaced(float x, float y, const uint32_t* s, uint32_t colour, float alpha, float charSpacing,
                        float wordSpacing, bool baseline);

private:
    int32_t FindIndex(int32_t c);
    int32_t SearchIndex(int32_t c) const;
    // Glyph index by character, made on the first lookup for the glyph table
    // it was made from (0xFFFF: none); layout looks up every character.
    uint16_t* lookup_ = nullptr;
    FontGlyph** lookupFor_ = nullptr;
    int32_t lookupCount_ = 0;
};

// Code points before the terminating 0.
int32_t Text_WideLength(const uint32_t* s);

// ---- the font table ------------------------------------------------------------------

// Empties the table (every font and name freed) and runs the FreeType start.
void Font_Init();
// The FONT chunk. Every offset and count is checked against the image and
// every entry, glyph record and kerning list must lie inside the chunk;
// `entryAt` resolves a page-entry file offset (null: not a listed entry).
// False, through Wad_Fail, for a malformed chunk (the table is left empty).
bool Font_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize, uint8_t version,
               TexturePageEntry* (*entryAt)(uint32_t offset));
// Shut-down: every font's own page released, every font and name freed.
void Font_Shutdown();
CFontKV* Font_Get(int32_t number);
bool Font_Exists(int32_t number);
int32_t Font_Count();
bool Font_Delete(int32_t number);
// "<undefined>" for a font that does not exist.
const char* Font_GetName(int32_t number);
int32_t Font_FindByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Font_FindByName(const char* name, uint32_t hash);
// The fonts' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Font_NameIndex();
void Font_ListIndices(std::vector<int32_t>* out);
// Run-time fonts: a font (owned from now on) appended under a copy of
// `name`; its number. Font_Replace puts a font into an existing slot, freeing
// the one there (false, and the new font freed, for a number out of range).
int32_t Font_Append(CFontKV* font, const char* name);
bool Font_Replace(int32_t number, CFontKV* font, const char* name);
