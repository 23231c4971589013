#include "runner/sprite/vector_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/sprite/sprite.h"

namespace {

VectorReleaseHooks g_hooks;
std::string g_lastError;

// The largest mask block a vector sprite may ask for; a bounding box beyond
// it is a broken file, not a sprite.
constexpr uint64_t kMaxMaskBytes = uint64_t(1) << 28;

// Reads of the blob, each checked first. The first read past the end makes
// every later one answer 0 and leaves the reason.
struct BlobReader {
    const uint8_t* data;
    uint64_t size;
    uint64_t at = 0;
    const char* fault = nullptr;
    std::string faultText{};  // a reason made for this blob (fault then points at it)

    bool Fail(const char* why) {
        if (!fault) fault = why;
        return false;
    }
    bool Fail(std::string why) {
        if (fault) return false;
        faultText = std::move(why);
        fault = faultText.c_str();
        return false;
    }
    bool Has(uint64_t n) const { return !fault && n <= size - at; }
    uint64_t Left() const { return fault ? 0 : size - at; }
    uint32_t U32() {
        if (!Has(4)) {
            Fail("the blob ends early");
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    bool Skip(uint64_t n) {
        if (!Has(n)) return Fail("the blob ends early");
        at += n;
        return true;
    }
    bool Bytes(std::vector<uint8_t>* out, uint64_t n) {
        if (!Has(n)) return Fail("the blob ends early");
        out->assign(data + at, data + at + n);
        at += n;
        return true;
    }
    void Align4() {
        const uint64_t pad = (4 - (at & 3)) & 3;
        if (pad) Skip(pad);
    }
    // A count of elements of at least `each` bytes that the rest can hold.
    bool Count(uint32_t n, uint64_t each, const char* what) {
        if (fault) return false;
        if (uint64_t(n) * each > Left()) return Fail(what);
        return true;
    }
};

// The words of an array of `count` elements of `words` words each: floats.
bool ReadFloats(BlobReader& r, std::vector<float>* out, uint32_t count, uint32_t words) {
    if (!r.Count(count, uint64_t(words) * 4, "an array runs past the blob")) return false;
    out->resize(size_t(count) * words);
    for (float& f : *out) f = r.F32();
    return !r.fault;
}

// Indices kept as their low halves, each below `limit`.
bool ReadIndices(BlobReader& r, std::vector<uint16_t>* out, uint32_t count, uint32_t words, uint32_t limit,
                 const char* what) {
    if (!r.Count(count, uint64_t(words) * 4, "an index array runs past the blob")) return false;
    out->resize(size_t(count) * words);
    for (uint16_t& i : *out) {
        const uint32_t w = r.U32() & 0xFFFFu;
        if (w >= limit) return r.Fail(what);
        i = uint16_t(w);
    }
    return !r.fault;
}

struct Layout {
    int32_t version;
    bool svg;
    bool GradientImage() const { return svg || version >= 8; }
    bool FillFringe() const { return svg || version >= 5; }
    bool StrokeFringe() const { return svg || version >= 6; }
};

void ReadMatrix(BlobReader& r, float out[16]) {
    float nine[9];
    for (float& f : nine) f = r.F32();
    VectorMatrix_FromSix(out, nine);
}

bool ReadFill(BlobReader& r, const Layout& layout, const std::vector<VectorItem>& items, VectorFillStyle* f) {
    const uint32_t type = r.U32();
    switch (type) {
        case VECTOR_FILL_SOLID:
            f->type = VECTOR_FILL_SOLID;
            f->colour = r.U32();
            break;
        case VECTOR_FILL_GRADIENT: {
            f->type = VECTOR_FILL_GRADIENT;
            f->gradientKind = r.I32();
            f->gradientImage = layout.GradientImage() ? r.I32() : -1;
            ReadMatrix(r, f->matrix);
            const uint32_t stops = r.U32();
            if (!r.Count(stops, 8, "a gradient's stops run past the blob")) return false;
            f->stops.resize(stops);
            for (VectorGradientStop& s : f->stops) {
                s.ratio = r.U32();
                s.colour = r.U32();
                if (s.ratio > 255) return r.Fail("a gradient stop's ratio is beyond 255");
            }
            if (!layout.svg) VectorGradient_BuildRamp(f);
            break;
        }
        case VECTOR_FILL_BITMAP:
            f->type = VECTOR_FILL_BITMAP;
            f->bitmapFillKind = r.I32();
            f->bitmapId = r.I32();
            ReadMatrix(r, f->matrix);
            f->bitmapItem = -1;
            // The second layout has no bitmaps to find.
            if (!layout.svg)
                for (size_t i = 0; i < items.size(); ++i)
                    if (items[i].id == uint32_t(f->bitmapId)) {
                        f->bitmapItem = int32_t(i);
                        break;
                    }
            break;
        default: f->type = VECTOR_FILL_ABSENT; break;
    }
    return !r.fault;
}

bool ReadMesh(BlobReader& r, const Layout& layout, const VectorSubshape& sub, VectorMesh* m) {
    r.U32();  // reserved
    m->fillStyle = r.I32();
    m->lineStyle = r.I32();
    const uint32_t v = r.U32(), c = r.U32(), e = r.U32(), t = r.U32(), lv = r.U32(), lt = r.U32();
    const uint32_t ae = layout.FillFringe() ? r.U32() : 0, ao = layout.FillFringe() ? r.U32() : 0;
    const uint32_t lae = layout.StrokeFringe() ? r.U32() : 0, lao = layout.StrokeFringe() ? r.U32() : 0;
    if (r.fault) return false;
    if (m->fillStyle >= 0 && size_t(m->fillStyle) >= sub.fills.size())
        return r.Fail("a mesh names a fill style that does not exist");
    if (m->lineStyle >= 0 && size_t(m->lineStyle) >= sub.lineColours.size())
        return r.Fail("a mesh names a line style that does not exist");
    if (c != 0 && c < v) return r.Fail("a mesh has fewer vertex colours than vertices");
    m->vertexCount = v;
    if (!ReadFloats(r, &m->vertices, v, 2)) return false;
    if (!r.Count(c, 4, "a mesh's colours run past the blob")) return false;
    m->colours.resize(c);
    for (uint32_t& col : m->colours) col = r.U32();
    if (!r.Count(e, 8, "a mesh's edges run past the blob") || !r.Skip(uint64_t(e) * 8)) return false;
    const uint32_t fillLimit = std::min<uint32_t>(v, 65536);
    if (!ReadIndices(r, &m->triangles, t, 3, fillLimit, "a triangle names a vertex that does not exist"))
        return false;
    if (!ReadFloats(r, &m->strokeVertices, lv, 2)) return false;
    const uint32_t strokeLimit = std::min<uint32_t>(lv, 65536);
    if (!ReadIndices(r, &m->strokeTriangles, lt, 3, strokeLimit,
                     "a stroke triangle names a vertex that does not exist"))
        return false;
    // A fringe edge reaches a vertex and its offset: both must exist.
    if (!ReadIndices(r, &m->fringeEdges, ae, 2, std::min(fillLimit, ao),
                     "a fringe edge names a vertex without an offset"))
        return false;
    if (!ReadFloats(r, &m->fringeOffsets, ao, 2)) return false;
    if (!ReadIndices(r, &m->strokeFringeEdges, lae, 2, std::min(strokeLimit, lao),
                     "a stroke fringe edge names a vertex without an offset"))
        return false;
    return ReadFloats(r, &m->strokeFringeOffsets, lao, 2);
}

bool ReadShape(BlobReader& r, const Layout& layout, const std::vector<VectorItem>& items, VectorShape* s) {
    const uint32_t subshapes = r.U32();
    if (!r.Count(subshapes, 12, "a shape's subshapes run past the blob")) return false;
    s->subshapes.resize(subshapes);
    for (VectorSubshape& sub : s->subshapes) {
        const uint32_t fills = r.U32(), lines = r.U32(), meshes = r.U32();
        if (!r.Count(fills, 4, "fill styles run past the blob")) return false;
        sub.fills.resize(fills);
        for (VectorFillStyle& f : sub.fills)
            if (!ReadFill(r, layout, items, &f)) return false;
        if (!r.Count(lines, 4, "line colours run past the blob")) return false;
        sub.lineColours.resize(lines);
        for (uint32_t& l : sub.lineColours) l = r.U32();
        if (!r.Count(meshes, 36, "meshes run past the blob")) return false;
        sub.meshes.resize(meshes);
        for (VectorMesh& m : sub.meshes)
            if (!ReadMesh(r, layout, sub, &m)) return false;
    }
    VectorShape_CountVertices(s);
    return !r.fault;
}

// Formats 5 to 9: raw pixels. 5 and 8 one palette index per pixel in rows
// padded to 4 bytes, 6, 7 and 9 four bytes per pixel; bytes 2, 1, 0, 3 of
// the source become bytes 0, 1, 2, 3.
bool DecodeRaw(BlobReader& r, VectorBitmap* b, const std::vector<uint8_t>& image,
               const std::vector<uint8_t>& palette) {
    const uint64_t w = uint32_t(b->width), h = uint32_t(b->height);
    if (w * h > (uint64_t(1) << 26)) return r.Fail("an embedded bitmap is larger than any image");
    const auto swap = [](const uint8_t* p) {
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    };
    b->pixels.resize(size_t(w * h));
    if (b->format == 5 || b->format == 8) {
        const uint64_t row = (w + 3) & ~uint64_t(3);
        if (row * h > image.size()) return r.Fail("an embedded bitmap's pixel data is short");
        const uint64_t entries = palette.size() / 4;
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                const uint8_t index = image[size_t(y * row + x)];
                if (index >= entries) return r.Fail("a pixel names a palette entry that does not exist");
                b->pixels[size_t(y * w + x)] = swap(&palette[size_t(index) * 4]);
            }
    } else {
        if (w * h * 4 > image.size()) return r.Fail("an embedded bitmap's pixel data is short");
        for (uint64_t i = 0; i < w * h; ++i) b->pixels[size_t(i)] = swap(&image[size_t(i) * 4]);
    }
    b->decodeTried = true;
    return true;
}

bool ReadBitmap(BlobReader& r, const Layout& layout, VectorBitmap* b) {
    b->format = r.I32();
    b->width = r.I32();
    b->height = r.I32();
    if (layout.version >= 8) {
        b->frameImage = r.I32();
        return !r.fault;
    }
    const uint32_t imageLength = r.U32(), alphaLength = r.U32(), paletteLength = r.U32();
    std::vector<uint8_t> palette;
    if (!r.Bytes(&b->encoded, imageLength) || !r.Bytes(&b->alpha, alphaLength) || !r.Bytes(&palette, paletteLength))
        return false;
    const uint64_t sum = uint64_t(imageLength) + alphaLength + paletteLength;
    if (!r.Skip((4 - (sum & 3)) & 3)) return false;
    if (b->format >= 5 && b->format <= 9) {
        if (b->width < 0 || b->height < 0) return r.Fail("an embedded bitmap has a negative size");
        if (!DecodeRaw(r, b, b->encoded, palette)) return false;
        b->encoded.clear();
    } else if (b->format < 0 || b->format > 9) {
        b->encoded.clear();
        b->decodeTried = true;  // an unknown format has no texture
    }
    return !r.fault;
}

bool ReadMasks(BlobReader& r, int32_t count, std::vector<std::vector<uint8_t>>* out) {
    if (count < 0) return r.Fail("the mask count is negative");
    if (!r.Count(uint32_t(count), 4, "the masks run past the blob")) return false;
    out->resize(size_t(count));
    for (std::vector<uint8_t>& m : *out) {
        const uint32_t length = r.U32();
        if (!r.Bytes(&m, length)) return false;
        r.Align4();
    }
    return !r.fault;
}

// The masks need the box the sprite will have: refuse one no sprite could.
bool MasksFit(BlobReader& r, const CSprite& s, size_t count) {
    if (count == 0 || s.collisionKind != SPRITE_COLLISION_PRECISE) return true;
    const uint64_t each = uint64_t(std::max(s.MaskRows(), 0)) * uint64_t(std::max(s.MaskRowBytes(), 0));
    if (each * count > kMaxMaskBytes) return r.Fail("the masks are larger than any sprite");
    return true;
}

float Distance(float x, float y) { return std::sqrt(x * x + y * y); }

// A sprite size taken from the art's bounds; one no int holds (1e40, NaN) is
// refused with the value read, before it is converted.
bool SizeFromBounds(BlobReader& r, float extent, const char* what, int32_t* out) {
    if (!(extent >= -2147483648.0f && extent < 2147483648.0f)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s %.9g is no size a sprite can have", what, double(extent));
        return r.Fail(std::string(text));
    }
    *out = int32_t(extent);
    return true;
}

bool Refuse(const BlobReader& r) {
    g_lastError = r.fault ? r.fault : "the blob does not fit its layout";
    return false;
}

}  // namespace

void VectorMatrix_FromSix(float out[16], const float m[6]) {
    KV_ASSERT(Thread_IsMain());
    const float v[16] = {m[0], m[3], 0, 0, m[1], m[4], 0, 0, 0, 0, 1, 0, m[2], m[5], 0, 1};
    std::memcpy(out, v, sizeof v);
}

VectorSpriteData::~VectorSpriteData() {
    const auto releaseShape = [](VectorShape* s) {
        if (!s) return;
        if (s->cacheMap && g_hooks.releaseCacheMap) g_hooks.releaseCacheMap(s);
        for (VectorSubshape& sub : s->subshapes)
            for (VectorFillStyle& f : sub.fills)
                if (f.rampTexture >= 0 && g_hooks.releaseTexture) g_hooks.releaseTexture(f.rampTexture);
        delete s;
    };
    for (VectorItem& item : items) {
        releaseShape(item.shape);
        if (item.bitmap && item.bitmap->texture >= 0 && g_hooks.releaseTexture)
            g_hooks.releaseTexture(item.bitmap->texture);
        delete item.bitmap;
    }
    for (VectorShape* s : shapes) releaseShape(s);
}

void VectorData_SetReleaseHooks(const VectorReleaseHooks& hooks) {
    KV_ASSERT(Thread_IsMain());
    g_hooks = hooks;
}

const char* VectorData_LastError() {
    KV_ASSERT(Thread_IsMain());
    return g_lastError.c_str();
}

void VectorShape_CountVertices(VectorShape* shape) {
    KV_ASSERT(Thread_IsMain());
    uint64_t triangles = 0, fringe = 0;
    bool textured = false;
    for (const VectorSubshape& sub : shape->subshapes)
        for (const VectorMesh& m : sub.meshes) {
            if (m.fillStyle >= 0 && m.TriangleCount() != 0 && size_t(m.fillStyle) < sub.fills.size()) {
                const VectorFillStyle& f = sub.fills[size_t(m.fillStyle)];
                if (f.type >= VECTOR_FILL_SOLID && f.type <= VECTOR_FILL_BITMAP) {
                    triangles += m.TriangleCount();
                    fringe += 2 * (m.fringeEdges.size() / 2);
                    if ((f.type == VECTOR_FILL_GRADIENT && m.colours.empty()) || f.type == VECTOR_FILL_BITMAP)
                        textured = true;
                }
            }
            if (m.lineStyle >= 0 && m.StrokeTriangleCount() != 0) {
                triangles += m.StrokeTriangleCount();
                fringe += 2 * (m.strokeFringeEdges.size() / 2);
            }
        }
    shape->baseVertexCount = uint32_t(std::min<uint64_t>(3 * triangles, UINT32_MAX));
    shape->fullVertexCount = uint32_t(std::min<uint64_t>(3 * (triangles + fringe), UINT32_MAX));
    shape->textured = textured;
}

uint32_t VectorGradient_ColourAt(const VectorFillStyle& g, int32_t position) {
    KV_ASSERT(Thread_IsMain());
    const int32_t p = std::clamp(position, 0, 255);
    if (g.stops.empty()) return 0;
    if (uint32_t(p) < g.stops[0].ratio) return g.stops[0].colour;
    size_t i = 1;
    while (i < g.stops.size() && g.stops[i].ratio < uint32_t(p)) ++i;
    if (i >= g.stops.size()) return g.stops.back().colour;
    const int32_t r0 = int32_t(g.stops[i - 1].ratio), r1 = int32_t(g.stops[i].ratio);
    const uint32_t c0 = g.stops[i - 1].colour, c1 = g.stops[i].colour;
    const int32_t f = r1 == r0 ? 0 : ((p - r0) * 256) / (r1 - r0);
    uint32_t out = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t b0 = int32_t((c0 >> (8 * k)) & 0xFF), b1 = int32_t((c1 >> (8 * k)) & 0xFF);
        const int32_t b = (f * b1) / 256 + ((256 - f) * b0) / 256;
        out |= uint32_t(b & 0xFF) << (8 * k);
    }
    return out;
}

void VectorGradient_BuildRamp(VectorFillStyle* g) {
    KV_ASSERT(Thread_IsMain());
    g->rampPixels.clear();
    g->rampWidth = g->rampHeight = 0;
    if (g->gradientKind == 0) {
        g->rampWidth = 256, g->rampHeight = 1;
        g->rampPixels.resize(256);
        for (int32_t i = 0; i < 256; ++i) g->rampPixels[size_t(i)] = VectorGradient_ColourAt(*g, i);
    } else if (g->gradientKind == 1) {
        g->rampWidth = 64, g->rampHeight = 64;
        g->rampPixels.resize(64 * 64);
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                const float d = std::sqrt(float((c - 31) * (c - 31) + (r - 31) * (r - 31)));
                g->rampPixels[size_t(r * 64 + c)] = VectorGradient_ColourAt(*g, int32_t(d / 31.0f * 255.0f));
            }
    }
}

void VectorData_DecodeMasks(CSprite* s, const std::vector<std::vector<uint8_t>>& runs) {
    KV_ASSERT(Thread_IsMain());
    s->FreeMasks();
    if (s->collisionKind != SPRITE_COLLISION_PRECISE || runs.empty()) return;
    const uint64_t rowBytes = uint64_t(std::max(s->MaskRowBytes(), 0)), rows = uint64_t(std::max(s->MaskRows(), 0));
    const uint64_t bytes = rowBytes * rows;
    s->masks = static_cast<SpriteMask*>(KV_ALLOC(sizeof(SpriteMask) * runs.size(), true));
    s->maskCount = int32_t(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SpriteMask& m = s->masks[i];
        m.size = int32_t(bytes);
        m.bytes = static_cast<uint8_t*>(KV_ALLOC(std::max<uint64_t>(bytes, 1), true));
        uint64_t bit = 0;
        const uint64_t bits = bytes * 8;
        for (uint8_t run : runs[i]) {
            const uint64_t length = uint64_t(run & 0x7F) + 1;
            const uint64_t end = std::min(bits, bit + length);
            if (run & 0x80)
                for (uint64_t b = bit; b < end; ++b) m.bytes[b >> 3] |= uint8_t(0x80u >> (b & 7));
            bit = end;
            if (bit >= bits) break;
        }
    }
    s->perFrameMasks = s->maskCount > 1;
    s->masksBuilt = true;
}

bool VectorData_LoadSWF(CSprite* sprite, const uint8_t* blob, uint64_t size, int32_t originX, int32_t originY) {
    KV_ASSERT(Thread_IsMain());
    if (!blob) {
        g_lastError = "there is no vector data";
        return false;
    }
    BlobReader r{blob, size};
    auto data = std::make_unique<VectorSpriteData>();
    const uint32_t tablesWord = r.U32();
    data->version = (tablesWord & 0x80000000u) ? r.I32() : 4;
    const Layout layout{data->version, false};
    const uint32_t tables = tablesWord & 0x7FFFFFFFu;
    if (tables) {
        r.Bytes(&data->jpegTables, tables);
        r.Align4();
    }
    const int32_t itemCount = r.I32();
    if (itemCount < 0) r.Fail("the item count is negative");
    if (!r.Count(uint32_t(std::max(itemCount, 0)), 8, "the items run past the blob")) return Refuse(r);
    data->items.reserve(size_t(itemCount));
    for (int32_t i = 0; i < itemCount; ++i) {
        VectorItem item;
        const uint32_t type = r.U32();
        item.id = r.U32();
        if (type == VECTOR_ITEM_SHAPE) {
            item.type = VECTOR_ITEM_SHAPE;
            // Fills look for their bitmaps among the items before this one.
            std::unique_ptr<VectorShape> shape(new VectorShape());
            for (float& b : shape->bounds) b = r.F32();
            if (!ReadShape(r, layout, data->items, shape.get())) return Refuse(r);
            item.shape = shape.release();
            data->items.push_back(item);
        } else if (type == VECTOR_ITEM_BITMAP) {
            item.type = VECTOR_ITEM_BITMAP;
            item.bitmap = new VectorBitmap();
            data->items.push_back(item);
            if (!ReadBitmap(r, layout, item.bitmap)) return Refuse(r);
        } else {
            data->items.push_back(item);  // an empty place keeps the indices aligned
        }
        if (r.fault) return Refuse(r);
    }

    VectorTimeline& t = data->timeline;
    t.reserved = r.U32();
    const int32_t frames = r.I32();
    for (float& b : t.bounds) b = r.F32() * 0.05f;
    const int32_t maskCount = r.I32();
    t.width = r.I32();
    t.height = r.I32();
    if (frames < 0) r.Fail("the frame count is negative");
    if (!r.Count(uint32_t(std::max(frames, 0)), 20, "the frames run past the blob")) return Refuse(r);
    t.frames.resize(size_t(frames));
    for (VectorFrame& f : t.frames) {
        const int32_t objects = r.I32();
        for (float& b : f.bounds) b = r.F32() * 0.05f;
        if (objects < 0) r.Fail("an object count is negative");
        if (!r.Count(uint32_t(std::max(objects, 0)), 100, "placed objects run past the blob")) return Refuse(r);
        f.objects.resize(size_t(objects));
        for (VectorPlacedObject& o : f.objects) {
            o.drawFlag = r.U32();
            o.item = r.I32();
            o.depth = r.I32();
            o.clipDepth = r.I32();
            int32_t file[8];
            for (int32_t& w : file) w = r.I32();
            // Stored as bytes 2, 1, 0, 3.
            o.mult[2] = file[0], o.mult[1] = file[1], o.mult[0] = file[2], o.mult[3] = file[3];
            o.add[2] = file[4], o.add[1] = file[5], o.add[0] = file[6], o.add[3] = file[7];
            for (float& b : o.bounds) b = r.F32() * 0.05f;
            ReadMatrix(r, o.matrix);
            if (!r.fault && (o.item < 0 || size_t(o.item) >= data->items.size()))
                r.Fail("a placed object names an item that does not exist");
            if (r.fault) return Refuse(r);
        }
    }
    std::vector<std::vector<uint8_t>> masks;
    if (!ReadMasks(r, maskCount, &masks)) return Refuse(r);
    data->hasTimeline = true;

    // Everything read: the sprite takes it.
    CSprite& s = *sprite;
    const float xmin = t.bounds[0], xmax = t.bounds[1], ymin = t.bounds[2], ymax = t.bounds[3];
    const float keep[4] = {s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom};
    const int32_t keepMode = s.bboxMode, keepCollision = s.collisionKind;
    if (!s.fromDataFile) {
        s.bboxMode = SPRITE_BBOX_AUTOMATIC;
        s.preload = true;
        s.bboxLeft = xmin, s.bboxRight = xmax, s.bboxTop = ymin, s.bboxBottom = ymax;
        s.originX = originX, s.originY = originY;
        s.collisionKind = masks.empty() ? SPRITE_COLLISION_BOX : SPRITE_COLLISION_PRECISE;
    }
    // Without masks the size is the art's far edges.
    int32_t width = t.width, height = t.height;
    if (masks.empty()) {
        SizeFromBounds(r, xmax, "the timeline's right edge", &width);
        SizeFromBounds(r, ymax, "the timeline's bottom edge", &height);
    }
    if (r.fault || !MasksFit(r, s, masks.size())) {
        s.bboxLeft = keep[0], s.bboxTop = keep[1], s.bboxRight = keep[2], s.bboxBottom = keep[3];
        s.bboxMode = keepMode, s.collisionKind = keepCollision;
        return Refuse(r);
    }
    s.width = width, s.height = height;
    if (!masks.empty()) VectorData_DecodeMasks(sprite, masks);
    s.numFrames = frames;
    s.transparent = true;
    float radius = 0;
    const float ox = float(s.originX), oy = float(s.originY);
    for (float cx : {s.bboxLeft, s.bboxRight})
        for (float cy : {s.bboxTop, s.bboxBottom}) radius = std::max(radius, Distance(cx - ox, cy - oy));
    s.cullRadius = radius < 2147483520.0f ? int32_t(radius) : INT32_MAX;
    delete s.vectorData;
    s.vectorData = data.release();
    return true;
}

bool VectorData_LoadSVG(CSprite* sprite, const uint8_t* blob, uint64_t size, int32_t originX, int32_t originY,
                        int32_t version) {
    KV_ASSERT(Thread_IsMain());
    if (!blob) {
        g_lastError = "there is no vector data";
        return false;
    }
    BlobReader r{blob, size};
    auto data = std::make_unique<VectorSpriteData>();
    data->version = version;
    const Layout layout{version, true};
    uint32_t shapeCount = 1;
    if (version >= 4) {
        const uint32_t frames = r.U32();
        if (!r.Count(frames, 4, "the frame table runs past the blob")) return Refuse(r);
        data->frameTable.resize(frames);
        for (uint32_t& f : data->frameTable) f = r.U32();
        shapeCount = r.U32();
        for (uint32_t f : data->frameTable)
            if (!r.fault && f >= shapeCount) r.Fail("a frame names a shape that does not exist");
    } else {
        data->frameTable.assign(1, 0);
    }
    if (!r.Count(shapeCount, 24, "the shapes run past the blob")) return Refuse(r);
    data->shapes.reserve(shapeCount);
    for (uint32_t i = 0; i < shapeCount; ++i) {
        auto* shape = new VectorShape();
        data->shapes.push_back(shape);
        r.U32();
        for (float& b : shape->bounds) b = r.F32();
        if (!ReadShape(r, layout, data->items, shape)) return Refuse(r);
    }
    const int32_t maskCount = r.I32();
    const int32_t width = r.I32(), height = r.I32();
    std::vector<std::vector<uint8_t>> masks;
    if (!ReadMasks(r, maskCount, &masks)) return Refuse(r);

    CSprite& s = *sprite;
    const float keep[4] = {s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom};
    const int32_t keepMode = s.bboxMode, keepCollision = s.collisionKind;
    if (!s.fromDataFile) {
        s.bboxMode = SPRITE_BBOX_AUTOMATIC;
        s.preload = true;
        float u[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
        for (size_t i = 0; i < data->shapes.size(); ++i) {
            const float* b = data->shapes[i]->bounds;
            u[0] = i ? std::min(u[0], b[0]) : b[0];
            u[1] = i ? std::max(u[1], b[1]) : b[1];
            u[2] = i ? std::min(u[2], b[2]) : b[2];
            u[3] = i ? std::max(u[3], b[3]) : b[3];
        }
        s.bboxLeft = u[0], s.bboxRight = u[1], s.bboxTop = u[2], s.bboxBottom = u[3];
        s.originX = originX, s.originY = originY;
        s.collisionKind = masks.empty() ? SPRITE_COLLISION_BOX : SPRITE_COLLISION_PRECISE;
    }
    // Without masks the size is the widest and the tallest shape's.
    int32_t w = width, h = height;
    if (masks.empty()) {
        w = h = 0;
        for (const VectorShape* shape : data->shapes) {
            int32_t sw = 0, sh = 0;
            SizeFromBounds(r, shape->bounds[1] - shape->bounds[0], "a shape's width", &sw);
            SizeFromBounds(r, shape->bounds[3] - shape->bounds[2], "a shape's height", &sh);
            w = std::max(w, sw), h = std::max(h, sh);
        }
    }
    if (r.fault || !MasksFit(r, s, masks.size())) {
        s.bboxLeft = keep[0], s.bboxTop = keep[1], s.bboxRight = keep[2], s.bboxBottom = keep[3];
        s.bboxMode = keepMode, s.collisionKind = keepCollision;
        return Refuse(r);
    }
    s.width = w, s.height = h;
    if (!masks.empty()) VectorData_DecodeMasks(sprite, masks);
    s.numFrames = int32_t(data->frameTable.size());
    s.transparent = true;
    float radius = 0;
    const float ox = float(s.originX), oy = float(s.originY);
    for (const VectorShape* shape : data->shapes)
        for (float cx : {shape->bounds[0], shape->bounds[1]})
            for (float cy : {shape->bounds[2], shape->bounds[3]})
                radius = std::max(radius, std::ceil(Distance(cx - ox, cy - oy)));
    s.cullRadius = radius < 2147483520.0f ? int32_t(radius) : INT32_MAX;
    delete s.vectorData;
    s.vectorData = data.release();
    return true;
}
