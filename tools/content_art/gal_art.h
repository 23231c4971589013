// The dialogue room's art (gal_art.cpp): the character's expressions, the
// dialogue box, the "next" button and the room's window, on one page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kGalWidth = 1024, kGalHeight = 512;

// The page entries this art writes (one a frame).
constexpr int kGalEntries = 7 + 1 + 2 + 1;
// Draws the page.
void DrawGalArt(std::vector<uint8_t>& px);
// The page entries on texture page `page`, in the order the sprite lines
// name them.
std::string GalEntries(int page);
// The sprite line of a slot this art fills ("" for any other slot), its
// frames from the first of the entries above.
std::string GalSprite(int slot, int firstEntry);
