// The platform levels' art (platform_art.cpp): the player, the blocks and
// hazards, the goal flag and the achievement icons on one page, and the
// game's fonts by slot (the speed line's label, the secret text, the
// achievement card, the counter, the tutorials' and the hint texts') on
// another.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kPlatformWidth = 256, kPlatformHeight = 616;
constexpr int kPlatformFontsWidth = 512, kPlatformFontsHeight = 2048;

// The sprites' page entries (one a sprite; the player's mask shares the
// player's).
constexpr int kPlatformSprites = 25;
// Draws the sprites' page.
void DrawPlatformSprites(std::vector<uint8_t>& px);
// The sprites' page entries on texture page `page`, in the order the sprite
// lines name them.
std::string PlatformSpriteEntries(int page);
// The sprite line of a slot this art fills ("" for any other slot), its
// frames from the first of the entries above.
std::string PlatformSprite(int slot, int firstEntry);

// The characters of the CJK list (content/fonts/cjk.txt): UTF-8, a line
// starting with "#" a comment, spaces and line ends no characters; sorted,
// each once. False, with the reason in `error`, for text that is not UTF-8,
// an ASCII character (every font holds those) or an empty list.
bool ReadCjkList(const std::string& text, std::vector<char32_t>& codes, std::string& error);
// Draws the fonts' glyphs: the latin (monospaced, or latin bold) face for
// ASCII, the collection `cjkFace`'s Noto Sans CJK SC face for the CJK list's
// characters in the fonts that show CJK text, as coverage or, for a
// distance-field font, as its distance field; false when a face cannot be
// read or lacks a character.
bool DrawPlatformFonts(const char* latinFace, const char* monoFace, const char* boldFace, const char* cjkFace,
                       const std::vector<char32_t>& cjk, std::vector<uint8_t>& px);
// The fonts' page entries on texture page `page`, one a font.
std::string PlatformFontEntries(int page);
// How many entries PlatformFontEntries writes (after DrawPlatformFonts).
int PlatformFontCount();
// The fonts' description lines, slots 0 to 20 (the fonts not made here are
// empty slots), their sheets from the first of the entries above.
std::string PlatformFonts(int firstEntry);
