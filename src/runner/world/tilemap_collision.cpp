#include "runner/world/tilemap_collision.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/io/ds_list.h"
#include "runner/room/background.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_query.h"
#include "runner/world/instance.h"
#include "runner/world/trial_placement.h"

TileQuad Tile_MaskQuad(float x0, float y0, int32_t tileWidth, int32_t tileHeight, uint32_t cellWord) {
    KV_ASSERT(Thread_IsMain());
    const float x1 = x0 + float(tileWidth), y1 = y0 + float(tileHeight);
    TileQuad q{{x0, x1, x1, x0}, {y0, y0, y1, y1}};
    const auto swap = [&q](int a, int b) {
        std::swap(q.x[a], q.x[b]);
        std::swap(q.y[a], q.y[b]);
    };
    if (cellWord & TILE_MIRROR) swap(0, 1), swap(2, 3);
    if (cellWord & TILE_FLIP) swap(0, 3), swap(1, 2);
    if (cellWord & TILE_ROTATE) {
        const TileQuad o = q;
        for (int i = 0; i < 4; ++i) q.x[i] = o.x[(i + 3) & 3], q.y[i] = o.y[(i + 3) & 3];
    }
    return q;
}

namespace {

enum class Start { No, Ok, NoTileset };

// What every test needs of the tilemap, its tileset and its mask sprite.
struct Map {
    int32_t id;
    CLayerTilemapElement* t;
    const CBackground* tileset;
    const CSprite* sprite;
    const uint8_t* mask;  // frame 0's
    int32_t perRow;       // tile images per row of the mask sprite
    float left, top;
    int32_t tw, th;
    bool precise;  // the mask sprite has precise masks

    // The cell word with both masks applied, or 0 when the cell shows nothing.
    uint32_t Solid(int32_t col, int32_t row) const {
        const uint32_t w = t->cells[size_t(row) * size_t(t->width) + size_t(col)] & uint32_t(t->tileMask) &
                           uint32_t(globalTileMask);
        const uint32_t index = w & TILE_INDEX_MASK;
        if (index == 0 || tileset->TileImage(int32_t(index), std::trunc(double(t->frame))) == 0) return 0;
        return w;
    }
    float CellLeft(int32_t col) const { return left + float(col) * float(tw); }
    float CellTop(int32_t row) const { return top + float(row) * float(th); }
    // Top-left of the tile's image in the mask sprite.
    void ImageOrigin(uint32_t word, int32_t* x, int32_t* y) const {
        const int32_t n = int32_t(word & TILE_INDEX_MASK);
        *x = (n % perRow) * (tw + tileset->tileHSeparator);
        *y = (n / perRow) * (th + tileset->tileVSeparator);
    }
};

Start Begin(int32_t id, const char* message, Map* m) {
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return Start::No;
    CLayer* layer = nullptr;
    CLayerElement* e = LayerManager_GetElementById(room, id, &layer);
    if (!e || e->kind != LAYER_ELEMENT_TILEMAP || !layer) return Start::No;
    auto* t = static_cast<CLayerTilemapElement*>(e);
    // A room definition's tilemap may still hold its cells packed.
    if (!t->cells || t->width < 1 || t->height < 1 || (t->IsPacked() && !t->Unpack()) || !t->cells)
        return Start::No;
    const CBackground* tileset = Background_Get(t->tileset);
    if (!tileset) {
        Error_Raise("%s", message);
        return Start::NoTileset;
    }
    const CSprite* sprite = Sprite_Get(t->maskSprite >= 0 ? t->maskSprite : tileset->collisionMask);
    if (!sprite || sprite->numFrames < 1) return Start::No;
    // Without a tile size no cell can be found; a sprite narrower than one
    // tile holds no tile image.
    if (tileset->tileWidth < 1 || tileset->tileHeight < 1) return Start::No;
    const int32_t perRow = sprite->width / (tileset->tileHSeparator + tileset->tileWidth);
    if (perRow < 1) return Start::No;
    *m = {id,
          t,
          tileset,
          sprite,
          sprite->GetCollisionMask(0),
          perRow,
          t->x + layer->x,
          t->y + layer->y,
          tileset->tileWidth,
          tileset->tileHeight,
          sprite->collisionKind == SPRITE_COLLISION_PRECISE};
    return Start::Ok;
}

bool Hit(const Map& m, CDS_List* list) {
    if (list) {
        RValue v;
        RValue_InitRef(&v, REFTYPE_TILEMAP, m.id);
        list->Add(&v);
    }
    return true;
}

// The cells from (lo - origin) / size to (hi - origin) / size, lower end
// raised to 0 and truncated, upper end capped at count - 1 and compared
// unrounded.
struct Range {
    int32_t first;
    double last;
};
Range Cells(double lo, double hi, double origin, int32_t size, int32_t count) {
    const double a = std::trunc(std::max(0.0, (lo - origin) / size));
    const double b = std::min((hi - origin) / size, double(count - 1));
    if (!(a <= b)) return {1, 0};  // also a NaN end
    return {int32_t(a), b};
}

// Whether the image pixel under the fractions (fx, fy) of the cell is solid,
// the sample kept inside the tile's own image.
bool SampleSolid(const Map& m, int32_t ix, int32_t iy, double sx, double sy) {
    const double px = std::clamp(sx, double(ix), double(ix + m.tw - 1));
    const double py = std::clamp(sy, double(iy), double(iy + m.th - 1));
    return m.sprite->MaskTestPoint(float(px), float(py), m.mask, 1, 1, false);
}
void SourcePoint(const TileQuad& q, double fx, double fy, double* sx, double* sy) {
    *sx = q.x[0] + (q.x[1] - q.x[0]) * fx + (q.x[3] - q.x[0]) * fy;
    *sy = q.y[0] + (q.y[1] - q.y[0]) * fx + (q.y[3] - q.y[0]) * fy;
}

// Calls inside(px, py) for the centre of every tile pixel within the box
// (clipped to the cell) and answers true at the first centre it accepts
// whose image pixel is solid (any pixel, when the image is not asked).
template <class Inside>
bool TilePixels(const Map& m, bool image, uint32_t word, float cellLeft, float cellTop, double minX, double minY, double maxX,
                double maxY, Inside&& inside) {
    int32_t ix, iy;
    m.ImageOrigin(word, &ix, &iy);
    const TileQuad q = Tile_MaskQuad(float(ix), float(iy), m.tw, m.th, word);
    const int32_t i0 = std::max(0, int32_t(std::floor(minX - cellLeft)));
    const int32_t i1 = std::min(m.tw - 1, int32_t(std::floor(maxX - cellLeft)));
    const int32_t j0 = std::max(0, int32_t(std::floor(minY - cellTop)));
    const int32_t j1 = std::min(m.th - 1, int32_t(std::floor(maxY - cellTop)));
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            const double px = cellLeft + i + 0.5, py = cellTop + j + 0.5;
            if (!inside(px, py)) continue;
            if (!image) return true;
            double sx, sy;
            SourcePoint(q, (i + 0.5) / m.tw, (j + 0.5) / m.th, &sx, &sy);
            if (SampleSolid(m, ix, iy, std::floor(sx), std::floor(sy))) return true;
        }
    return false;
}

bool BoxOverlapsCell(const Map& m, int32_t col, int32_t row, double minX, double minY, double maxX, double maxY) {
    const double l = m.CellLeft(col), t = m.CellTop(row);
    return l + m.tw > minX && l <= maxX && t + m.th > minY && t <= maxY;
}

// The ellipse inscribed in the box meets the rectangle.
bool EllipseMeetsRect(double x1, double y1, double x2, double y2, double l, double t, double r, double b) {
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const double nx = std::clamp(cx, l, r) - cx, ny = std::clamp(cy, t, b) - cy;
    if (rx <= 0 || ry <= 0) return (rx <= 0 ? nx == 0 : std::fabs(nx) <= rx) && (ry <= 0 ? ny == 0 : std::fabs(ny) <= ry);
    return (nx * nx) / (rx * rx) + (ny * ny) / (ry * ry) <= 1;
}
bool InEllipse(double x1, double y1, double x2, double y2, double px, double py) {
    return EllipseMeetsRect(x1, y1, x2, y2, px, py, px, py);
}

}  // namespace

bool Tilemap_PointPlace(float x, float y, int32_t tilemap, CDS_List* list) {
    KV_ASSERT(Thread_IsMain());
    Map m;
    if (Begin(tilemap, "Tilemap_PointPlace() - could not find tileset for this map", &m) != Start::Ok) return false;
    const double u = (double(x) - m.left) / m.tw, v = (double(y) - m.top) / m.th;
    if (!(u >= 0 && v >= 0 && u < m.t->width && v < m.t->height)) return false;
    const int32_t col = int32_t(u), row = int32_t(v);
    const uint32_t word = m.Solid(col, row);
    if (!word) return false;
    if (!m.precise) return Hit(m, list);
    int32_t ix, iy;
    m.ImageOrigin(word, &ix, &iy);
    const TileQuad q = Tile_MaskQuad(float(ix), float(iy), m.tw, m.th, word);
    double sx, sy;
    SourcePoint(q, (double(x) - m.CellLeft(col)) / m.tw, (double(y) - m.CellTop(row)) / m.th, &sx, &sy);
    return SampleSolid(m, ix, iy, std::nearbyint(sx), std::nearbyint(sy)) && Hit(m, list);
}

namespace {

// The rectangle and ellipse tests: the solid tiles of the cells under the
// shape's box, each met when `meetsCell` says so of its cell, or with
// pixels, when one of its solid pixels lies where `inShape` says.
template <class MeetsCell, class InShape>
bool BoxShapeHits(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise,
                  MeetsCell meetsCell, InShape inShape) {
    Map m;
    if (Begin(tilemap, "Tilemap_CollisionRect() - could not find tileset for this map", &m) != Start::Ok)
        return false;
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const Range cols = Cells(minX, maxX, m.left, m.tw, m.t->width);
    const Range rows = Cells(minY, maxY, m.top, m.th, m.t->height);
    const bool pixels = precise && m.precise;
    for (int32_t c = cols.first; c <= cols.last; ++c)
        for (int32_t r = rows.first; r <= rows.last; ++r) {
            const uint32_t word = m.Solid(c, r);
            if (!word) continue;
            const double l = m.CellLeft(c), t = m.CellTop(r);
            if (!pixels) {
                if (meetsCell(minX, minY, maxX, maxY, l, t, l + m.tw, t + m.th)) return Hit(m, list);
                continue;
            }
            if (!BoxOverlapsCell(m, c, r, minX, minY, maxX, maxY)) continue;
            if (TilePixels(m, true, word, float(l), float(t), minX, minY, maxX, maxY,
                           [&](double px, double py) { return inShape(minX, minY, maxX, maxY, px, py); }))
                return Hit(m, list);
        }
    return false;
}

}  // namespace

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise) {
    KV_ASSERT(Thread_IsMain());
    // Without pixels every solid tile under the box counts.
    return BoxShapeHits(
        x1, y1, x2, y2, tilemap, list, precise, [](double, double, double, double, double, double, double, double) {
            return true;
        },
        [](double minX, double minY, double maxX, double maxY, double px, double py) {
            return px >= minX && px <= maxX && py >= minY && py <= maxY;
        });
}

bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise) {
    KV_ASSERT(Thread_IsMain());
    return BoxShapeHits(x1, y1, x2, y2, tilemap, list, precise, EllipseMeetsRect, InEllipse);
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise) {
    KV_ASSERT(Thread_IsMain());
    Map m;
    if (Begin(tilemap, "Tilemap_CollisionLine() - could not find tileset for this map", &m) != Start::Ok)
        return false;
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const Range cols = Cells(x1, x2, m.left, m.tw, m.t->width);
    const Range rows = Cells(minY, maxY, m.top, m.th, m.t->height);
    const bool pixels = precise && m.precise;
    for (int32_t c = cols.first; c <= cols.last; ++c)
        for (int32_t r = rows.first; r <= rows.last; ++r) {
            const uint32_t word = m.Solid(c, r);
            if (!word) continue;
            const float l = m.CellLeft(c), t = m.CellTop(r), rt = l + float(m.tw), b = t + float(m.th);
            if (!pixels) {
                if (CollisionTree_SegmentHitsBox(x1, y1, x2, y2, l, t, rt, b)) return Hit(m, list);
                continue;
            }
            if (!BoxOverlapsCell(m, c, r, x1, minY, x2, maxY)) continue;
            float sx1 = x1, sy1 = y1, sx2 = x2, sy2 = y2;
            if (x1 != x2) {
                const float slope = (y2 - y1) / (x2 - x1);
                if (x1 < l) sx1 = l, sy1 = y1 + (l - x1) * slope;
                if (x2 > rt) sx2 = rt, sy2 = y1 + (rt - x1) * slope;
                if ((sy1 < t && sy2 < t) || (sy1 >= b && sy2 >= b)) continue;
            }
            // A pixel is met when the clipped segment crosses its square.
            if (TilePixels(m, true, word, l, t, sx1, std::min(sy1, sy2), sx2, std::max(sy1, sy2), [&](double px, double py) {
                    return CollisionTree_SegmentHitsBox(sx1, sy1, sx2, sy2, float(px - 0.5), float(py - 0.5),
                                                        float(px + 0.5), float(py + 0.5));
                }))
                return Hit(m, list);
        }
    return false;
}

bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t tilemap, CDS_List* list, bool precise) {
    KV_ASSERT(Thread_IsMain());
    if (!instance) return false;
    TrialPlacement trial(instance, x, y, false);
    const CSprite* own = Sprite_Get(instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index);
    if (!own || own->numFrames < 1) return false;
    Map m;
    if (Begin(tilemap, "Tilemap_InstancePlace() - could not find tileset for this map", &m) != Start::Ok)
        return false;
    const float bl = instance->bbox_left, bt = instance->bbox_top, br = instance->bbox_right,
                bb = instance->bbox_bottom;
    const double right = m.left + double(m.t->width) * m.tw, bottom = m.top + double(m.t->height) * m.th;
    const double lo = std::max<double>(bl, m.left), to = std::max<double>(bt, m.top);
    const double hi = std::min<double>(br, right), bo = std::min<double>(bb, bottom);
    if (!(lo <= hi && to <= bo)) return false;
    const Range cols = Cells(lo, hi, m.left, m.tw, m.t->width);
    const Range rows = Cells(to, bo, m.top, m.th, m.t->height);
    const bool pixels = precise && (m.precise || own->collisionKind == SPRITE_COLLISION_PRECISE);
    const bool ownPrecise = own->collisionKind == SPRITE_COLLISION_PRECISE;
    // An index no int holds (an infinity, say) tests the first frame.
    const double index = std::trunc(double(instance->image_index));
    const int32_t frame = index >= -2147483648.0 && index <= 2147483647.0 ? int32_t(index) : 0;
    for (int32_t c = cols.first; c <= cols.last; ++c)
        for (int32_t r = rows.first; r <= rows.last; ++r) {
            const uint32_t word = m.Solid(c, r);
            if (!word) continue;
            const float l = m.CellLeft(c), t = m.CellTop(r), rt = l + float(m.tw), b = t + float(m.th);
            if (!pixels) {
                const double L = std::floor(std::max(bl, l) + 0.49999), R = std::floor(std::min(br, rt) + 0.5);
                const double T = std::floor(std::max(bt, t) + 0.49999), B = std::floor(std::min(bb, b) + 0.5);
                if (L != R && T != B) return Hit(m, list);
                continue;
            }
            // Pixel centres inside both boxes, solid in the instance's mask
            // (or its box) and in the tile's image (or its cell).
            const double minX = std::max(bl, l), maxX = std::min(br, rt), minY = std::max(bt, t), maxY = std::min(bb, b);
            const bool met = TilePixels(m, m.precise, word, l, t, minX, minY, maxX, maxY,
                                        [&](double px, double py) {
                if (px < minX || px >= maxX || py < minY || py >= maxY) return false;
                return !ownPrecise || own->CollisionPoint(frame, instance->x, instance->y, instance->image_xscale,
                                                          instance->image_yscale, instance->image_angle, float(px),
                                                          float(py));
            });
            if (met) return Hit(m, list);
        }
    return false;
}
