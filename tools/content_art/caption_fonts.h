// The captions' fonts of the default game (caption_fonts.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCaptionFontsWidth = 256, kCaptionFontsHeight = 64;

// Draws both fonts' glyphs from the face into an RGBA page of the size above
// (white, coverage or distance in alpha); false when the face cannot be read.
bool DrawCaptionFonts(const char* facePath, std::vector<uint8_t>& px);
// The two page entries of the fonts on texture page `page`.
std::string CaptionFontEntries(int page);
// The fonts' description lines, naming those entries.
std::string CaptionFonts(int captionEntry, int sdfEntry);
