// The CRT object's three textures (crt_art.cpp), each on a page of its own so
// that the screen passes can tile them by their texel size: white noise
// (sprite 71), a rainbow (72) and the shadow mask (73).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCrtNoiseSprite = 71, kCrtRainbowSprite = 72, kCrtMaskSprite = 73;
constexpr int kCrtNoiseSize = 64;
constexpr int kCrtRainbowWidth = 64, kCrtRainbowHeight = 4;
constexpr int kCrtMaskWidth = 6, kCrtMaskHeight = 4;
// One page entry a sprite, in the order of the pages.
constexpr int kCrtEntries = 3;
struct CrtPage {
    const char* file;  // written into the art's folder
    int width, height;
};
extern const CrtPage kCrtPages[kCrtEntries];

// The three pages' pixels (RGBA), in the order noise, rainbow, mask.
void DrawCrtArt(std::vector<uint8_t>& noise, std::vector<uint8_t>& rainbow, std::vector<uint8_t>& mask);
// The texture_page lines of the three pages and their entries, the pages
// from index `firstPage` on.
std::string CrtPages();
std::string CrtEntries(int firstPage);
// The sprite line of a slot this art fills ("" for any other slot), its
// frame from the first of the entries above.
std::string CrtSprite(int slot, int firstEntry);
