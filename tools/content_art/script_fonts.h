// Two small fonts for the tests of right-to-left and Devanagari text
// (script_fonts.cpp), on a texture page of their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kScriptFontsWidth = 256, kScriptFontsHeight = 32;

// Draws both fonts' glyphs from the face into an RGBA page of the size above
// and returns the description lines of the page, its two entries and the
// fonts, for a description in which `page` texture pages and `entry` page
// entries come before them; empty when the face cannot be read.
std::string DrawScriptFonts(const char* facePath, int page, int entry, std::vector<uint8_t>& px);
