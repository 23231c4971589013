// The glyph cache of a FreeType font: a texture page of its own cut into equal
// cells, each holding one rendered glyph. Glyphs are rendered into a cell on
// first use; when every cell is taken the cell filled longest ago is reused,
// after a flush of the vertex batch when it was used in the current frame
// (queued vertices may still sample it). Main thread only.
// Unasserted: glyphs are looked up per character.
#pragma once
#include <cstdint>

struct FontGlyph;
struct GR_Texture;
typedef struct FT_FaceRec_* FT_Face;

struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* previous = nullptr;
    FontGlyph* glyph = nullptr;  // the glyph held, or null
    int32_t x = 0, y = 0;        // top left inside the gutter
    int32_t lastUse = -1;        // frame number of the last lookup
};

struct GlyphCache {
    GlyphCacheCell* head = nullptr;  // filled most recently
    GlyphCacheCell* tail = nullptr;  // filled longest ago: reused next
    GR_Texture* pageTexture = nullptr;
    FT_Face face = nullptr;
    int32_t page = -1;
    int32_t cellCount = 0;
    int32_t cellWidth = -1, cellHeight = -1;  // the largest glyph seen
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t gutterX = 2, gutterY = 2;
    bool sdf = false;
    int32_t spread = 0;
    int32_t antialias = 0;            // non-zero: coverage rendering, else mono
    GlyphCacheCell* cells = nullptr;  // one block, cellCount cells, in placement order
    // Where the font remembers each glyph's cell: cleared with the cells.
    GlyphCacheCell** slots = nullptr;
    int32_t slotCount = 0;
    // The face's records of the glyphs (one block) and the file they came from.
    void* glyphBlock = nullptr;

    // Renders the glyph into a cell and returns it; null when it does not fit
    // the page (logged) or there is no cell.
    GlyphCacheCell* AddGlyph(FontGlyph* glyph, int32_t frame);
    // Rebuilds the cell grid for the current cell size, every glyph evicted.
    void Layout();
    // Frees the cells and forgets the page texture (the font frees its page).
    void Reset();
};

// The side of a cache page: the starting side halved while it would give more
// than four cells of cw x ch per glyph of m.
int32_t GlyphCache_PageSide(int32_t start, int32_t cellWidth, int32_t cellHeight, int32_t glyphs);

// The frame number cells are stamped with; the run floor points it at its
// frame counter at start-up (0 until then, so every reuse flushes).
void GlyphCache_SetFrameCounter(const int64_t* counter);
int32_t GlyphCache_FrameNumber();
// Batch flushes made because a cell used in the current frame was reused or
// the grid rebuilt (benchmarks, tests).
int64_t GlyphCache_EvictionFlushes();
