#include "runner/draw/vector_draw.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/draw_textures.h"
#include "runner/draw/text_frame.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/vector_cache.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"

namespace {

// Shared scratch: transformed points of fills and strokes and their fringe
// points, the shape-space fringe points texture coordinates are taken from,
// and the inner and outer colours.
struct Scratch {
    float fill[kVectorMaxMeshVertices * 2];
    float fillFringe[kVectorMaxMeshVertices * 2];
    float stroke[kVectorMaxMeshVertices * 2];
    float strokeFringe[kVectorMaxMeshVertices * 2];
    float shapeFringe[kVectorMaxMeshVertices * 2];
    uint32_t inner[kVectorMaxMeshVertices];
    uint32_t outer[kVectorMaxMeshVertices];
};
Scratch* g_scratch = nullptr;

Scratch& TheScratch() {
    if (!g_scratch) g_scratch = new Scratch;
    return *g_scratch;
}

// Render states by number, and their values.
constexpr int32_t kZWrite = 4, kColourWrite = 24, kStencilEnable = 25, kStencilPass = 28, kStencilFunc = 29,
                  kStencilRef = 30;
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8, kOpKeep = 1, kOpIncr = 7, kOpDecr = 8;
constexpr int32_t kSamplerAddressU = 2, kSamplerAddressV = 3;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;

void Set(int32_t id, uint32_t value) { g_RenderStateManager.SetRenderState(id, value); }

void ReleaseTexture(int32_t id) { Texture_Free(id); }

void InstallReleaseHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    VectorReleaseHooks hooks;
    hooks.releaseTexture = ReleaseTexture;
    hooks.releaseCacheMap = VectorSpriteCache_ReleaseShape;
    VectorData_SetReleaseHooks(hooks);
}

int32_t TextureFromPixels(const uint32_t* rgba, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return -1;
    return Texture_CreateFromPixels(w, h, rgba, uint32_t(w) * uint32_t(h) * 4u, 6, 0x80u);
}

GR_Texture* DeviceTexture(int32_t id, TexturePage** pageOut = nullptr) {
    TexturePage* page = id >= 0 ? Texture_GetForDraw(id) : nullptr;
    if (pageOut) *pageOut = page;
    return page ? page->texture : nullptr;
}

// Formats 0 to 4 of an embedded bitmap, decoded on first use.
void DecodeEmbedded(VectorBitmap* b, const std::vector<uint8_t>& tables) {
    b->decodeTried = true;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>* source = &b->encoded;
    if (b->format == 0 && !tables.empty()) {
        bytes = tables;
        bytes.insert(bytes.end(), b->encoded.begin(), b->encoded.end());
        source = &bytes;
    }
    if (source->empty()) return;
    const ImageKind kind = Image_Kind(source->data(), uint32_t(source->size()));
    DecodedImage image;
    if (kind != kImage_Jpeg && kind != kImage_Png && kind != kImage_Gif) return;
    if (!Image_Decode(kind, source->data(), uint32_t(source->size()), false, &image)) return;
    const uint64_t count = uint64_t(image.width) * uint64_t(image.height);
    if (image.format == 6 && image.bytes >= count * 4) {
        b->pixels.resize(size_t(count));
        std::memcpy(b->pixels.data(), image.pixels, size_t(count) * 4);
        b->width = image.width, b->height = image.height;
    }
    Image_FreeDecoded(&image);
    if (b->format == 2 && !b->alpha.empty() && !b->pixels.empty()) {
        // The alpha plane: one byte per pixel, row by row; a short plane is refused.
        std::vector<uint8_t> alpha(static_cast<size_t>(count));
        uLongf length = uLongf(count);
        if (uncompress(alpha.data(), &length, b->alpha.data(), uLong(b->alpha.size())) != Z_OK || length < count) {
            b->pixels.clear();
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
            b->pixels[size_t(i)] = (b->pixels[size_t(i)] & 0x00FFFFFFu) | uint32_t(alpha[size_t(i)]) << 24;
    }
    b->encoded.clear();
}

struct Colour4 {
    int32_t m[4];
    int32_t a[4];
    uint32_t Of(uint32_t src) const {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const int64_t b = (int64_t(m[k]) * int64_t((src >> (8 * k)) & 0xFF)) / 256 + a[k];
            out |= uint32_t(std::clamp<int64_t>(b, 0, 255)) << (8 * k);
        }
        return out;
    }
    uint32_t Constant() const {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) out |= uint32_t(std::clamp<int64_t>(int64_t(m[k]) + a[k], 0, 255)) << (8 * k);
        return out;
    }
};

// Where emitted vertices go: the batch (direct drawing) or a block (a cached buffer).
struct Sink {
    uint8_t* block = nullptr;  // building: the next vertex
    uint8_t* blockEnd = nullptr;
    bool building = false;

    uint8_t* Reserve(GR_Texture* texture, int32_t stride, int32_t count) {
        if (building) {
            if (blockEnd - block < int64_t(count) * stride) return nullptr;
            uint8_t* at = block;
            block += int64_t(count) * stride;
            return at;
        }
        return static_cast<uint8_t*>(Graphics_AllocVerts(kPrim_TriangleList, texture, uint32_t(stride), count));
    }
};

// One part (fill or stroke) of a mesh ready to emit.
struct Part {
    const float* pts;          // positions, drawn
    const float* fringePts;    // positions of the fringe points, drawn
    const float* shapePts;     // shape-space positions (texture coordinates)
    const float* shapeFringe;  // shape-space fringe points
    const uint16_t* edges;
    int32_t edgeCount;
    const uint16_t* tris;
    int32_t triCount;
    bool perVertex;  // colour entry i for vertex i, else entry 0
    GR_Texture* texture;
    int32_t stride;
    const float* uv;  // texture-coordinate matrix, or null: (tu, tv) everywhere
    float tu, tv, z;
};

inline void Put(uint8_t*& out, const Part& p, float x, float y, float sx, float sy, uint32_t colour) {
    if (p.stride == 16) {
        *reinterpret_cast<VertexPC*>(out) = {x, y, p.z, colour};
    } else {
        float u = p.tu, v = p.tv;
        if (p.uv) {
            u = sx * p.uv[0] + sy * p.uv[4] + p.uv[12];
            v = sx * p.uv[1] + sy * p.uv[5] + p.uv[13];
        }
        *reinterpret_cast<VertexPCT*>(out) = {u, v, colour, x, y, p.z};
    }
    out += p.stride;
}

int32_t Emit(Sink& sink, const Part& p, bool fringe) {
    const Scratch& sc = TheScratch();
    const auto colourIndex = [&p](uint32_t i) { return p.perVertex ? i : 0u; };
    int32_t emitted = 0;
    if (fringe && p.edgeCount > 0) {
        const int32_t per = Graphics_MaxBatchVertices() / 6;
        for (int32_t first = 0; first < p.edgeCount; first += per) {
            const int32_t n = std::min(per, p.edgeCount - first);
            uint8_t* out = sink.Reserve(p.texture, p.stride, n * 6);
            if (!out) return emitted;
            for (int32_t e = first; e < first + n; ++e) {
                const uint32_t i = p.edges[2 * e], j = p.edges[2 * e + 1];
                const uint32_t ci = sc.inner[colourIndex(i)], cj = sc.inner[colourIndex(j)];
                const uint32_t oi = sc.outer[colourIndex(i)], oj = sc.outer[colourIndex(j)];
                Put(out, p, p.pts[2 * i], p.pts[2 * i + 1], p.shapePts[2 * i], p.shapePts[2 * i + 1], ci);
                Put(out, p, p.pts[2 * j], p.pts[2 * j + 1], p.shapePts[2 * j], p.shapePts[2 * j + 1], cj);
                Put(out, p, p.fringePts[2 * i], p.fringePts[2 * i + 1], p.shapeFringe[2 * i],
                    p.shapeFringe[2 * i + 1], oi);
                Put(out, p, p.fringePts[2 * i], p.fringePts[2 * i + 1], p.shapeFringe[2 * i],
                    p.shapeFringe[2 * i + 1], oi);
                Put(out, p, p.pts[2 * j], p.pts[2 * j + 1], p.shapePts[2 * j], p.shapePts[2 * j + 1], cj);
                Put(out, p, p.fringePts[2 * j], p.fringePts[2 * j + 1], p.shapeFringe[2 * j],
                    p.shapeFringe[2 * j + 1], oj);
            }
            emitted += 2 * n;
        }
    }
    const int32_t per = Graphics_MaxBatchVertices() / 3;
    for (int32_t first = 0; first < p.triCount; first += per) {
        const int32_t n = std::min(per, p.triCount - first);
        uint8_t* out = sink.Reserve(p.texture, p.stride, n * 3);
        if (!out) return emitted;
        for (int32_t t = first * 3; t < (first + n) * 3; ++t) {
            const uint32_t i = p.tris[t];
            Put(out, p, p.pts[2 * i], p.pts[2 * i + 1], p.shapePts[2 * i], p.shapePts[2 * i + 1],
                sc.inner[colourIndex(i)]);
        }
        emitted += n;
    }
    return emitted;
}

// The matrix of a page entry's rectangle: 0..1 onto the image on its page.
void ImageRectMatrix(float out[16], const TexturePageEntry& e, const TexturePage& page) {
    Matrix_Identity(out);
    const float pw = float(std::max<int16_t>(page.width, 1)), ph = float(std::max<int16_t>(page.height, 1));
    out[0] = float(e.sourceWidth - 1) / pw;
    out[5] = float(e.sourceHeight - 1) / ph;
    out[12] = float(e.sourceX) / pw;
    out[13] = float(e.sourceY) / ph;
}

struct ShapeDraw {
    const VectorDrawArgs& a;
    Colour4 transform;
    Sink sink;
    bool building;  // shape space, no textured fills
    bool subshapeEnded = false;

    // Positions of n vertices through M (or as they are when building).
    void Transform(const float* src, uint32_t n, float* dst) const {
        if (building) {
            std::memcpy(dst, src, size_t(n) * 8);
            return;
        }
        const float* M = a.M;
        for (uint32_t i = 0; i < n; ++i) {
            const float x = src[2 * i], y = src[2 * i + 1];
            dst[2 * i] = x * M[0] + y * M[4] + M[12];
            dst[2 * i + 1] = x * M[1] + y * M[5] + M[13];
        }
    }
    // Fringe points: vertex + the offset's displacement, and in shape space.
    void Fringe(const float* pts, const float* shape, const float* offsets, uint32_t n, float* dst,
                float* shapeDst) const {
        const float s = a.s;
        const float* M = a.M;
        for (uint32_t i = 0; i < n; ++i) {
            const float ox = offsets[2 * i] * s, oy = offsets[2 * i + 1] * s;
            shapeDst[2 * i] = shape[2 * i] + ox;
            shapeDst[2 * i + 1] = shape[2 * i + 1] + oy;
            if (building) {
                dst[2 * i] = shapeDst[2 * i];
                dst[2 * i + 1] = shapeDst[2 * i + 1];
            } else {
                dst[2 * i] = pts[2 * i] + ox * M[0] + oy * M[4];
                dst[2 * i + 1] = pts[2 * i + 1] + ox * M[1] + oy * M[5];
            }
        }
    }
    void Colours(const uint32_t* src, uint32_t n) const {
        Scratch& sc = TheScratch();
        for (uint32_t i = 0; i < n; ++i) {
            sc.inner[i] = transform.Of(src[i]);
            sc.outer[i] = sc.inner[i] & 0x00FFFFFFu;
        }
    }
    void ConstantColour() const {
        Scratch& sc = TheScratch();
        sc.inner[0] = transform.Constant();
        sc.outer[0] = sc.inner[0] & 0x00FFFFFFu;
    }
    // The untextured format, or with the shader flag the textured one at (tu, tv).
    void Plain(Part* p) const {
        p->uv = nullptr;
        p->tu = a.tu, p->tv = a.tv;
        if (a.shaderFlag) {
            p->texture = a.T0, p->stride = 24;
        } else {
            p->texture = nullptr, p->stride = 16;
        }
    }

    // Texture and coordinate matrix of a textured fill; false skips it.
    bool Textured(const VectorFillStyle& f, const VectorMesh& m, Part* p, float uv[16]) {
        const CSprite* sprite = a.sprite;
        VectorSpriteData* data = sprite ? sprite->vectorData : nullptr;
        float base[16];
        if (f.type == VECTOR_FILL_GRADIENT) {
            if (!m.colours.empty()) return false;
            Matrix_Multiply(base, f.matrix, a.G);
            if (f.gradientImage >= 0) {
                if (!sprite || f.gradientImage >= sprite->pageEntryCount || !sprite->pageEntries[f.gradientImage])
                    return false;
                const TexturePageEntry& e = *sprite->pageEntries[f.gradientImage];
                TexturePage* page = nullptr;
                p->texture = DeviceTexture(TPE_TextureId(e), &page);
                if (!p->texture) {
                    subshapeEnded = true;
                    return false;
                }
                float rect[16];
                ImageRectMatrix(rect, e, *page);
                Matrix_Multiply(uv, base, rect);
            } else {
                auto& style = const_cast<VectorFillStyle&>(f);
                if (style.rampTexture < 0 && !style.rampPixels.empty()) {
                    InstallReleaseHooks();
                    style.rampTexture = TextureFromPixels(style.rampPixels.data(), style.rampWidth, style.rampHeight);
                }
                p->texture = DeviceTexture(style.rampTexture);
                if (!p->texture) return false;
                std::memcpy(uv, base, sizeof base);
            }
            g_RenderStateManager.SetSamplerState(0, kSamplerAddressU, kAddressClamp);
            g_RenderStateManager.SetSamplerState(0, kSamplerAddressV, kAddressClamp);
            return true;
        }
        // A bitmap fill.
        if (!data || f.bitmapItem < 0 || size_t(f.bitmapItem) >= data->items.size()) return false;
        VectorBitmap* b = data->items[size_t(f.bitmapItem)].bitmap;
        if (!b) return false;
        uint32_t mode;
        if (b->frameImage >= 0) {
            if (b->frameImage >= sprite->pageEntryCount || !sprite->pageEntries[b->frameImage]) return false;
            const TexturePageEntry& e = *sprite->pageEntries[b->frameImage];
            TexturePage* page = nullptr;
            p->texture = DeviceTexture(TPE_TextureId(e), &page);
            if (!p->texture) {
                subshapeEnded = true;
                return false;
            }
            const float d = e.untrimmedWidth ? float(e.sourceWidth) / float(e.untrimmedWidth) : 1.0f;
            const float ee = e.untrimmedHeight ? float(e.sourceHeight) / float(e.untrimmedHeight) : 1.0f;
            float t[16], s[16], ts[16];
            Matrix_Identity(t);
            t[12] = float(e.sourceX) / d, t[13] = float(e.sourceY) / ee;
            Matrix_Identity(s);
            s[0] = d / float(std::max<int16_t>(page->width, 1));
            s[5] = ee / float(std::max<int16_t>(page->height, 1));
            Matrix_Multiply(ts, t, s);
            Matrix_Multiply(uv, f.matrix, ts);
            mode = (f.bitmapFillKind == 0 || f.bitmapFillKind == 2) ? kAddressWrap
                   : (f.bitmapFillKind == 1 || f.bitmapFillKind == 3)
                       ? kAddressClamp
                       : uint32_t(f.bitmapFillKind) & ~2u;
        } else {
            if (!b->decodeTried) DecodeEmbedded(b, data->jpegTables);
            if (b->texture < 0 && !b->pixels.empty()) {
                InstallReleaseHooks();
                b->texture = TextureFromPixels(b->pixels.data(), b->width, b->height);
                b->pixels.clear();
                b->pixels.shrink_to_fit();
            }
            p->texture = DeviceTexture(b->texture);
            if (!p->texture) return false;
            float s[16];
            Matrix_Identity(s);
            s[0] = 1.0f / float(std::max(b->width, 1));
            s[5] = 1.0f / float(std::max(b->height, 1));
            Matrix_Multiply(uv, f.matrix, s);
            mode = (f.bitmapFillKind == 0 || f.bitmapFillKind == 2) ? kAddressWrap : kAddressClamp;
        }
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressU, mode);
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressV, mode);
        return true;
    }

    int32_t Mesh(const VectorSubshape& sub, const VectorMesh& m) {
        Scratch& sc = TheScratch();
        const float z = Draw_Depth();
        int32_t drawn = 0;
        if (m.fillStyle >= 0 && m.TriangleCount() > 0) {
            if (m.vertexCount > kVectorMaxMeshVertices) {
                if (!building) SystemConsole.Output("SWF/Vector subshape has too many verts!!");
                return 0;
            }
            const uint32_t n = m.vertexCount;
            const uint32_t offsets = uint32_t(m.fringeOffsets.size() / 2);
            const bool fringe = a.antialias && offsets > 0;
            if (fringe && offsets > kVectorMaxMeshVertices) {
                SystemConsole.Output("SWF/Vector subshape has too many aa verts!!");
                return 0;
            }
            Transform(m.vertices.data(), n, sc.fill);
            if (fringe) Fringe(sc.fill, m.vertices.data(), m.fringeOffsets.data(), std::min(offsets, n), sc.fillFringe,
                               sc.shapeFringe);
            const VectorFillStyle& f = sub.fills[size_t(m.fillStyle)];
            Part p{sc.fill, sc.fillFringe, m.vertices.data(), sc.shapeFringe, m.fringeEdges.data(),
                   int32_t(m.fringeEdges.size() / 2), m.triangles.data(), int32_t(m.TriangleCount()), false,
                   nullptr, 16, nullptr, 0, 0, z};
            bool draw = true;
            float uv[16];
            if (f.type == VECTOR_FILL_SOLID || (f.type == VECTOR_FILL_GRADIENT && !m.colours.empty())) {
                if (f.type == VECTOR_FILL_SOLID) {
                    Colours(&f.colour, 1);
                } else {
                    Colours(m.colours.data(), n);
                    p.perVertex = true;
                }
                Plain(&p);
            } else if ((f.type == VECTOR_FILL_GRADIENT || f.type == VECTOR_FILL_BITMAP) && !building) {
                draw = Textured(f, m, &p, uv);
                if (subshapeEnded) return 0;
                if (draw) {
                    ConstantColour();
                    p.stride = 24;
                    p.uv = uv;
                }
            } else {
                draw = false;
            }
            if (draw) drawn += Emit(sink, p, a.antialias && !m.fringeEdges.empty());
        }
        if (m.lineStyle >= 0 && m.StrokeTriangleCount() > 0) {
            const uint32_t n = std::min<uint32_t>(uint32_t(m.strokeVertices.size() / 2), kVectorMaxMeshVertices);
            const uint32_t offsets =
                std::min<uint32_t>(uint32_t(m.strokeFringeOffsets.size() / 2), kVectorMaxMeshVertices);
            const bool fringe = a.antialias && offsets > 0;
            Transform(m.strokeVertices.data(), n, sc.stroke);
            if (fringe)
                Fringe(sc.stroke, m.strokeVertices.data(), m.strokeFringeOffsets.data(), std::min(offsets, n),
                       sc.strokeFringe, sc.shapeFringe);
            Colours(&sub.lineColours[size_t(m.lineStyle)], 1);
            Part p{sc.stroke, sc.strokeFringe, m.strokeVertices.data(), sc.shapeFringe, m.strokeFringeEdges.data(),
                   int32_t(m.strokeFringeEdges.size() / 2), m.strokeTriangles.data(),
                   int32_t(m.StrokeTriangleCount()), false, nullptr, 16, nullptr, 0, 0, z};
            Plain(&p);
            drawn += Emit(sink, p, a.antialias && !m.strokeFringeEdges.empty());
        }
        return drawn;
    }

    int32_t Shape() {
        int32_t drawn = 0;
        for (const VectorSubshape& sub : a.shape->subshapes) {
            subshapeEnded = false;
            for (const VectorMesh& m : sub.meshes) {
                drawn += Mesh(sub, m);
                if (subshapeEnded) break;
            }
        }
        return drawn;
    }
};

// Row-vector matrices: the product applies `a` first.
void Mul(float out[16], const float a[16], const float b[16]) { Matrix_Multiply(out, a, b); }

struct FirstTexture {
    GR_Texture* texture = nullptr;
    float tu = 0, tv = 0;
};

FirstTexture SpriteFirstTexture(const CSprite* s) {
    FirstTexture t;
    if (s->pageEntries) {
        const TexturePageEntry* e = s->pageEntryCount > 0 ? s->pageEntries[0] : nullptr;
        TexturePage* page = nullptr;
        if (e) t.texture = DeviceTexture(TPE_TextureId(*e), &page);
        if (t.texture && page) {
            t.tu = float(e->sourceX) / float(std::max<int16_t>(page->width, 1));
            t.tv = float(e->sourceY) / float(std::max<int16_t>(page->height, 1));
        }
    } else {
        t.texture = Draw_WhiteTexture();
    }
    return t;
}

// The draw matrix: origin, scale, turn, position (k: units per pixel).
void DrawMatrix(float D[16], float k, float ox, float oy, float x, float y, float xs, float ys, float angle) {
    float t0[16], sc[16], rz[16], t1[16], a[16], b[16];
    Matrix_Identity(t0);
    t0[12] = -ox / k, t0[13] = -oy / k;
    Matrix_Identity(sc);
    sc[0] = xs * k, sc[5] = ys * k;
    Matrix_BuildRotationZ(rz, angle);
    Matrix_Identity(t1);
    t1[12] = x, t1[13] = y;
    Mul(a, t0, sc);
    Mul(b, a, rz);
    Mul(D, b, t1);
}

void GradientMatrix(float G[16]) {
    Matrix_Identity(G);
    G[0] = G[5] = 1.0f / 32768.0f;
    G[12] = G[13] = 0.5f;
}

uint32_t ColourWord(uint32_t colour, float alpha) {
    const float a = alpha * 255.0f;
    const uint32_t byte = a > 255.0f ? 255u : a < 0.0f ? 0u : uint32_t(int32_t(a));
    return byte << 24 | (colour & 0xFFFFFFu);
}

// States the drawers change, as they were at entry.
struct SavedStates {
    static constexpr int32_t kIds[6] = {kStencilRef, kStencilEnable, kStencilFunc, kStencilPass, kColourWrite, kZWrite};
    uint32_t value[6];
    uint32_t addressU, addressV;
    SavedStates() {
        for (int i = 0; i < 6; ++i) value[i] = g_RenderStateManager.GetRenderState(kIds[i]);
        addressU = g_RenderStateManager.GetSamplerState(0, kSamplerAddressU);
        addressV = g_RenderStateManager.GetSamplerState(0, kSamplerAddressV);
    }
    uint32_t Of(int32_t id) const {
        for (int i = 0; i < 6; ++i)
            if (kIds[i] == id) return value[i];
        return 0;
    }
    void Restore() const {
        for (int i = 0; i < 6; ++i) Set(kIds[i], value[i]);
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressU, addressU);
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressV, addressV);
    }
};

struct SpriteDraw {
    CSprite* sprite;
    float D[16], G[16];
    uint32_t colour;
    FirstTexture first;
    bool shaderFlag;

    void Shape(const VectorShape* shape, const float L[16], bool aa, float level, const int32_t mult[4],
               const int32_t add[4]) {
        VectorDrawArgs a;
        a.sprite = sprite;
        a.shape = shape;
        a.M = L;
        a.antialias = aa;
        a.s = aa ? VectorSprite_FringeScale(L, level) : 1.0f;
        a.shaderFlag = shaderFlag;
        a.G = G;
        a.colour = colour;
        for (int k = 0; k < 4; ++k) a.mult[k] = mult[k], a.add[k] = add[k];
        a.T0 = first.texture;
        a.tu = first.tu, a.tv = first.tv;
        VectorShape_Draw(a);
    }
    void Object(const VectorPlacedObject& o, bool aa) {
        if (!o.drawFlag) return;
        const VectorSpriteData& d = *sprite->vectorData;
        if (o.item < 0 || size_t(o.item) >= d.items.size()) return;
        const VectorItem& item = d.items[size_t(o.item)];
        if (item.type != VECTOR_ITEM_SHAPE || !item.shape) return;
        float L[16];
        Mul(L, o.matrix, D);
        Shape(item.shape, L, aa, g_DrawSwitches.swfAntialiasLevel, o.mult, o.add);
    }
};

SpriteDraw Prepare(CSprite* s, float k, float ox, float oy, float x, float y, float xs, float ys, float angle,
                   uint32_t colour, float alpha) {
    SpriteDraw d{s, {}, {}, ColourWord(colour, alpha), SpriteFirstTexture(s), false};
    DrawMatrix(d.D, k, ox, oy, x, y, xs, ys, angle);
    GradientMatrix(d.G);
    d.shaderFlag = Shader_Pending() != nullptr && d.first.texture != nullptr;
    return d;
}

}  // namespace

void VectorShape_EffectiveMultipliers(uint32_t colour, const int32_t mult[4], int32_t out[4]) {
    KV_ASSERT(Thread_IsMain());
    for (int k = 0; k < 4; ++k)
        out[k] = int32_t((uint32_t((colour >> (8 * k)) & 0xFF) + 1u) * uint32_t(mult[k]) >> 8);
}

int32_t VectorShape_Draw(const VectorDrawArgs& a) {
    KV_ASSERT(Thread_IsMain());
    if (!a.shape) return 0;
    InstallReleaseHooks();
    int32_t eff[4];
    VectorShape_EffectiveMultipliers(a.colour, a.mult, eff);
    if (VectorSpriteCache_Settings().limit > 0 && !a.shape->textured) {
        int32_t triangles = 0;
        if (VectorSpriteCache_Draw(a, eff, &triangles)) return triangles;
    }
    ShapeDraw d{a, {}, {}, false};
    for (int k = 0; k < 4; ++k) d.transform.m[k] = eff[k], d.transform.a[k] = a.add[k];
    return d.Shape();
}

bool VectorShape_BuildVertexBuffer(const VectorShape* shape, float s, bool antialias, bool shaderFlag,
                                   const int32_t effMult[4], const int32_t add[4], float tu, float tv,
                                   DeviceVertexBuffer** out, int32_t* vertexCount) {
    KV_ASSERT(Thread_IsMain());
    *out = nullptr;
    *vertexCount = 0;
    const uint32_t n = antialias ? shape->fullVertexCount : shape->baseVertexCount;
    const int32_t stride = shaderFlag ? 24 : 16;
    if (n == 0) return false;
    // The buffer is built in the frame arena and given back at once.
    uint8_t* block = static_cast<uint8_t*>(Nursery_Alloc(uint32_t(uint64_t(n) * uint64_t(stride))));
    if (!block) return false;
    VectorDrawArgs a;
    a.shape = shape;
    a.s = s;
    a.antialias = antialias;
    a.shaderFlag = shaderFlag;
    a.tu = tu, a.tv = tv;
    ShapeDraw d{a, {}, {}, true};
    for (int k = 0; k < 4; ++k) d.transform.m[k] = effMult[k], d.transform.a[k] = add[k];
    d.sink.building = true;
    d.sink.block = block;
    d.sink.blockEnd = block + uint64_t(n) * uint64_t(stride);
    d.Shape();
    // Only what was written is drawn: a skipped mesh leaves no vertices behind.
    const int32_t written = int32_t((d.sink.block - block) / stride);
    bool made = false;
    if (written > 0) {
        auto* buffer = new DeviceVertexBuffer();
        if (buffer->Create(uint32_t(stride), written, 0)) {
            buffer->Upload(block, written * stride);
            *out = buffer;
            *vertexCount = written;
            made = true;
        } else {
            delete buffer;
        }
    }
    Nursery_FreeLast(block);
    return made;
}

float VectorSprite_FringeScale(const float L[16], float level) {
    KV_ASSERT(Thread_IsMain());
    float lw[16], lwv[16], F[16];
    Mul(lw, L, Graphics_GetMatrixPtr(kMatrixWorld));
    Mul(lwv, lw, Graphics_GetMatrixPtr(kMatrixView));
    Mul(F, lwv, Graphics_GetMatrixPtr(kMatrixProjection));
    const float z = Draw_Depth();
    const auto map = [&F, z](float x, float y, float* ox, float* oy) {
        const float px = x * F[0] + y * F[4] + z * F[8] + F[12];
        const float py = x * F[1] + y * F[5] + z * F[9] + F[13];
        const float pw = x * F[3] + y * F[7] + z * F[11] + F[15];
        *ox = pw != 0 ? px / pw : px;
        *oy = pw != 0 ? py / pw : py;
    };
    int32_t vx = 0, vy = 0, vw = 0, vh = 0;
    Graphics_GetViewport(&vx, &vy, &vw, &vh);
    float x0, y0, x1, y1, x2, y2;
    map(0, 0, &x0, &y0);
    map(1, 0, &x1, &y1);
    map(0, 1, &x2, &y2);
    const float a = std::hypot((x1 - x0) * float(vw), (y1 - y0) * float(vh));
    const float b = std::hypot((x2 - x0) * float(vw), (y2 - y0) * float(vh));
    const float R = 0.5f * std::max(a, b);
    return R == 0 ? level : level / R;
}

void VectorSprite_DrawSWF(CSprite* sprite, int32_t frame, float originX, float originY, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    VectorSpriteData* data = sprite->vectorData;
    if (!data || data->items.empty() || !data->hasTimeline) return;
    const int32_t frames = int32_t(data->timeline.frames.size());
    if (frames <= 0) return;
    const SavedStates saved;
    SpriteDraw d = Prepare(sprite, 0.05f, originX, originY, x, y, xscale, yscale, angle, colour, alpha);
    int32_t f = frame % frames;
    if (f < 0) f += frames;
    const bool aa = g_DrawSwitches.swfAntialias;
    // Clipping layers share the stencil's levels with clipped text frames:
    // they count on from the levels already open.
    const int32_t base = g_StencilClipNesting;
    std::vector<const VectorPlacedObject*> stack;
    int32_t count = 0;
    const auto redrawMask = [&](const VectorPlacedObject* mask) {
        Set(kStencilFunc, kCmpAlways);
        Set(kStencilPass, kOpDecr);
        Set(kColourWrite, 0);
        Set(kZWrite, 0);
        d.Object(*mask, false);
    };
    for (const VectorPlacedObject& o : data->timeline.frames[size_t(f)].objects) {
        for (size_t i = 0; i < stack.size();) {
            if (stack[i]->clipDepth >= o.depth) {
                ++i;
                continue;
            }
            redrawMask(stack[i]);
            --count;
            --g_StencilClipNesting;
            Set(kStencilRef, uint32_t(base + count));
            Set(kStencilFunc, kCmpEqual);
            Set(kStencilPass, kOpKeep);
            Set(kColourWrite, saved.Of(kColourWrite));
            Set(kZWrite, saved.Of(kZWrite));
            stack.erase(stack.begin() + std::ptrdiff_t(i));
        }
        const bool mask = o.clipDepth > 0;
        if (mask) {
            stack.push_back(&o);
            Set(kStencilEnable, 1);
            Set(kStencilFunc, kCmpAlways);
            Set(kStencilPass, kOpIncr);
            Set(kColourWrite, 0);
            Set(kZWrite, 0);
            ++count;
            ++g_StencilClipNesting;
        }
        if (count == 0) {
            // No layer of ours: the stencil as it was (a clipped frame's, or off).
            Set(kStencilEnable, saved.Of(kStencilEnable));
            Set(kStencilFunc, saved.Of(kStencilFunc));
            Set(kStencilPass, saved.Of(kStencilPass));
            Set(kStencilRef, saved.Of(kStencilRef));
        }
        d.Object(o, mask ? false : aa);
        if (mask) {
            Set(kStencilRef, uint32_t(base + count));
            Set(kStencilFunc, kCmpEqual);
            Set(kStencilPass, kOpKeep);
            Set(kColourWrite, saved.Of(kColourWrite));
            Set(kZWrite, saved.Of(kZWrite));
        }
    }
    // Masks still open are drawn again with decrement: the stencil ends as it began.
    for (const VectorPlacedObject* mask : stack) {
        redrawMask(mask);
        --g_StencilClipNesting;
    }
    saved.Restore();
}

void VectorSprite_DrawSVG(CSprite* sprite, int32_t frame, float originX, float originY, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    KV_ASSERT(Thread_IsMain());
    VectorSpriteData* data = sprite->vectorData;
    if (!data || data->shapes.empty() || data->frameTable.empty()) return;
    const SavedStates saved;
    SpriteDraw d = Prepare(sprite, 1.0f, originX, originY, x, y, xscale, yscale, angle, colour, alpha);
    const uint32_t index = data->frameTable[size_t(frame) % data->frameTable.size()];
    const int32_t plain[4] = {256, 256, 256, 256}, none[4] = {0, 0, 0, 0};
    if (index < data->shapes.size())
        d.Shape(data->shapes[index], d.D, g_DrawSwitches.svgAntialias, g_DrawSwitches.svgAntialiasLevel, plain, none);
    saved.Restore();
}
