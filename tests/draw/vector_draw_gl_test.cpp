// Vector sprites drawn by GL and read back: the anti-aliasing fringe's
// alpha at a shape's edge, the first layout's clipping layers, which show
// objects only inside their mask and leave the stencil as they found it, and
// the fills mapped from textures (gradient ramps, raw and encoded bitmaps).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "draw/draw_gl_fixture.h"
#include "gfx/image_fixtures.h"
#include "runner/base/memory.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/sprite_draw.h"
#include "runner/draw/text_frame.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/vector_cache.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/vector_data.h"
#include "wadkit.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

class VectorDrawGL : public DrawTargetGL {
protected:
    static constexpr int32_t kSize = 64;
    VectorDrawGL() : DrawTargetGL(kSize) {}
    void SetUp() override {
        DrawTargetGL::SetUp();
        AttachStencil();
        DrawSwitches_Reset();
        VectorSpriteCache_Clear();
    }
    void TearDown() override {
        Graphics_Flush();
        sprite_.Clear();
        VectorSpriteCache_Clear();
        DrawSwitches_Reset();
        GR_ResetRenderTargets();
        DrawTargetGL::TearDown();
    }
    void Load(bool svg, const std::vector<WadVectorRect>& rects) {
        const std::vector<uint8_t> blob = WadVectorBlob(WadVectorRects(svg, svg ? 4 : 8, rects));
        sprite_.Clear();
        const bool ok = svg ? VectorData_LoadSVG(&sprite_, blob.data(), blob.size(), 0, 0, 4)
                            : VectorData_LoadSWF(&sprite_, blob.data(), blob.size(), 0, 0);
        ASSERT_TRUE(ok) << VectorData_LastError();
        sprite_.kind = svg ? SPRITE_KIND_VECTOR_SVG : SPRITE_KIND_VECTOR;
    }
    void ClearColour() { Graphics_Clear(kGLBlack, 1.0f, 0, 1); }

    CSprite sprite_;
};

// A square over 10..30: the pixel just past its right edge is half covered
// by a one-pixel fringe, so it shows about half; without the fringe (or
// at level 0) it is not drawn at all.
TEST_F(VectorDrawGL, TheFringeFadesOutOverItsWidth) {
    Load(true, {{10, 10, 30, 30, kGreen, true, 0}});
    const struct {
        const char* what;
        bool aa;
        float level;
        bool cached;
        int32_t alphaLow, alphaHigh;  // green of pixel (30, 20); -1: not drawn
    } cases[] = {
        {"anti-aliased", true, 1, false, 96, 160},
        {"anti-aliased from the cache", true, 1, true, 96, 160},
        {"level 0", true, 0, false, -1, -1},
        {"off", false, 1, false, -1, -1},
    };
    for (const auto& c : cases) {
        VectorSpriteCache_Settings().limit = c.cached ? 1 << 20 : 0;
        ClearColour();
        g_DrawSwitches.svgAntialias = c.aa;
        g_DrawSwitches.svgAntialiasLevel = c.level;
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> p = Pixels();
        EXPECT_EQ(At(p, 20, 20), kGreen) << c.what;
        EXPECT_EQ(At(p, 29, 20), kGreen) << c.what;
        EXPECT_EQ(At(p, 32, 20), kGLBlack) << c.what;
        const uint32_t edge = At(p, 30, 20);
        if (c.alphaLow < 0) {
            EXPECT_EQ(edge, kGLBlack) << c.what;
        } else {
            // Blended over black: the green channel is the fringe's alpha there.
            EXPECT_EQ(edge & 0xFF00FFu, 0u) << c.what;
            EXPECT_GE(int32_t((edge >> 8) & 0xFF), c.alphaLow) << c.what;
            EXPECT_LE(int32_t((edge >> 8) & 0xFF), c.alphaHigh) << c.what;
        }
    }
    VectorSpriteCache_Settings() = VectorSpriteCacheSettings{};
}

// A mask over x 0..20 clipping to depth 3: the objects at depths 2 and 3 show
// only inside it, the one at depth 4 retires it and shows everywhere, and
// the mask itself draws nothing. Drawn twice over the same stencil buffer, the
// second draw shows the same: the stencil was put back.
TEST_F(VectorDrawGL, AClipMaskHidesTheObjectsUpToItsDepth) {
    const std::vector<WadVectorRect> clipped = {
        {0, 0, 20, 64, kGLWhite, false, 3}, {10, 0, 40, 10, kRed, false, 0},
        {10, 10, 40, 20, kGreen, false, 0}, {10, 20, 40, 30, kBlue, false, 0},
    };
    g_DrawSwitches.swfAntialias = true;  // masks are never anti-aliased
    for (int pass = 0; pass < 2; ++pass) {
        Load(false, clipped);
        ClearColour();
        const uint32_t enable = g_RenderStateManager.GetRenderState(25);
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(g_RenderStateManager.GetRenderState(25), enable);
        EXPECT_EQ(g_StencilClipNesting, 0);
        const std::vector<uint32_t> p = Pixels();
        EXPECT_EQ(At(p, 15, 5), kRed) << pass;
        EXPECT_EQ(At(p, 30, 5), kGLBlack) << pass;
        EXPECT_EQ(At(p, 15, 15), kGreen) << pass;
        EXPECT_EQ(At(p, 30, 15), kGLBlack) << pass;
        EXPECT_EQ(At(p, 15, 25), kBlue) << pass;
        EXPECT_EQ(At(p, 30, 25), kBlue) << pass;
        EXPECT_EQ(At(p, 5, 40), kGLBlack) << pass;
        // A mask still open at the end of the frame is taken back too.
        Load(false, {{0, 0, 64, 64, kGLWhite, false, 9}, {40, 40, 50, 50, kRed, false, 0}});
        ClearColour();
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> q = Pixels();
        EXPECT_EQ(At(q, 45, 45), kRed) << pass;
        EXPECT_EQ(At(q, 30, 30), kGLBlack) << pass;
    }
}

// Inside a clipped text frame (one stencil level already open over the
// left half), a sprite's clip mask nests: what it clips shows only where
// both hold, and what it does not clip keeps to the frame.
TEST_F(VectorDrawGL, AClipMaskNestsInsideAnOpenStencilLevel) {
    // The open level: 1 over x 0..32, drawing where the stencil equals 1.
    g_RenderStateManager.SetRenderState(25, 1);
    g_RenderStateManager.SetRenderState(29, 8);
    g_RenderStateManager.SetRenderState(28, 3);
    g_RenderStateManager.SetRenderState(30, 1);
    g_RenderStateManager.SetRenderState(24, 0);
    Graphics_Flush();
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleList, nullptr, sizeof(VertexPC), 6));
    v[0] = {0, 0, 0, kGLWhite}, v[1] = {32, 0, 0, kGLWhite}, v[2] = {0, 64, 0, kGLWhite};
    v[3] = {0, 64, 0, kGLWhite}, v[4] = {32, 0, 0, kGLWhite}, v[5] = {32, 64, 0, kGLWhite};
    Graphics_Flush();
    g_RenderStateManager.SetRenderState(24, 15);
    g_RenderStateManager.SetRenderState(29, 3);
    g_RenderStateManager.SetRenderState(28, 1);
    g_StencilClipNesting = 1;

    Load(false, {{0, 0, 64, 20, kGLWhite, false, 2}, {0, 0, 64, 30, kRed, false, 0}, {0, 40, 64, 50, kBlue, false, 0}});
    Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_StencilClipNesting, 1);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(30), 1u);
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 10, 10), kRed) << "inside the frame and the mask";
    EXPECT_EQ(At(p, 40, 10), kGLBlack) << "outside the frame";
    EXPECT_EQ(At(p, 10, 25), kGLBlack) << "outside the mask";
    EXPECT_EQ(At(p, 10, 45), kBlue) << "unclipped, inside the frame";
    EXPECT_EQ(At(p, 40, 45), kGLBlack) << "unclipped, outside the frame";
    g_StencilClipNesting = 0;
    g_RenderStateManager.SetRenderState(25, 0);
}

// Fills drawn through a texture: a 40 x 40 square whose one mesh takes the
// case's fill, read back near the middle of each quarter and along a
// gradient. Bitmaps are 2 x 2 (16 x 16 for JPEG, blocks of 8) with red, green,
// blue and white quarters; the fill matrix maps the square onto the bitmap.
// Sampling is linear, so a probe takes a little of the neighbouring texel.
struct FillProbe {
    int x, y;
    uint32_t colour;
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF)) > tolerance) return false;
    return true;
}

// Quarter colours as RGBA bytes of an n x n image (blocks of n / 2).
Bytes Quarters(int n, bool alpha = true) {
    const uint32_t q[4] = {kRed, kGreen, kBlue, kGLWhite};
    Bytes out;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t c = q[(y >= n / 2) * 2 + (x >= n / 2)];
            for (int k = 0; k < (alpha ? 4 : 3); ++k) out.push_back(uint8_t(c >> (8 * k)));
        }
    return out;
}

TEST_F(VectorDrawGL, TextureMappedFillsShowTheirTexels) {
    constexpr float kSide = 40 * 20;  // twentieths of a pixel
    const std::vector<FillProbe> quarters = {{10, 10, kRed}, {30, 10, kGreen}, {10, 30, kBlue}, {30, 30, kGLWhite}};
    // 2 x 2 raw pixels are stored with bytes 2, 1, 0, 3 of each colour.
    Bytes raw;
    for (size_t i = 0; i < 4; ++i) {
        const Bytes q = Quarters(2);
        raw.insert(raw.end(), {q[4 * i + 2], q[4 * i + 1], q[4 * i], q[4 * i + 3]});
    }
    GifDesc gif{2, 2, 0, 0, 2, 2, {0, 1, 2, 3}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}};
    // A JPEG with an alpha plane that hides its top-left quarter.
    Bytes plane(16 * 16, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) plane[size_t(y) * 16 + size_t(x)] = 0;
    uLongf packedSize = compressBound(uLong(plane.size()));
    Bytes packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, plane.data(), uLong(plane.size())), Z_OK);
    packed.resize(packedSize);
    std::vector<FillProbe> hidden = quarters;
    hidden[0].colour = kGLBlack;
    // A JPEG whose tables are the art's shared ones: cut before its frame header.
    const Bytes jpeg = Fixture_Jpeg(16, 16, 3, Quarters(16, false));
    size_t frameHeader = 2;
    while (frameHeader + 1 < jpeg.size() && !(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0)) ++frameHeader;
    ASSERT_LT(frameHeader + 1, jpeg.size());
    const Bytes tables(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(frameHeader));
    const Bytes onTables(jpeg.begin() + std::ptrdiff_t(frameHeader), jpeg.end());

    struct Case {
        const char* what;
        uint32_t format;
        int32_t size;  // of the bitmap
        Bytes image, alpha;
        int tolerance;
        std::vector<FillProbe> probes;
        Bytes tables = {};
    } cases[] = {
        {"raw pixels", 6, 2, raw, {}, 12, quarters},
        {"PNG", 3, 2, Fixture_PngRgba(2, 2, Quarters(2)), {}, 12, quarters},
        {"GIF", 4, 2, Fixture_Gif(gif), {}, 12, quarters},
        {"JPEG", 1, 16, jpeg, {}, 40, quarters},
        {"JPEG on the shared tables", 0, 16, onTables, {}, 40, quarters, tables},
        {"JPEG with an alpha plane", 2, 16, jpeg, packed, 40, hidden},
        {"JPEG cut short", 1, 16, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, {}, 0,
         {{10, 10, kGLBlack}, {30, 30, kGLBlack}}},
    };
    for (const Case& c : cases) {
        WadVectorArt art = WadVectorRects(false, 7, {{0, 0, 40, 40, kGLWhite, false, 0}});
        art.jpegTables = c.tables;
        WadVectorItem bitmap;
        bitmap.type = 2, bitmap.id = 50;
        bitmap.bitmap.format = c.format;
        bitmap.bitmap.width = bitmap.bitmap.height = uint32_t(c.size);
        bitmap.bitmap.image = c.image;
        bitmap.bitmap.alpha = c.alpha;
        art.items.insert(art.items.begin(), bitmap);  // a fill finds only the bitmaps before it
        art.frames[0].objects[0].item = 1;
        WadVectorFill& fill = art.items[1].shape.subshapes[0].fills[0];
        fill.type = 3, fill.bitmapKind = 1, fill.bitmapId = 50;
        fill.matrix = {float(c.size) / kSide, 0, 0, 0, float(c.size) / kSide, 0, 0, 0, 1};
        const std::vector<uint8_t> blob = WadVectorBlob(art);
        sprite_.Clear();
        ASSERT_TRUE(VectorData_LoadSWF(&sprite_, blob.data(), blob.size(), 0, 0)) << c.what << VectorData_LastError();
        sprite_.kind = SPRITE_KIND_VECTOR;
        ClearColour();
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> p = Pixels();
        for (const FillProbe& probe : c.probes)
            EXPECT_TRUE(Near(At(p, probe.x, probe.y), probe.colour, c.tolerance))
                << c.what << " at (" << probe.x << ", " << probe.y << "): " << std::hex << At(p, probe.x, probe.y);
    }

    // Gradients without per-vertex colours take their ramp textures: linear
    // from red at the left edge to blue at the right, radial red at the
    // centre and blue past its radius. The matrix maps the square onto the
    // gradient square (-16384 .. 16384).
    const struct {
        const char* what;
        uint32_t kind;
        std::vector<FillProbe> probes;
    } gradients[] = {
        {"linear", 0, {{1, 20, kRed}, {20, 5, 0xFF800080u}, {38, 35, kBlue}}},
        {"radial", 1, {{20, 20, kRed}, {1, 1, kBlue}, {38, 38, kBlue}}},
    };
    for (const auto& g : gradients) {
        WadVectorArt art = WadVectorRects(false, 8, {{0, 0, 40, 40, kGLWhite, false, 0}});
        WadVectorFill& fill = art.items[0].shape.subshapes[0].fills[0];
        fill.type = 2, fill.gradientKind = g.kind;
        fill.stops = {{0, kRed}, {255, kBlue}};
        fill.matrix = {32768 / kSide, 0, -16384, 0, 32768 / kSide, -16384, 0, 0, 1};
        const std::vector<uint8_t> blob = WadVectorBlob(art);
        sprite_.Clear();
        ASSERT_TRUE(VectorData_LoadSWF(&sprite_, blob.data(), blob.size(), 0, 0)) << g.what << VectorData_LastError();
        sprite_.kind = SPRITE_KIND_VECTOR;
        ClearColour();
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> p = Pixels();
        for (const FillProbe& probe : g.probes)
            EXPECT_TRUE(Near(At(p, probe.x, probe.y), probe.colour, 24))
                << g.what << " at (" << probe.x << ", " << probe.y << "): " << std::hex << At(p, probe.x, probe.y);
    }
}

// Art of version 8 keeps its bitmaps and gradient images on the sprite's
// pages: a bitmap fill maps onto its entry's rectangle (quarters at 2..3 of a
// 4 x 4 page whose other texels are cyan), a gradient image replaces the
// ramp (red on the row's left half, blue on its right; the stops are green).
TEST_F(VectorDrawGL, FillsOnTheSpritesPagesMapOntoTheirEntries) {
    constexpr float kSide = 40 * 20;
    constexpr uint32_t kCyan = 0xFFFFFF00u;
    std::vector<uint32_t> page(16, kCyan);
    const uint32_t q[4] = {kRed, kGreen, kBlue, kGLWhite};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) page[size_t(2 + y) * 4 + size_t(2 + x)] = q[y * 2 + x];
    page[0] = page[1] = kRed, page[2] = page[3] = kBlue;
    const int32_t texture = Texture_CreateFromPixels(4, 4, page.data(), 64, 6, 0x80u);
    ASSERT_GE(texture, 0);
    const struct {
        const char* what;
        bool gradient;
        TexturePageEntry entry;
        std::vector<FillProbe> probes;
    } cases[] = {
        {"bitmap", false, {2, 2, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(texture)},
         {{10, 10, kRed}, {30, 10, kGreen}, {10, 30, kBlue}, {30, 30, kGLWhite}}},
        {"gradient image", true, {0, 0, 4, 1, 0, 0, 4, 1, 4, 1, int16_t(texture)},
         {{2, 20, kRed}, {20, 5, kRed}, {38, 35, kBlue}}},
    };
    for (const auto& c : cases) {
        WadVectorArt art = WadVectorRects(false, 8, {{0, 0, 40, 40, kGLWhite, false, 0}});
        WadVectorFill& fill = art.items[0].shape.subshapes[0].fills[0];
        if (c.gradient) {
            fill.type = 2, fill.gradientKind = 0, fill.gradientImage = 0;
            fill.stops = {{0, kGreen}, {255, kGreen}};
            fill.matrix = {32768 / kSide, 0, -16384, 0, 32768 / kSide, -16384, 0, 0, 1};
        } else {
            WadVectorItem bitmap;
            bitmap.type = 2, bitmap.id = 50;
            bitmap.bitmap.width = bitmap.bitmap.height = 2;
            bitmap.bitmap.frameImage = 0;
            art.items.insert(art.items.begin(), bitmap);
            art.frames[0].objects[0].item = 1;
            WadVectorFill& f = art.items[1].shape.subshapes[0].fills[0];
            f.type = 3, f.bitmapKind = 1, f.bitmapId = 50;
            f.matrix = {2 / kSide, 0, 0, 0, 2 / kSide, 0, 0, 0, 1};
        }
        const std::vector<uint8_t> blob = WadVectorBlob(art);
        sprite_.Clear();
        ASSERT_TRUE(VectorData_LoadSWF(&sprite_, blob.data(), blob.size(), 0, 0)) << c.what << VectorData_LastError();
        sprite_.kind = SPRITE_KIND_VECTOR;
        sprite_.ownedEntries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry), false));
        *sprite_.ownedEntries = c.entry;
        sprite_.pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*), false));
        sprite_.pageEntries[0] = sprite_.ownedEntries;
        sprite_.pageEntryCount = sprite_.ownedEntryCount = 1;
        ClearColour();
        Sprite_DrawExt(&sprite_, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> p = Pixels();
        for (const FillProbe& probe : c.probes)
            EXPECT_TRUE(Near(At(p, probe.x, probe.y), probe.colour, 24))
                << c.what << " at (" << probe.x << ", " << probe.y << "): " << std::hex << At(p, probe.x, probe.y);
    }
}

}  // namespace
