// Fonts made at run time: from a TrueType or OpenType file through FreeType
// (glyphs rendered into the font's glyph cache on first use) and from the
// frames of a sprite. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFontKV;

// font_add: the font number, or -1 (nothing left in the table) when the file
// cannot be found or FreeType refuses it. first is raised to 0 and last
// lowered to 255; the face's character map then gives the real last.
int32_t Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
// font_add_sprite: characters first, first + 1, ... one per frame.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
// font_add_sprite_ext: the characters of a UTF-8 string, one per frame.
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// The same into an existing slot, which keeps its number and table name;
// false (the slot untouched) for a number out of range or a sprite without frames.
bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional, int32_t separation);

// SDF rendering of a FreeType font's glyphs, and its spread; a change evicts
// every cached glyph. Nothing for other fonts.
void Font_SetSDF(CFontKV* font, bool on);
void Font_SetSDFSpread(CFontKV* font, int32_t spread);

// font_texture_page_size (the starting side of a cache page) and
// font_add_enable_aa.
extern int32_t g_FontTexturePageSize;
extern bool g_FontAddAntialias;

// Where font files are read from, before the system font folders: the save
// area and the game's folder. The run floor installs readers that refuse any
// name leading outside them; each answers a memory-manager block (a zero byte
// after the contents) or null.
struct FontFileReaders {
    char* (*readSaveFile)(const char* name, uint32_t* size);
    char* (*readBundleFile)(const char* name, uint32_t* size);
};
void Font_SetFileReaders(const FontFileReaders& readers);

// System fonts are looked up only inside the configured folders: a plain
// relative name with no "." or ".." part, or an absolute path already inside
// one of them; the name as given, then with ".ttf" added. Configured by
// default: /usr/share/fonts/ and /usr/local/share/fonts/.
void SystemFont_SetFolders(const std::vector<std::string>& folders);
// The path the name reaches inside a folder, empty when it is refused or no
// file is there.
std::string SystemFont_Path(const char* name);
bool SystemFont_Exists(const char* name);
char* SystemFont_Read(const char* name, uint32_t* size);

// The pairs of a raw TrueType 'kern' table (big-endian): those of its
// horizontal format-0 subtables, in table order. Counts are trusted only as
// far as the bytes reach.
struct FontKernPair {
    uint16_t left, right;  // glyph indexes
    int16_t value;         // font units
};
void Font_ReadKernTable(const uint8_t* table, size_t length, std::vector<FontKernPair>* out);

// Clear's part for FreeType fonts: closes the face, frees every glyph record
// and the glyph cache (font->glyphCache set to null).
void Font_ReleaseFreeType(CFontKV* font);
// FindGlyph with caching on a FreeType font, for glyph `index` with w and h
// above 0: renders it into the cache when x and y are -1, remembers its cell in
// cacheSlots[index] and stamps the cell with the frame number.
void Font_CacheGlyph(CFontKV* font, int32_t index);

// Frees the SDF programs when the graphics device goes (start-up).
void FontRuntime_Install();
