#include "runner/draw/tilemap_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/page_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"

namespace {

constexpr float kQuarterTurn = -1.5707964f;  // -90 degrees: a rotated cell turns clockwise on screen
constexpr int32_t kMaxTilesPerPiece = kMaxBatchVertices / 6;

// Where a tileset's tiles lie on the texture the batch draws with.
struct TileTexture {
    GR_Texture* texture = nullptr;
    TexturePageEntry* entry = nullptr;  // the slow path draws through it
    bool fast = false;
    float u0 = 0, uw = 0, uPitch = 0;
    float v0 = 0, vh = 0, vPitch = 0;
    float c = 1, d = 1;  // source size over untrimmed size (slow path)
};

// False when nothing can be drawn this frame.
bool ResolveTexture(const CBackground* tileset, TileTexture* out) {
    if (!tileset->pageEntry) {
        // A texture of its own: drawn only once resident.
        const int32_t id = tileset->textureId;
        if (id < 0 || !Texture_EnsureLoaded(id, false, false, false, true)) return false;
        out->texture = Texture_GetGPUTexture(id);
        if (!out->texture || tileset->width <= 0 || tileset->height <= 0) return false;
        const float w = float(tileset->width), h = float(tileset->height);
        out->u0 = float(tileset->tileBorderX) / w;
        out->uw = float(tileset->tileWidth) / w;
        out->uPitch = 2 * out->u0 + out->uw;
        out->v0 = float(tileset->tileBorderY) / h;
        out->vh = float(tileset->tileHeight) / h;
        out->vPitch = 2 * out->v0 + out->vh;
        out->fast = true;
        return true;
    }
    // The entry lies in the data image, unaligned; its fields are read as the packed struct.
    auto* entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(tileset->pageEntry));
    out->entry = entry;
    if (entry->untrimmedWidth <= 0 || entry->untrimmedHeight <= 0) return false;
    const int32_t id = TPE_TextureId(*entry);
    const TexturePage* page = Texture_GetRecord(id);
    const bool resident = page && page->texture && Texture_EnsureLoaded(id, false, false, false, true);
    if (!resident) {
        // The placeholder stands in (and the load is asked for); tile by tile.
        Texture_Get(id);
        out->c = out->d = 1;
        return true;
    }
    out->c = float(entry->sourceWidth) / float(entry->untrimmedWidth);
    out->d = float(entry->sourceHeight) / float(entry->untrimmedHeight);
    const bool untrimmed = entry->targetX == 0 && entry->targetY == 0 &&
                           entry->targetWidth == entry->untrimmedWidth && entry->targetHeight == entry->untrimmedHeight;
    if (!untrimmed) return true;
    out->texture = page->texture;
    const float tw = page->texelWidth * out->c, th = page->texelHeight * out->d;
    out->u0 = float(entry->sourceX) * page->texelWidth + float(tileset->tileBorderX) * tw;
    out->uw = float(tileset->tileWidth) * tw;
    out->uPitch = 2 * float(tileset->tileBorderX) * tw + out->uw;
    out->v0 = float(entry->sourceY) * page->texelHeight + float(tileset->tileBorderY) * th;
    out->vh = float(tileset->tileHeight) * th;
    out->vPitch = 2 * float(tileset->tileBorderY) * th + out->vh;
    out->fast = true;
    return true;
}

// The tile image a masked cell word shows at the frame; 0 for nothing.
uint32_t CellImage(const CBackground* tileset, uint32_t cell, int32_t frame) {
    const uint32_t index = cell & TILE_INDEX_MASK;
    if (index == 0) return 0;
    return tileset->TileImage(int32_t(index), double(frame));
}

// Six vertices of one cell: two triangles, top-left, top-right, bottom-left
// and bottom-left, top-right, bottom-right.
void WriteCell(VertexPCT* v, const TileTexture& t, const CBackground* tileset, uint32_t cell, uint32_t image, float x,
               float y, float z, const uint32_t colours[4]) {
    const uint32_t column = image % uint32_t(tileset->tileColumns), row = image / uint32_t(tileset->tileColumns);
    const float u0 = float(column) * t.uPitch + t.u0, u1 = u0 + t.uw;
    const float v0 = float(row) * t.vPitch + t.v0, v1 = v0 + t.vh;
    // Texture corners for the quad's top-left, top-right, bottom-right, bottom-left.
    float cu[4] = {u0, u1, u1, u0}, cv[4] = {v0, v0, v1, v1};
    if (cell & TILE_MIRROR) {
        std::swap(cu[0], cu[1]);
        std::swap(cu[3], cu[2]);
        std::swap(cv[0], cv[1]);
        std::swap(cv[3], cv[2]);
    }
    if (cell & TILE_FLIP) {
        std::swap(cu[0], cu[3]);
        std::swap(cu[1], cu[2]);
        std::swap(cv[0], cv[3]);
        std::swap(cv[1], cv[2]);
    }
    if (cell & TILE_ROTATE) {
        // A quarter turn clockwise: each corner takes the texture corner before it.
        const float ru[4] = {cu[3], cu[0], cu[1], cu[2]}, rv[4] = {cv[3], cv[0], cv[1], cv[2]};
        std::copy(ru, ru + 4, cu);
        std::copy(rv, rv + 4, cv);
    }
    const float x1 = x + float(tileset->tileWidth), y1 = y + float(tileset->tileHeight);
    const VertexPCT tl{cu[0], cv[0], colours[0], x, y, z};
    const VertexPCT tr{cu[1], cv[1], colours[1], x1, y, z};
    const VertexPCT br{cu[2], cv[2], colours[2], x1, y1, z};
    const VertexPCT bl{cu[3], cv[3], colours[3], x, y1, z};
    v[0] = tl;
    v[1] = tr;
    v[2] = bl;
    v[3] = bl;
    v[4] = tr;
    v[5] = br;
}

// One cell through the page-entry drawing: mirrored, flipped and turned by
// scales and an angle about the cell's place.
void DrawCellSlow(const TileTexture& t, const CBackground* tileset, uint32_t cell, uint32_t image, float x, float y,
                  uint32_t colour, float alpha) {
    const int32_t column = int32_t(image % uint32_t(tileset->tileColumns));
    const int32_t row = int32_t(image / uint32_t(tileset->tileColumns));
    const float tw = float(tileset->tileWidth), th = float(tileset->tileHeight);
    const float bx = float(tileset->tileBorderX), by = float(tileset->tileBorderY);
    const float left = (2 * bx + tw) * t.c * float(column) + bx * t.c;
    const float top = (2 * by + th) * t.d * float(row) + by * t.d;
    const float sx = (cell & TILE_MIRROR) ? -1.0f : 1.0f, sy = (cell & TILE_FLIP) ? -1.0f : 1.0f;
    const bool rotated = (cell & TILE_ROTATE) != 0;
    const float ox = rotated ? th / 2 + sy * th / 2 : tw / 2 - sx * tw / 2;
    const float oy = rotated ? tw / 2 - sx * tw / 2 : th / 2 - sy * th / 2;
    TPE_DrawPart(t.entry, left, top, tw * t.c, th * t.d, x + ox, y + oy, sx / t.c, sy / t.d, rotated ? kQuarterTurn : 0,
                 colour, alpha);
}

int32_t FrameOf(const CBackground* tileset, float frame) {
    if (tileset->frameCount <= 0) return 0;
    int32_t f = int32_t(frame) % tileset->frameCount;
    if (f < 0) f += tileset->frameCount;
    return f;
}

}  // namespace

void TilemapElement_Draw(const float rect[4], const CBackground* tileset, const CLayerTilemapElement* tilemap, float x,
                         float y, float depth, bool cull) {
    KV_ASSERT(Thread_IsMain());
    if (!tileset || !tileset->HasTileGrid() || !tilemap->cells || tilemap->IsPacked()) return;
    TileTexture t;
    if (!ResolveTexture(tileset, &t)) return;
    const uint32_t mask = uint32_t(tilemap->tileMask) & uint32_t(globalTileMask);
    const int32_t frame = FrameOf(tileset, tilemap->frame);
    const int64_t w = tilemap->width, h = tilemap->height;
    const int64_t tw = tileset->tileWidth, th = tileset->tileHeight;

    if (!t.fast) {
        if (!t.entry) return;
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c) {
                const uint32_t cell = tilemap->cells[r * w + c] & mask;
                const uint32_t image = CellImage(tileset, cell, frame);
                if (image) DrawCellSlow(t, tileset, cell, image, x + float(c * tw), y + float(r * th), 0xFFFFFF, 1.0f);
            }
        return;
    }

    int64_t row0 = 0, row1 = h, col0 = 0, col1 = w;
    if (cull) {
        const double ty = std::trunc(double(y)), tx = std::trunc(double(x));
        row0 = std::max<int64_t>(0, int64_t(std::floor((double(rect[1]) - ty) / double(th))));
        row1 = std::min<int64_t>(h, int64_t((double(rect[3]) - ty + double(th)) / double(th)));
        col0 = std::max<int64_t>(0, int64_t(std::floor((double(rect[0]) - tx) / double(tw))));
        col1 = std::min<int64_t>(w, int64_t((double(rect[2]) - tx + double(tw)) / double(tw)));
    }
    if (row0 >= row1 || col0 >= col1) return;
    uint32_t colours[4];
    std::copy_n(Draw_QuadColours(0xFFFFFF, 1.0f), 4, colours);

    int64_t cellsLeft = (row1 - row0) * (col1 - col0);
    VertexPCT* v = nullptr;
    int32_t room = 0;  // cells the reserved piece still holds
    for (int64_t r = row0; r < row1; ++r) {
        const uint32_t* line = tilemap->cells + r * w;
        for (int64_t c = col0; c < col1; ++c, --cellsLeft) {
            const uint32_t cell = line[c] & mask;
            const uint32_t image = CellImage(tileset, cell, frame);
            if (!image) continue;
            if (room == 0) {
                room = int32_t(std::min<int64_t>(cellsLeft, kMaxTilesPerPiece));
                v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, t.texture, sizeof(VertexPCT), room * 6));
                if (!v) return;
            }
            WriteCell(v, t, tileset, cell, image, x + float(c * tw), y + float(r * th), depth, colours);
            v += 6;
            --room;
        }
    }
    if (room > 0) Graphics_ReleaseVerts(room * 6);
}

void Tile_Draw(const CBackground* tileset, uint32_t cell, float frame, float x, float y, float depth) {
    KV_ASSERT(Thread_IsMain());
    if (!tileset || !tileset->HasTileGrid()) return;
    TileTexture t;
    if (!ResolveTexture(tileset, &t)) return;
    cell &= uint32_t(globalTileMask);
    const uint32_t image = CellImage(tileset, cell, FrameOf(tileset, frame));
    if (!image) return;
    if (!t.fast) {
        if (t.entry) DrawCellSlow(t, tileset, cell, image, x, y, Draw_GetColour() & 0xFFFFFFu, Draw_GetAlpha());
        return;
    }
    uint32_t colours[4];
    std::copy_n(Draw_QuadColours(Draw_GetColour() & 0xFFFFFFu, Draw_GetAlpha()), 4, colours);
    auto* v = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleList, t.texture, sizeof(VertexPCT), 6));
    if (v) WriteCell(v, t, tileset, cell, image, x, y, depth, colours);
}
