// Reading textures back and writing them from memory, drawing one texture into
// another, the viewport and scissor caches, the surface formats a device can
// draw into, and a read-back pixel as a script value. Pixels on a live GL
// device (llvmpipe); the logic of refusals and caches on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/device_fixture.h"
#include "gfx/gfx_fixture.h"
#include "platform/gpu/gpu.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/value.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/device_internal.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/pixel_value.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/view_area.h"

namespace {

// Every texture of these tests is made here.
GR_Texture* NewTexture(int32_t w, int32_t h, uint32_t format, const void* pixels = nullptr, bool target = false) {
    return GfxTest_NewTexture(w, h, format, pixels, target);
}

// A distinct opaque colour for every texel.
uint32_t Texel(int32_t x, int32_t y) { return 0xFF400000u | uint32_t(x * 29 + 3) | uint32_t(y * 31 + 5) << 8; }

std::vector<uint32_t> Texels(int32_t w, int32_t h) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out.push_back(Texel(x, y));
    return out;
}

// The graphics floor on a live GL device with no window.
class ReadbackGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        int32_t result = 0;
        GR_D3D_Device = GpuDevice_CreateGL(32, 32, &result);
        ASSERT_NE(GR_D3D_Device, nullptr) << "no GL device: " << GpuResult_Text(result);
        savedLevel = g_Device.featureLevel;
        g_Device.featureLevel = 0xB000;
        GR_UpdateMaxTextureSize();
        g_RenderStateManager.Reset();
        GR_D3D_SetDefaultStates();
        g_RenderStateManager.Flush();
        Graphics_ResetMatrices();
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetMatrix(kMatrixWorld, identity);  // as start-up leaves it
        Graphics_CreateBuiltinShaders();
        GR_ResetRenderTargets();
        GR_ResetStageTextures();
    }
    void TearDown() override {
        Graphics_Flush();
        GR_ResetRenderTargets();
        for (GR_Texture* t : made) GR_Texture_Free(t);
        GfxTest_CloseGL();
        g_Device.featureLevel = savedLevel;
    }
    GR_Texture* Make(int32_t w, int32_t h, uint32_t format, const void* pixels = nullptr, bool target = false) {
        GR_Texture* t = NewTexture(w, h, format, pixels, target);
        EXPECT_NE(t, nullptr);
        if (t) made.push_back(t);
        return t;
    }
    // A target drawn into from here on, with a viewport over all of it.
    void DrawInto(GR_Texture* target) {
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, target->width, target->height);
    }
    // The whole texture as 32-bit words.
    static std::vector<uint32_t> Words(GR_Texture* t) {
        std::vector<uint32_t> out(size_t(t->width) * size_t(t->height));
        EXPECT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(t), 0, 0, t->width, t->height, out.data(), 0), kGpu_Ok);
        return out;
    }

    std::vector<GR_Texture*> made;
    uint32_t savedLevel = 0;
};

// A rectangle read anywhere around a texture: the inside part in place, zero
// elsewhere, null when nothing is inside. An R8 texture of odd width keeps rows
// that are not a multiple of four bytes.
TEST_F(ReadbackGLTest, ReadsARectangleZeroFilledOutsideTheTexture) {
    const std::vector<uint32_t> rgba = Texels(8, 8);
    const uint8_t r8[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Source {
        GR_Texture* texture;
        const uint8_t* bytes;
    } const sources[] = {
        {Make(8, 8, kGpuFormat_RGBA8, rgba.data()), reinterpret_cast<const uint8_t*>(rgba.data())},
        {Make(5, 3, kGpuFormat_R8, r8), r8},
    };
    struct Rect {
        int32_t x, y, w, h;
        bool any;
    } const rects[] = {
        {-5, -5, 10, 10, true},  // the texture's top-left 5 x 5 in the bottom-right corner
        {1, 1, 3, 2, true},      // inside
        {3, 1, 10, 4, true},     // over the right and bottom edges
        {-2, 0, 3, 1, true},     // over the left edge
        {8, 0, 4, 4, false},
        {0, 8, 4, 4, false},
        {-4, -4, 4, 4, false},
        {0, 0, 0, 3, false},
        {-2147483647 - 1, 0, 5, 5, false},
    };
    for (const Source& s : sources) {
        const int32_t bpp = GpuFormat_PixelBytes(int32_t(s.texture->format));
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message()
                         << "format " << s.texture->format << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h);
            uint8_t* block = GR_Texture_ReadPixelsEx(s.texture, r.x, r.y, r.w, r.h);
            const bool inside = r.x < s.texture->width && r.y < s.texture->height && r.x + r.w > 0 && r.y + r.h > 0;
            if (!(r.any && inside)) {
                EXPECT_EQ(block, nullptr);
                KV_FREE(block);
                continue;
            }
            ASSERT_NE(block, nullptr);
            for (int32_t j = 0; j < r.h; ++j)
                for (int32_t i = 0; i < r.w; ++i) {
                    const int32_t tx = r.x + i, ty = r.y + j;
                    const bool in = tx >= 0 && ty >= 0 && tx < s.texture->width && ty < s.texture->height;
                    const uint8_t* got = block + (size_t(j) * size_t(r.w) + size_t(i)) * size_t(bpp);
                    for (int32_t b = 0; b < bpp; ++b) {
                        const uint8_t want =
                            in ? s.bytes[(size_t(ty) * size_t(s.texture->width) + size_t(tx)) * size_t(bpp) + b] : 0;
                        ASSERT_EQ(got[b], want) << "pixel " << i << "," << j;
                    }
                }
            KV_FREE(block);
        }
    }
    // A read larger than the largest texture fails whole, as its staging
    // texture would, before its block is paid for: one side past it is enough.
    GR_Texture* wide = Make(2, 2, kGpuFormat_RGBA32F);
    const int32_t largest = GR_MaxTextureSize();
    for (const auto& [w, h] : {std::pair{1 << 30, (1 << 30) + 1}, std::pair{100000, 100000},
                               std::pair{largest + 1, 10}, std::pair{10, largest + 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        EXPECT_EQ(GR_Texture_ReadPixelsEx(wide, -1, -1, w, h), nullptr);
    }
    uint8_t* most = GR_Texture_ReadPixelsEx(wide, 0, 0, largest, 1);
    EXPECT_NE(most, nullptr) << "the largest size itself is read";
    KV_FREE(most);
}

// Depth reads 1.0 after a clear; written depth is clamped to 0..1 (NaN counts
// as below) and every stencil byte stays as it was.
TEST_F(ReadbackGLTest, DepthRoundTripClampsAndKeepsStencil) {
    GR_Texture* depth = Make(4, 2, kGpuFormat_Depth24Stencil8, nullptr, true);
    ASSERT_TRUE(GR_Texture_EnsureDevice(depth));
    GR_D3D_Device->ClearDepthStencil(GR_Texture_DepthObject(depth), true, 1.0f, true, 0x5A);

    float* cleared = GR_Texture_CopyToBuffer(depth);
    ASSERT_NE(cleared, nullptr);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(cleared[i], 1.0f) << i;
    KV_FREE(cleared);

    const float values[8] = {-0.5f, 0.0f, 0.25f, 1.0f, 2.0f, NAN, 0.5f, -INFINITY};
    const uint32_t depths[8] = {0, 0, 4194303, 0xFFFFFF, 0xFFFFFF, 0, 8388607, 0};
    ASSERT_TRUE(GR_Texture_CopyFromBuffer(values, depth));
    const std::vector<uint32_t> words = Words(depth);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(words[size_t(i)] >> 24, 0x5Au) << i;
        EXPECT_EQ(words[size_t(i)] & 0xFFFFFF, depths[i]) << i;
    }
    float* read = GR_Texture_CopyToBuffer(depth);
    ASSERT_NE(read, nullptr);
    for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(read[i], float(double(depths[i]) / 16777215.0)) << i;
    KV_FREE(read);
}

// A block written over a texture's edge: only the rows and columns inside
// change, taken from the right place of the block; the texture's own copy
// takes them too, so they survive its device objects being made again.
TEST_F(ReadbackGLTest, RectWritesKeepOnlyTheInsidePart) {
    struct Rect {
        int32_t x, y, w, h;
    } const rects[] = {{1, 1, 3, 2}, {-1, 2, 4, 3}, {4, -2, 3, 3}, {-3, -1, 12, 7}, {6, 0, 2, 2}, {0, -3, 2, 3}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        const std::vector<uint32_t> before = Texels(6, 4);
        GR_Texture* t = Make(6, 4, kGpuFormat_RGBA8, before.data());
        std::vector<uint32_t> block;
        for (int32_t i = 0; i < r.w * r.h; ++i) block.push_back(0xAB000000u | uint32_t(i));
        GR_Texture_CopyRectToBuffer(block.data(), t, r.x, r.y, r.w, r.h);

        std::vector<uint32_t> want = before;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x)
                if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                    want[size_t(y * 6 + x)] = block[size_t((y - r.y) * r.w + (x - r.x))];
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        EXPECT_EQ(Words(t), want);
        GR_Texture_Unbind(t);  // the device objects go; the next use makes them from the copy
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        EXPECT_EQ(Words(t), want);
    }
}

// A part of one texture copied into another by drawing it: exactly those
// pixels change, and the caller's matrices, view area and viewport are back.
TEST_F(ReadbackGLTest, DrawFromTextureCopiesAPartByPixels) {
    const std::vector<uint32_t> texels = Texels(8, 8);
    GR_Texture* source = Make(8, 8, kGpuFormat_RGBA8, texels.data());
    GR_Texture* dest = Make(16, 16, kGpuFormat_RGBA8, nullptr, true);
    DrawInto(dest);
    Graphics_Clear(0, 1.0f, 0, 1);
    Graphics_SetViewArea(100.0f, 50.0f, 40.0f, 30.0f, 10.0f);
    float view[16], projection[16], area[5];
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    std::memcpy(area, Graphics_GetViewArea(), sizeof area);
    GR_D3D_SetViewport(0, 0, 16, 16);

    GR_Texture_DrawFromTexture(dest, 5.0f, 6.0f, source, 2.0f, 1.0f, 4.0f, 3.0f);

    const std::vector<uint32_t> got = Words(dest);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const bool in = x >= 5 && x < 9 && y >= 6 && y < 9;
            EXPECT_EQ(got[size_t(y * 16 + x)], in ? Texel(x - 5 + 2, y - 6 + 1) : 0u) << x << "," << y;
        }
    float after[16];
    Graphics_GetMatrix(kMatrixView, after);
    EXPECT_EQ(std::memcmp(after, view, sizeof after), 0);
    Graphics_GetMatrix(kMatrixProjection, after);
    EXPECT_EQ(std::memcmp(after, projection, sizeof after), 0);
    EXPECT_EQ(std::memcmp(Graphics_GetViewArea(), area, sizeof area), 0);
    int32_t v[4];
    GR_D3D_GetViewport(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[2], 16);
    EXPECT_EQ(v[3], 16);
}

// Every format the device says it can draw into is drawn into and blended: a
// half-transparent white over opaque black gives half red. Desktop GL 3.3
// takes the 4-4-4-4 format as a blendable target too.
TEST_F(ReadbackGLTest, EveryReportedSurfaceFormatDrawsAndBlends) {
    for (int32_t format = 0; format <= 17; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const bool supported = Graphics_IsSurfaceFormatSupported(format);
        EXPECT_EQ(supported, format == 6 || (format >= 9 && format <= 15));
        if (!supported) continue;
        GR_Texture* t = Make(4, 4, uint32_t(format), nullptr, true);
        ASSERT_NE(t, nullptr);
        DrawInto(t);
        Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
        Graphics_SetTargetView(0.0f, 0.0f, 4.0f, 4.0f, 0.0f);
        auto* q = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleStrip, nullptr, sizeof(VertexPC), 4));
        ASSERT_NE(q, nullptr);
        const uint32_t halfWhite = 0x80FFFFFFu;
        q[0] = {0, 0, 0, halfWhite};
        q[1] = {4, 0, 0, halfWhite};
        q[2] = {0, 4, 0, halfWhite};
        q[3] = {4, 4, 0, halfWhite};
        uint8_t* pixel = GR_Texture_ReadPixelsEx(t, 2, 2, 1, 1);
        ASSERT_NE(pixel, nullptr);
        RValue value;
        RValue_InitUnset(&value);
        ASSERT_EQ(Pixel_ToValue(&value, pixel, format), 1);
        KV_FREE(pixel);
        const double red = RValue_GetKind(&value) == KIND_ARRAY ? Array_ElementPtr(value.arr, 0)->real
                                                                : double(uint32_t(value.real) & 0xFF) / 255.0;
        RValue_Release(&value);
        EXPECT_NEAR(red, 128.0 / 255.0, format == kGpuFormat_RGBA4 ? 1.0 / 15.0 : 1.0 / 255.0);
        GR_ResetRenderTargets();
    }
}

// ---- the recording device ----

class ReadbackRecordTest : public GfxRecordTest {
protected:
    void SetUp() override {
        GfxRecordTest::SetUp();
        savedLevel = g_Device.featureLevel;
    }
    void TearDown() override {
        g_Device.featureLevel = savedLevel;
        GfxRecordTest::TearDown();
    }
    GR_Texture* New(int32_t w, int32_t h, uint32_t format, bool target) {
        GR_Texture* t = NewTexture(w, h, format, nullptr, target);
        if (t) made.push_back(t);
        return t;
    }
    uint32_t savedLevel = 0;
};

// Depth written only from feature level 10_1 up, never into a multisampled
// texture or one of another format; read never from those two either.
TEST_F(ReadbackRecordTest, DepthCopiesAreRefusedWhereTheyCannotWork) {
    struct Case {
        const char* what;
        uint32_t level;
        int32_t samples;
        uint32_t format;
        bool writes, reads;
    } const cases[] = {
        {"11_0", 0xB000, 1, 8, true, true},           {"10_1", 0xA100, 1, 8, true, true},
        {"10_0", 0xA000, 1, 8, false, true},          {"9_3", 0x9300, 1, 8, false, true},
        {"multisampled", 0xB000, 4, 8, false, false}, {"colour", 0xB000, 1, 6, false, false},
    };
    const float values[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Texture* t = New(4, 2, c.format, true);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        t->sampleCount = c.samples;
        g_Device.featureLevel = c.level;
        Rec().ClearLog();
        EXPECT_EQ(GR_Texture_CopyFromBuffer(values, t), c.writes);
        EXPECT_EQ(Calls(kRecord_UploadTexture).size(), c.writes ? 1u : 0u);
        float* read = GR_Texture_CopyToBuffer(t);
        EXPECT_EQ(read != nullptr, c.reads);
        KV_FREE(read);
        t->sampleCount = 1;
    }
}

// The viewport flushes what is pending before it changes; the scissor cache
// answers the last rectangle given to the device, by the scissor setter or as
// the viewport's; a copy between textures leaves both as they were.
TEST_F(ReadbackRecordTest, ViewportAndScissorCaches) {
    ASSERT_NE(Graphics_AllocVerts(kPrim_TriangleList, nullptr, sizeof(VertexPC), 3), nullptr);
    Rec().ClearLog();
    Graphics_SetViewport(2, 3, 20, 10);
    const std::vector<RecordCall>& log = Rec().Log();
    size_t draw = log.size(), viewport = log.size();
    for (size_t i = log.size(); i-- > 0;) {
        if (log[i].op == kRecord_Draw) draw = i;
        if (log[i].op == kRecord_SetViewport) viewport = i;
    }
    ASSERT_LT(viewport, log.size());
    EXPECT_LT(draw, viewport);
    int32_t v[4], s[4];
    Graphics_GetViewport(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{2, 3, 20, 10}));
    GR_D3D_GetScissor(&s[0], &s[1], &s[2], &s[3]);
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{2, 3, 20, 10}));

    GR_D3D_SetScissor(4, 5, 6, 7);
    GR_D3D_GetScissor(&s[0], &s[1], &s[2], &s[3]);
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(std::vector<int32_t>(Rec().State().scissor, Rec().State().scissor + 4),
              (std::vector<int32_t>{4, 5, 6, 7}));

    GR_Texture* source = New(8, 8, kGpuFormat_RGBA8, false);
    GR_Texture* dest = New(16, 16, kGpuFormat_RGBA8, true);
    ASSERT_TRUE(GR_SetRenderTarget(0, dest, nullptr));
    Rec().ClearLog();
    GR_Texture_DrawFromTexture(dest, 0, 0, source, 0, 0, 8, 8);
    const std::vector<RecordCall> draws = Calls(kRecord_Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arg[1], 6);
    GR_D3D_GetScissor(&s[0], &s[1], &s[2], &s[3]);
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{2, 3, 20, 10}));
    EXPECT_EQ(std::vector<int32_t>(Rec().State().scissor, Rec().State().scissor + 4),
              (std::vector<int32_t>{2, 3, 20, 10}));
    EXPECT_EQ(std::vector<int32_t>(Rec().State().viewport, Rec().State().viewport + 4),
              (std::vector<int32_t>{2, 3, 20, 10}));
}

// ---- no device ----

// Before the device exists the answer is a fixed list, the 4-4-4-4 format left out.
TEST(SurfaceFormatTest, WithoutADeviceTheFixedListAnswers) {
    ASSERT_EQ(GR_D3D_Device, nullptr);
    for (int32_t format = -1; format <= 17; ++format) {
        const bool want = format == 6 || format == 9 || format == 10 || (format >= 12 && format <= 15);
        EXPECT_EQ(Graphics_IsSurfaceFormatSupported(format), want) << format;
    }
}

// One pixel of each surface format as a script value.
TEST(PixelToValueTest, EachFormatGivesItsValue) {
    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        int32_t answer;
        std::vector<double> want;  // one element: a number; four: an array
    };
    const float f32[4] = {0.25f, -2.0f, 1e6f, 0.0f};
    std::vector<uint8_t> rgba32(16), r32(4);
    std::memcpy(rgba32.data(), f32, 16);
    std::memcpy(r32.data(), f32, 4);
    const std::vector<Case> cases = {
        {6, {0x80, 0xFF, 0x00, 0xFF}, 1, {4278255488.0}},
        {9, {0x00, 0x3C}, 1, {1.0, 0, 0, 0}},
        {10, r32, 1, {0.25, 0, 0, 0}},
        // blue 1, green 10, red 8, alpha 15: each field f becomes 17 f
        {11, {0xA1, 0xF8}, 1, {double(136u | 170u << 8 | 17u << 16 | 255u << 24)}},
        {11, {0x00, 0x00}, 1, {0.0}},
        {12, {0xAB}, 1, {171.0}},
        {13, {0x34, 0x12}, 1, {4660.0}},
        {14, {0x00, 0x38, 0x00, 0xC0, 0x00, 0x7C, 0x00, 0x00}, 1, {0.5, -2.0, INFINITY, 0.0}},
        {15, rgba32, 1, {0.25, -2.0, 1e6, 0.0}},
        {8, {1, 2, 3, 4}, -1, {0.0}},
        {1, {1, 2, 3, 4}, -1, {0.0}},
        {99, {1, 2, 3, 4}, -1, {0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        RValue v;
        RValue_CreateRealArray(&v, 2, 7.0, 8.0);  // whatever the result held is let go
        EXPECT_EQ(Pixel_ToValue(&v, c.bytes.data(), c.format), c.answer);
        if (c.want.size() == 1) {
            ASSERT_EQ(RValue_GetKind(&v), KIND_REAL);
            EXPECT_EQ(v.real, c.want[0]);
        } else {
            ASSERT_EQ(RValue_GetKind(&v), KIND_ARRAY);
            ASSERT_EQ(RValue_ArrayLength(&v), 4);
            for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Array_ElementPtr(v.arr, i)->real, c.want[size_t(i)]) << i;
        }
        RValue_Release(&v);
    }
    RValue v;
    RValue_InitUnset(&v);
    EXPECT_EQ(Pixel_ToValue(&v, nullptr, 6), 0);
    EXPECT_EQ(RValue_GetKind(&v), KIND_REAL);
    EXPECT_EQ(v.real, 0.0);
}

// ---- the whole device on a window ----

class ReadPixelTest : public DeviceTest {};

// draw_getpixel's read: the screen texture even while a surface is the target,
// its colour word unsigned; outside the screen nothing is read.
TEST_F(ReadPixelTest, ReadsTheScreenTextureWhileASurfaceIsTheTarget) {
    Open(kGfxBackend_GL, 32, 24);
    ASSERT_TRUE(Start_Frame());
    Graphics_Clear(0xFF336699u, 1.0f, 0, 1);
    GR_Texture* surface = NewTexture(8, 8, kGpuFormat_RGBA8, nullptr, true);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, surface, nullptr));
    GR_D3D_SetViewport(0, 0, 8, 8);
    Graphics_Clear(0xFF00FF00u, 1.0f, 0, 1);

    RValue v;
    RValue_InitUnset(&v);
    EXPECT_TRUE(Graphics_ReadPixel(3, 3, &v));
    ASSERT_EQ(RValue_GetKind(&v), KIND_REAL);
    EXPECT_EQ(v.real, 4281558681.0);  // 0xFF336699
    EXPECT_FALSE(Graphics_ReadPixel(32, 0, &v));
    EXPECT_EQ(v.real, 0.0);
    EXPECT_FALSE(Graphics_ReadPixel(-1, 5, &v));

    GR_PopRenderTargets();
    GR_Texture_Free(surface);
    End_Frame(false);
}

}  // namespace
