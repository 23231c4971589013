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
constexpr int kPlatformFontsWidth = 256, kPlatformFontsHeight = 2048;

// The sprites' page entries (one a sprite; the player's mask shares the
// player's).
constexpr int kPlatformSprites = 13;
// Draws the sprites' page.
void DrawPlatformSprites(std::vector<uint8_t>& px);
// The sprites' page entries on texture page `page`, in the order the sprite
// lines name them.
std::string PlatformSpriteEntries(int page);
// The sprite line of a slot this art fills ("" for any other slot), its
// frames from the first of the entries above.
std::string PlatformSprite(int slot, int firstEntry);

// Draws the fonts' glyphs: the latin face for ASCII, the CJK face for the
// achievement table's and the hint texts' characters; false when a face cannot be read.
bool DrawPlatformFonts(const char* latinFace, const char* monoFace, const char* cjkFace, std::vector<uint8_t>& px);
// The fonts' page entries on texture page `page`, one a font.
std::string PlatformFontEntries(int page);
// How many entries PlatformFontEntries writes (after DrawPlatformFonts).
int PlatformFontCount();
// The fonts' description lines, slots 0 to 19 (the fonts not made here are
// empty slots), their sheets from the first of the entries above.
std::string PlatformFonts(int firstEntry);
