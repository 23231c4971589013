// How drawing reaches texture pages and page entries: the texture table and
// the registry of page-entry handles unless a test puts pages of its own in
// their place. Script values are never taken as addresses: a page-entry handle
// is good only when the registry of issued handles knows it.
#pragma once
#include <cstdint>

struct GR_Texture;

// What drawing needs of a page entry.
struct DrawPageEntry {
    int32_t page = -1;  // texture page index
    uint16_t sourceX = 0, sourceY = 0;
    uint16_t targetWidth = 0, targetHeight = 0;
};

struct DrawTextureLookup {
    // The value names a texture page that is resident (loads it when it can).
    bool (*pageResident)(int64_t value) = nullptr;
    // The device texture to draw a page with (a lent one while it loads); null when none.
    GR_Texture* (*pageTexture)(int32_t page) = nullptr;
    // The page's size; false when there is no such page.
    bool (*pageSize)(int32_t page, float* width, float* height) = nullptr;
    // The entry behind an issued handle; false for any other value.
    bool (*pageEntry)(int64_t handle, DrawPageEntry* out) = nullptr;
    // The 1 × 1 white page untextured primitives are drawn with.
    GR_Texture* (*whitePage)() = nullptr;
};

// Null: the texture table again. Missing members: no pages, no entries, and
// the device's white texture for untextured primitives.
void Draw_SetTextureLookup(const DrawTextureLookup* lookup);
const DrawTextureLookup& Draw_GetTextureLookup();

// The texture untextured primitives pass to the batcher.
GR_Texture* Draw_WhiteTexture();
