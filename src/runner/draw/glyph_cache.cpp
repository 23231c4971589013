#include "runner/draw/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/draw/font.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture.h"

namespace {

const int64_t* g_frameCounter = nullptr;
int64_t g_evictionFlushes = 0;

// 26.6 fixed point rounded up to whole pixels.
inline int32_t Ceil64(FT_Pos v) { return int32_t((v + 63) >> 6); }

// White with no coverage, as the page starts.
constexpr uint32_t kClearPixel = 0x00FFFFFFu;

void FillRect(GR_Texture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
    uint32_t* pixels = reinterpret_cast<uint32_t*>(t->pixelStore);
    for (int32_t row = 0; row < h; ++row) std::fill_n(pixels + size_t(y + row) * size_t(t->width) + x, w, kClearPixel);
}

// The first w pixels of a row of the rendered bitmap as coverage bytes.
void CoverageRow(const FT_Bitmap& b, int32_t row, uint32_t w, uint8_t* out) {
    const uint8_t* src = b.buffer + int64_t(row) * b.pitch;
    if (b.pitch < 0) src = b.buffer + int64_t(b.rows - 1 - row) * -b.pitch;
    switch (b.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            for (uint32_t i = 0; i < w; ++i) out[i] = (src[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
            break;
        case FT_PIXEL_MODE_GRAY2:
            for (uint32_t i = 0; i < w; ++i) out[i] = uint8_t(((src[i >> 2] >> (6 - 2 * (i & 3))) & 3) * 63);
            break;
        case FT_PIXEL_MODE_GRAY4:
            for (uint32_t i = 0; i < w; ++i) out[i] = uint8_t(((src[i >> 1] >> (4 - 4 * (i & 1))) & 15) * 7);
            break;
        case FT_PIXEL_MODE_GRAY:
        case FT_PIXEL_MODE_LCD:
        case FT_PIXEL_MODE_LCD_V: std::memcpy(out, src, w); break;
        default: std::memset(out, 0, w); break;
    }
}

}  // namespace

void GlyphCache_SetFrameCounter(const int64_t* counter) { g_frameCounter = counter; }
int32_t GlyphCache_FrameNumber() { return g_frameCounter ? int32_t(*g_frameCounter) : 0; }
int64_t GlyphCache_EvictionFlushes() { return g_evictionFlushes; }

int32_t GlyphCache_PageSide(int32_t start, int32_t cellWidth, int32_t cellHeight, int32_t glyphs) {
    const int64_t cell = int64_t(cellWidth) * cellHeight;
    int64_t side = start;
    if (cell <= 0) return start;
    while (side > 1 && side * side / cell > 4 * int64_t(glyphs)) side /= 2;
    return int32_t(side);
}

void GlyphCache::Layout() {
    Graphics_Flush();
    ++g_evictionFlushes;
    for (int32_t i = 0; i < cellCount; ++i)
        if (FontGlyph* g = cells[i].glyph) g->x = g->y = -1;
    for (int32_t i = 0; i < slotCount; ++i) slots[i] = nullptr;
    if (cells) KV_FREE(cells);
    cells = nullptr;
    head = tail = nullptr;
    cellCount = 0;
    if (cellWidth <= 0 || cellHeight <= 0) return;
    const int32_t stepX = cellWidth + 2 * gutterX, stepY = cellHeight + 2 * gutterY;
    const int32_t n = std::max(1, (pageHeight / stepY) * (pageWidth / stepX));
    cells = static_cast<GlyphCacheCell*>(KV_ALLOC(sizeof(GlyphCacheCell) * size_t(n), true));
    int32_t x = gutterX, y = gutterY;
    for (int32_t i = 0; i < n; ++i) {
        GlyphCacheCell& c = cells[i];
        c.x = x;
        c.y = y;
        c.glyph = nullptr;
        c.lastUse = -1;
        c.previous = i > 0 ? &cells[i - 1] : nullptr;
        c.next = i + 1 < n ? &cells[i + 1] : nullptr;
        x += stepX;
        if (x > pageWidth - gutterX - cellWidth) {
            x = gutterX;
            y += stepY;
        }
    }
    cellCount = n;
    head = &cells[0];
    tail = &cells[n - 1];
}

void GlyphCache::Reset() {
    if (cells) KV_FREE(cells);
    cells = nullptr;
    head = tail = nullptr;
    cellCount = 0;
    pageTexture = nullptr;
}

GlyphCacheCell* GlyphCache::AddGlyph(FontGlyph* glyph, int32_t frame) {
    FT_GlyphSlot slot = face ? face->glyph : nullptr;
    const FT_Pos ascender = face ? face->size->metrics.ascender : 0;
    bool loaded = slot && !FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->ch), FT_LOAD_DEFAULT);
    if (loaded) {
        // A glyph whose outline alone is larger than the page is never
        // rendered: its bitmap (and distance field) could cost seconds, at
        // every lookup, and would grow the cells past the page for every glyph.
        const int64_t w = Ceil64(slot->metrics.width) + 2 * gutterX;
        const int64_t h = std::max<int64_t>(0, Ceil64(ascender - slot->metrics.horiBearingY)) +
                          Ceil64(slot->metrics.height) + 2 * gutterY;
        if (w > pageWidth || h > pageHeight) {
            SystemConsole.Output(
                "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are 0,0 to %lld,%lld\n",
                pageWidth, pageHeight, static_cast<long long>(w), static_cast<long long>(h));
            glyph->x = glyph->y = -1;
            return nullptr;
        }
    }
    bool rendered = loaded && !FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
    // Rendering the coverage bitmap again gives its distance field.
    if (rendered && sdf) rendered = !FT_Render_Glyph(slot, FT_RENDER_MODE_SDF);
    if (rendered) {
        const int32_t top = std::max(0, Ceil64(ascender - slot->metrics.horiBearingY));
        const int32_t w = int32_t(slot->bitmap.width), h = int32_t(slot->bitmap.rows) + top;
        if (w > cellWidth || h > cellHeight) {
            cellWidth = std::max(cellWidth, w);
            cellHeight = std::max(cellHeight, h);
            Layout();
        }
    }
    GlyphCacheCell* cell = tail;
    if (!cell) return nullptr;
    if (cell != head) {
        tail = cell->previous;
        tail->next = nullptr;
        cell->previous = nullptr;
        cell->next = head;
        head->previous = cell;
        head = cell;
    }
    if (FontGlyph* old = cell->glyph) {
        if (cell->lastUse == frame) {
            Graphics_Flush();
            ++g_evictionFlushes;
        }
        old->x = old->y = -1;
    }
    cell->glyph = nullptr;
    const int32_t left = cell->x - gutterX, topEdge = cell->y - gutterY;
    const int32_t right = left + cellWidth + 2 * gutterX, bottom = topEdge + cellHeight + 2 * gutterY;
    if (left < 0 || topEdge < 0 || right > pageWidth || bottom > pageHeight || !pageTexture ||
        !pageTexture->pixelStore) {
        SystemConsole.Output(
            "ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are %d,%d to %d,%d\n",
            pageWidth, pageHeight, left, topEdge, right, bottom);
        glyph->x = glyph->y = -1;
        return nullptr;
    }
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);
    cell->glyph = glyph;
    FillRect(pageTexture, left, topEdge, right - left, bottom - topEdge);
    if (rendered) {
        const FT_Bitmap& b = slot->bitmap;
        glyph->w = int16_t(b.width);
        glyph->shift = int16_t(Ceil64(slot->metrics.horiAdvance));
        glyph->offset = int16_t(Ceil64(slot->metrics.horiBearingX));
        int32_t t = Ceil64(ascender - slot->metrics.horiBearingY);
        if (t < 0) {
            glyph->yoffset = int16_t(t);
            t = 0;
        }
        glyph->h = int16_t(t + int32_t(b.rows));
        const int32_t rows = std::min(int32_t(b.rows), cellHeight - t);
        uint8_t coverage[4096];
        const int32_t w = std::min<int32_t>(int32_t(b.width), int32_t(sizeof coverage));
        uint8_t* store = pageTexture->pixelStore;
        for (int32_t r = 0; r < rows; ++r) {
            CoverageRow(b, r, uint32_t(w), coverage);
            uint8_t* dst = store + (size_t(cell->y + t + r) * size_t(pageTexture->width) + size_t(cell->x)) * 4;
            for (int32_t i = 0; i < w; ++i, dst += 4) {
                dst[0] = dst[1] = dst[2] = 255;
                dst[3] = coverage[i];
            }
        }
    }
    GR_Texture_UpdateRect(pageTexture, left, topEdge, right - left, bottom - topEdge);
    return cell;
}
