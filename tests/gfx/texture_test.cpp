// Textures: creation, pixel stores and their copies, images, device objects
// made on first use, again after a device re-creation and for another mip
// chain, the stage binder, the render-target stack and what a free leaves
// behind on the recording device; formats, multisampled targets and the size
// refusal on llvmpipe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/device_fixture.h"
#include "gfx/gfx_fixture.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decode.h"

namespace {

using TextureTest = GfxRecordTest;

const std::vector<std::vector<uint8_t>>& Levels(const GR_Texture* t) {
    return static_cast<const RecordTexture*>(GR_Texture_ShaderObject(t))->levels;
}

// A "RAW " image: the header words, then `pixelBytes` bytes counting up.
std::vector<uint8_t> RawImage(uint32_t width, uint32_t height, uint32_t kind, size_t pixelBytes) {
    std::vector<uint8_t> image(16 + pixelBytes);
    const uint32_t header[4] = {0x20574152u, width, height, kind};  // "RAW "
    std::memcpy(image.data(), header, sizeof header);
    for (size_t i = 0; i < pixelBytes; ++i) image[16 + i] = uint8_t(i * 7 + 3);
    return image;
}

TEST_F(TextureTest, CreationFlagsDecideSizeStoreAndFlags) {
    const int32_t max = GR_MaxTextureSize();
    ASSERT_GT(max, 0);
    struct Case {
        int32_t w, h, mips;
        uint32_t create, format;
        int32_t expectW, expectH, expectMips;
        bool store;
        uint32_t flags;
    } const cases[] = {
        {4, 4, 3, 0, 6, 4, 4, 3, true, 0},
        {0, 4, 0, 0, 6, 0, 0, 0, false, 0},  // nothing to hold
        {4, -1, 0, kTextureCreate_RenderTarget, 6, 0, 0, 0, false, 0},
        {max + 1, 4, 0, 0, 6, max, 4, 0, true, 0},  // clamped, the store as asked
        {max + 1, 4, 2, kTextureCreate_RenderTarget, 6, max + 1, 4, 0, false, 0},
        {8, 8, 2, kTextureCreate_Depth, 8, 8, 8, 0, false, kTextureFlag_Depth},
        {8, 8, 0, kTextureCreate_Depth | kTextureCreate_RenderTarget, 6, 8, 8, 0, false, 0},
        {8, 8, 0, kTextureCreate_MarkMips | kTextureCreate_Kept, 12, 8, 8, 0, true,
         kTextureFlag_MipsMarked | kTextureFlag_Kept},
        {8, 8, 0, 0, 5, 8, 8, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " create " << c.create << " format " << c.format);
        GR_Texture* t = GR_Texture_Create(c.w, c.h, c.mips, c.create, c.format);
        made.push_back(t);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, c.expectW);
        EXPECT_EQ(t->height, c.expectH);
        EXPECT_EQ(t->mipCount, c.expectMips);
        EXPECT_EQ(t->format, c.format);
        EXPECT_EQ(t->pixelStore != nullptr, c.store);
        EXPECT_EQ(t->pixels, t->pixelStore);
        EXPECT_EQ(t->flags, c.flags);
        EXPECT_EQ(t->pageIndex, -1);
        EXPECT_EQ(t->sampleCount, 1);
    }
    // The device takes what it has a format and room for.
    struct Made {
        int32_t w, h;
        uint32_t format;
        bool made;
    } const devices[] = {{4, 4, 6, true},  {3, 5, 12, true},  {8, 8, 5, true},
                         {4, 4, 7, false}, {4, 4, 99, false}, {0, 4, 6, false}};
    for (const Made& m : devices) {
        SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << " format " << m.format);
        GR_Texture* t = Make(m.w, m.h, m.format);
        EXPECT_EQ(GR_Texture_EnsureDevice(t), m.made);
        EXPECT_EQ(t->device != nullptr, m.made);
    }
}

TEST_F(TextureTest, PixelStoresAreZeroFilledAndPixelDataIsCopied) {
    // Leave some garbage where the next block may come from.
    void* garbage = KV_ALLOC(64, false);
    std::memset(garbage, 0xAB, 64);
    KV_FREE(garbage);
    GR_Texture* empty = Make(4, 4);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(empty->pixels[i], 0) << i;

    uint32_t source[4] = {1, 2, 3, 4};
    GR_TextureInfo info;
    GR_Texture* t = GR_Texture_CreateFromPixelData(source, sizeof source, 2, 2, &info, 6, 0);
    made.push_back(t);
    source[0] = 99;
    uint32_t kept[4];
    std::memcpy(kept, t->pixels, sizeof kept);
    EXPECT_EQ(kept[0], 1u);
    EXPECT_EQ(kept[3], 4u);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.requestedFormat, 6u);
    EXPECT_EQ(info.reserved, -1);
    EXPECT_EQ(info.format, 6u);
}

// A 10 x 10 image in a 16 x 16 texture: the image, one more column and row
// repeating its last ones, the corner, and nothing else.
TEST_F(TextureTest, CopySurfaceRepeatsTheLastColumnAndRowOnce) {
    std::vector<uint32_t> image(100);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) image[y * 10 + x] = 0xFF000000u | (y + 1) << 8 | (x + 1);
    GR_Texture* t = Make(16, 16);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    Rec().ClearLog();
    ASSERT_TRUE(Graphics_CopySurface(t, 10, 10, image.data(), 400, 6));
    const auto* texels = reinterpret_cast<const uint32_t*>(t->pixels);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t expect = 0;
            if (x <= 10 && y <= 10) expect = image[(y < 10 ? y : 9) * 10 + (x < 10 ? x : 9)];
            ASSERT_EQ(texels[y * 16 + x], expect) << x << "," << y;
        }
    // A texture with device objects gets the whole store.
    const std::vector<RecordCall> uploads = Calls(kRecord_UploadTexture);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arg[3], 16);
    EXPECT_EQ(uploads[0].arg[4], 16);
    EXPECT_EQ(std::memcmp(Levels(t)[0].data(), t->pixels, 16 * 16 * 4), 0);

    struct Refusal {
        uint32_t length, format;
        const char* line;
    } const refusals[] = {
        {400, 12, "Graphics::CopySurface - source buffer does not match format of destination texture\n"},
        {399, 6, "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n"},
    };
    const std::vector<uint8_t> before(t->pixels, t->pixels + 16 * 16 * 4);
    const std::vector<uint32_t> other(100, 0x12345678u);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.line);
        ConsoleCapture capture;
        EXPECT_FALSE(Graphics_CopySurface(t, 10, 10, other.data(), r.length, r.format));
        EXPECT_TRUE(capture.contains(r.line));
        EXPECT_EQ(std::memcmp(before.data(), t->pixels, before.size()), 0);
    }
    // Nothing to copy is no failure; a texture without a store takes nothing.
    EXPECT_TRUE(Graphics_CopySurface(t, 0, 10, nullptr, 0, 12));
    EXPECT_FALSE(Graphics_CopySurface(Make(4, 4, 6, true), 2, 2, other.data(), 400, 6));
}

TEST_F(TextureTest, MipChainsFollowTheMipMode) {
    struct Case {
        int32_t w, h, mipCount;
        uint32_t create, format;
        int32_t mode, levels;
    } const cases[] = {
        {300, 1, 0, 0, 6, 1, 9},
        {300, 1, 0, 0, 6, 0, 1},
        {300, 1, 0, 0, 6, 2, 1},
        {300, 1, 0, kTextureCreate_MarkMips, 6, 2, 9},
        {300, 1, 2, 0, 6, 1, 3},
        {8, 8, 0, 0, 12, 1, 1},  // only RGBA8 has a chain
        {8, 8, 0, kTextureCreate_RenderTarget, 6, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode << " format " << c.format);
        GR_Texture* t = GR_Texture_Create(c.w, c.h, c.mipCount, c.create, c.format);
        made.push_back(t);
        ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, c.mode));
        EXPECT_EQ(t->device->desc.mipLevels, c.levels);
        EXPECT_EQ((t->flags & kTextureFlag_HasMips) != 0, c.levels > 1);
        if (c.levels == 9) {
            const std::vector<std::vector<uint8_t>>& levels = Levels(t);
            EXPECT_EQ(levels.back().size(), 4u);  // 1 x 1
        }
    }

    GR_Texture* t = Make(300, 1);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, 1));
    GpuTexture* chained = t->device->texture;
    // -1 and the same mode keep the chain; mode 0 makes it again with one level.
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, -1));
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, 1));
    EXPECT_EQ(t->device->texture, chained);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, 0));
    EXPECT_EQ(t->device->desc.mipLevels, 1);
    EXPECT_FALSE(t->flags & kTextureFlag_HasMips);
    // After a device re-creation -1 keeps what the texture has.
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, 1));
    GR_BumpDeviceGeneration();
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, -1));
    EXPECT_EQ(t->device->desc.mipLevels, 9);

    // A 1 x 1 texture's chain is complete with one level: made once in mode 1.
    GR_Texture* dot = Make(1, 1);
    Rec().ClearLog();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GR_Texture_EnsureDevice(dot, true, 1));
    EXPECT_EQ(Calls(kRecord_CreateTexture).size(), 1u);
}

// A stage binds with the mip mode last applied to it.
TEST_F(TextureTest, StagesBindWithTheirAppliedMipMode) {
    GR_Texture* t = Make(8, 8);
    g_RenderStateManager.SetSamplerState(1, 9, 1);
    Graphics_SetTexture(1, t);  // not applied yet: the default mode (marked textures only)
    EXPECT_EQ(t->device->desc.mipLevels, 1);
    g_RenderStateManager.Flush();
    Graphics_SetTexture(2, t);
    EXPECT_EQ(t->device->desc.mipLevels, 1);  // stage 2 is still in the default mode
    g_RenderStateManager.SetSamplerState(2, 9, 1);
    g_RenderStateManager.Flush();
    Graphics_SetTexture(2, nullptr);
    Graphics_SetTexture(2, t);
    EXPECT_EQ(t->device->desc.mipLevels, 4);
    EXPECT_EQ(Rec().State().textures[2], t->device->texture);
}

// The chain is made on the CPU: truncated averages of 2 x 2 blocks, and of
// pairs once a side is 1.
TEST_F(TextureTest, GeneratedLevelsAverageWithTruncation) {
    const uint8_t red[8] = {1, 2, 10, 20, 2, 2, 30, 41};  // 4 x 2
    uint8_t pixels[32];
    for (int i = 0; i < 8; ++i) {
        pixels[i * 4 + 0] = red[i];
        pixels[i * 4 + 1] = 255;
        pixels[i * 4 + 2] = uint8_t(i);
        pixels[i * 4 + 3] = 3;
    }
    GR_Texture* t = Make(4, 2, 6, false, pixels);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t, true, 1));
    const std::vector<std::vector<uint8_t>>& levels = Levels(t);
    ASSERT_EQ(levels.size(), 3u);
    const std::vector<uint8_t> level1 = {1, 255, (0 + 1 + 4 + 5) >> 2, 3, 25, 255, (2 + 3 + 6 + 7) >> 2, 3};
    const std::vector<uint8_t> level2 = {13, 255, (2 + 4) >> 1, 3};
    EXPECT_EQ(levels[1], level1);
    EXPECT_EQ(levels[2], level2);
}

TEST_F(TextureTest, UpdateRectUploadsTheClampedRectangle) {
    GR_Texture* t = Make(4, 4);
    EXPECT_TRUE(GR_Texture_UpdateRect(t, 0, 0, 4, 4));  // no device objects: nothing to do
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    reinterpret_cast<uint32_t*>(t->pixels)[5] = 0xCAFEF00Du;  // texel (1, 1)
    struct Case {
        int32_t x, y, w, h;
        bool uploads;
        int32_t ux, uy, uw, uh;
    } const cases[] = {
        {-1, -1, 3, 3, true, 0, 0, 2, 2},
        {3, 3, 5, 5, true, 3, 3, 1, 1},
        {4, 0, 1, 1, false, 0, 0, 0, 0},
        {1, 1, 0, 2, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Rec().ClearLog();
        EXPECT_TRUE(GR_Texture_UpdateRect(t, c.x, c.y, c.w, c.h));
        const std::vector<RecordCall> uploads = Calls(kRecord_UploadTexture);
        ASSERT_EQ(uploads.size(), c.uploads ? 1u : 0u);
        if (!c.uploads) continue;
        EXPECT_EQ(uploads[0].arg[1], c.ux);
        EXPECT_EQ(uploads[0].arg[2], c.uy);
        EXPECT_EQ(uploads[0].arg[3], c.uw);
        EXPECT_EQ(uploads[0].arg[4], c.uh);
    }
    uint32_t texel;
    std::memcpy(&texel, Levels(t)[0].data() + 5 * 4, 4);
    EXPECT_EQ(texel, 0xCAFEF00Du);
    EXPECT_FALSE(GR_Texture_UpdateRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(GR_Texture_UpdateRect(Make(4, 4, 6, true), 0, 0, 1, 1));
}

TEST_F(TextureTest, ImagesAreToldByTheirFirstWord) {
    // "RAW " of kind 1 is RGBA4, any other kind RGBA8; the pixels reach the device as they are.
    struct Raw {
        uint32_t kind, format;
        int32_t bits;
        size_t bytes;
    } const raws[] = {{1, 11, 16, 3 * 2 * 2}, {0, 6, 32, 3 * 2 * 4}, {7, 6, 32, 3 * 2 * 4}};
    for (const Raw& r : raws) {
        SCOPED_TRACE(r.kind);
        const std::vector<uint8_t> image = RawImage(3, 2, r.kind, r.bytes);
        GR_TextureInfo info;
        GR_Texture* t = GR_Texture_CreateFromImage(image.data(), uint32_t(image.size()), &info, true, true);
        ASSERT_NE(t, nullptr);
        made.push_back(t);
        EXPECT_EQ(t->format, r.format);
        EXPECT_EQ(info.format, r.format);
        EXPECT_EQ(info.bitsPerPixel, r.bits);
        EXPECT_EQ(info.width, 3);
        EXPECT_EQ(t->height, 2);
        EXPECT_EQ(t->pixelStore, nullptr);
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        EXPECT_EQ(Levels(t)[0], std::vector<uint8_t>(image.begin() + 16, image.end()));
    }

    // Known kinds whose header is refused: 1 x 1, format 6, logged; unscaled
    // unless scaling is allowed. Unknown kinds and short images: no texture.
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<uint8_t> shortRaw = RawImage(4, 4, 0, 10);  // fewer pixels than it says
    struct Kind {
        const uint8_t* image;
        uint32_t length;
        bool scalable, made, logged;
    } const kinds[] = {
        {png, 8, false, true, true},
        {jpeg, 4, true, true, true},
        {shortRaw.data(), uint32_t(shortRaw.size()), false, true, true},
        {png + 1, 7, false, false, false},
        {jpeg, 3, false, false, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(testing::Message() << int(k.image[0]) << " length " << k.length);
        ConsoleCapture capture;
        GR_Texture* t = GR_Texture_CreateFromImage(k.image, k.length, nullptr, k.scalable, true);
        EXPECT_EQ(t != nullptr, k.made);
        EXPECT_EQ(capture.contains("an error occured"), k.logged);
        if (!t) continue;
        made.push_back(t);
        EXPECT_EQ(t->width, 1);
        EXPECT_EQ(t->height, 1);
        EXPECT_EQ(t->format, 6u);
        EXPECT_EQ((t->flags & kTextureFlag_Unscaled) != 0, !k.scalable && k.image[0] != 'R');
    }

    // An image the texture owns goes with it.
    const std::vector<uint8_t> image = RawImage(2, 2, 0, 16);
    auto* owned = static_cast<uint8_t*>(KV_ALLOC(image.size(), false));
    std::memcpy(owned, image.data(), image.size());
    GR_Texture* t = GR_Texture_CreateFromImage(owned, uint32_t(image.size()), nullptr, true, false);
    ASSERT_NE(t, nullptr);
    GR_Texture_Free(t);  // the leak checker sees the image freed
}

TEST_F(TextureTest, DepthTexturesHaveNoStore) {
    GR_Texture* d = Make(8, 8, 8, true);
    EXPECT_TRUE(d->flags & kTextureFlag_Depth);
    EXPECT_EQ(d->pixels, nullptr);
    ASSERT_TRUE(GR_Texture_EnsureDevice(d));
    EXPECT_TRUE(d->device->desc.use & kGpuTex_DepthStencil);
    EXPECT_EQ(GR_Texture_DepthObject(d), d->device->texture);
    EXPECT_EQ(GR_Texture_RenderTargetObject(d), nullptr);
}

TEST_F(TextureTest, DeviceObjectsAreMadeOnceAndAgainAfterADeviceRecreation) {
    GR_Texture* t = Make(4, 4);
    EXPECT_EQ(t->device, nullptr);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    GpuTexture* first = t->device->texture;
    EXPECT_EQ(first->desc.width, 4);
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    EXPECT_EQ(t->device->texture, first);

    GR_BumpDeviceGeneration();
    EXPECT_NE(t->device->generation, GR_DeviceGeneration());
    Rec().ClearLog();
    ASSERT_TRUE(GR_Texture_EnsureDevice(t));
    EXPECT_EQ(t->device->generation, GR_DeviceGeneration());
    EXPECT_EQ(Calls(kRecord_DestroyTexture).size(), 1u);
    ASSERT_EQ(Calls(kRecord_CreateTexture).size(), 1u);
    EXPECT_EQ(Rec().State().textures[2], nullptr);

    // Binding a stale texture makes it again, too.
    GR_BumpDeviceGeneration();
    Rec().ClearLog();
    Graphics_SetTexture(2, t);
    EXPECT_EQ(t->device->generation, GR_DeviceGeneration());
    EXPECT_EQ(Calls(kRecord_CreateTexture).size(), 1u);
    EXPECT_EQ(Rec().State().textures[2], t->device->texture);

    GR_Texture_ReleaseAllDevice();
    EXPECT_EQ(t->device, nullptr);
    GpuDevice* device = GR_D3D_Device;
    GR_D3D_Device = nullptr;
    EXPECT_FALSE(GR_Texture_EnsureDevice(t));
    GR_D3D_Device = device;
}

// Device objects coming and going are announced at texture-debug level 2.
TEST_F(TextureTest, TextureDebugLevelLogsUnpackAndFlush) {
    GR_Texture* t = Make(4, 2);
    for (int32_t level : {0, 2}) {
        SCOPED_TRACE(level);
        GR_SetTextureDebugLevel(level);
        ConsoleCapture capture;
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        EXPECT_TRUE(t->flags & kTextureFlag_Resident);
        GR_Texture_ReleaseDevice(t);
        EXPECT_FALSE(t->flags & kTextureFlag_Resident);
        EXPECT_EQ(capture.contains("Texture unpacked - Group: None, Texture ID: -1, Width: 4, Height 2\n"), level > 1);
        EXPECT_EQ(capture.contains("Texture flushed - Group: None, Texture ID: -1, Width: 4, Height 2\n"), level > 1);
    }
    GR_SetTextureDebugLevel(0);
}

TEST_F(TextureTest, RenderTargetStackHoldsNineEntries) {
    GR_Texture* a = Make(8, 8, 6, true);
    GR_Texture* b = Make(8, 8, 6, true);
    ASSERT_TRUE(GR_SetRenderTarget(0, a, nullptr));
    EXPECT_EQ(GR_CurrentDepthTarget(), a);  // a colour texture as depth: no depth buffer
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(GR_PushRenderTargets()) << i;
        EXPECT_EQ(GR_CurrentRenderTarget(0), a);  // a push copies the top entry
    }
    EXPECT_FALSE(GR_PushRenderTargets());
    EXPECT_EQ(GR_RenderTargetDepth(), 8);

    EXPECT_TRUE(GR_SetRenderTarget(1, b, nullptr));
    EXPECT_EQ(GR_CurrentDepthTarget(), a);  // slots 1-3 leave the depth alone
    EXPECT_FALSE(GR_SetRenderTarget(4, b, nullptr));
    EXPECT_FALSE(GR_SetRenderTarget(-1, b, nullptr));

    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(GR_PopRenderTargets());
        EXPECT_EQ(GR_RenderTargetDepth(), i);
    }
    EXPECT_EQ(GR_CurrentRenderTarget(1), nullptr);
    EXPECT_TRUE(GR_PopRenderTargets());
    EXPECT_EQ(GR_RenderTargetDepth(), 0);
    EXPECT_EQ(GR_CurrentRenderTarget(0), a);
}

TEST_F(TextureTest, ATextureBecomingATargetLeavesEveryStage) {
    GR_Texture* rt = Make(8, 8, 6, true);
    GR_Texture* other = Make(2, 2);
    Graphics_SetTexture(0, rt);
    Graphics_SetTexture(3, rt);
    Graphics_SetTexture(5, other);
    ASSERT_EQ(GR_Texture_StageTexture(3), rt);
    GR_Texture_RecreateBuiltins();
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, nullptr));
    EXPECT_EQ(GR_Texture_StageTexture(0), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(3), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(5), other);
    // The device samples the white texture there and draws into the target, no depth.
    const RecordState& s = Rec().State();
    EXPECT_EQ(s.textures[3], GR_Texture_ShaderObject(GR_WhiteTexture()));
    EXPECT_EQ(s.textures[5], GR_Texture_ShaderObject(other));
    EXPECT_EQ(s.colour[0], GR_Texture_RenderTargetObject(rt));
    EXPECT_EQ(s.depth, nullptr);
    // An empty top entry is the back buffer.
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, nullptr));
    EXPECT_EQ(s.colour[0], nullptr);
    EXPECT_EQ(s.colourCount, 0);
}

// While a pushed entry draws into a texture, binding it (unforced) is refused
// with a log line and the stage keeps what it had.
TEST_F(TextureTest, BindingACurrentTargetIsRefused) {
    GR_Texture* rt = Make(8, 8, 6, true);
    GR_Texture* depth = Make(8, 8, 8, true);
    GR_Texture* before = Make(2, 2);
    Graphics_SetTexture(1, before);
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, depth));
    struct Case {
        GR_Texture* texture;
        const char* line;
    } const cases[] = {
        {depth, "Trying to set texture that is also bound as depth buffer - bailing...\n"},
        {rt, "Trying to set texture that is also bound as surface - bailing...\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        Graphics_SetTexture(1, c.texture);
        EXPECT_TRUE(capture.contains(c.line));
        EXPECT_EQ(GR_Texture_StageTexture(1), before);
    }
    // Forced binds are not checked.
    GR_Texture_BindStage(1, depth, true);
    EXPECT_EQ(GR_Texture_StageTexture(1), depth);
    GR_PopRenderTargets();
}

TEST_F(TextureTest, FreeForgetsTheTextureInStagesAndStackEntries) {
    GR_Texture* t = Make(4, 4);
    GR_Texture* depth = Make(8, 8, 8, true);
    GR_Texture* rt = Make(8, 8, 6, true);
    const int32_t count = GR_Texture_Count();
    Graphics_SetTexture(2, t);
    Graphics_SetTexture(6, t);
    ASSERT_TRUE(GR_SetRenderTarget(0, rt, depth));
    ASSERT_TRUE(GR_PushRenderTargets());
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, nullptr));

    Forget(t);
    GR_Texture_Free(t);
    Forget(depth);
    GR_Texture_Free(depth);
    EXPECT_EQ(GR_Texture_Count(), count - 2);
    EXPECT_EQ(GR_Texture_StageTexture(2), nullptr);
    EXPECT_EQ(GR_Texture_StageTexture(6), nullptr);
    EXPECT_EQ(g_RenderStateManager.applied.textures[2], nullptr);
    // A target of an entry below the top is still in use.
    {
        RaisedErrors errors;
        GR_Texture_Free(rt);
        EXPECT_EQ(RaisedErrors::texts().size(), 1u);
    }
    GR_PopRenderTargets();
    EXPECT_EQ(GR_CurrentRenderTarget(0), rt);
    EXPECT_EQ(GR_CurrentDepthTarget(), nullptr);

    // A colour target in use cannot be freed.
    {
        RaisedErrors errors;
        GR_Texture_Free(rt);
        ASSERT_EQ(RaisedErrors::texts().size(), 1u);
        EXPECT_EQ(RaisedErrors::texts()[0],
                  "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    }
    EXPECT_EQ(GR_CurrentRenderTarget(0), rt);
    EXPECT_EQ(GR_Texture_Count(), count - 2);
}

TEST_F(TextureTest, BuiltinsStandInAndTheScreenMayBeFreedWhileATarget) {
    GR_Texture_RecreateBuiltins();
    GR_Texture* white = GR_WhiteTexture();
    GR_Texture* screen = GR_ScreenTexture();
    ASSERT_TRUE(white && screen);
    EXPECT_EQ(white->width, 16);
    EXPECT_EQ(white->height, 16);
    for (int i = 0; i < 16 * 16 * 4; ++i) ASSERT_EQ(white->pixels[i], 0xFF) << i;
    EXPECT_TRUE(screen->flags & kTextureFlag_Kept);
    EXPECT_EQ(screen->pixels, nullptr);
    EXPECT_NE(GR_Texture_RenderTargetObject(screen), nullptr);  // made at once

    ASSERT_TRUE(GR_SetRenderTarget(0, screen, screen));
    GR_RecreateScreenTexture();
    EXPECT_NE(GR_ScreenTexture(), nullptr);
    EXPECT_EQ(GR_CurrentRenderTarget(0), nullptr);
    GR_Texture_FreeBuiltins();
    EXPECT_EQ(GR_WhiteTexture(), nullptr);
    EXPECT_EQ(GR_ScreenTexture(), nullptr);
}

// The rasterizer keeps the scissor test on, so the scissor must follow.
TEST_F(TextureTest, ViewportCarriesTheScissor) {
    GR_D3D_SetViewport(3, 4, 20, 10);
    const RecordState& s = Rec().State();
    EXPECT_EQ(s.viewport[0], 3);
    EXPECT_EQ(s.viewport[3], 10);
    EXPECT_EQ(s.minDepth, 0.0f);
    EXPECT_EQ(s.maxDepth, 1.0f);
    EXPECT_EQ(s.scissor[0], 3);
    EXPECT_EQ(s.scissor[1], 4);
    EXPECT_EQ(s.scissor[2], 20);
    EXPECT_EQ(s.scissor[3], 10);
}

// ---- on llvmpipe ---------------------------------------------------------------------

class TextureGLTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open(kGfxBackend_GL, 32, 32));
    }
    void TearDown() override {
        GR_ResetRenderTargets();
        for (GR_Texture* t : made) GR_Texture_Free(t);
        Display_SetMultisample(0);
        DeviceTest::TearDown();
    }
    GR_Texture* Keep(GR_Texture* t) {
        if (t) made.push_back(t);
        return t;
    }
    static std::vector<uint8_t> Read(GpuTexture* texture, uint32_t format, int32_t w, int32_t h) {
        std::vector<uint8_t> out(size_t(GpuFormat_LevelBytes(int32_t(format), w, h)), 0xEE);
        EXPECT_EQ(GR_D3D_Device->ReadTexture(texture, 0, 0, w, h, out.data(), 0), kGpu_Ok);
        return out;
    }
    std::vector<GR_Texture*> made;
};

// Every format goes up from pixel data and comes back unchanged; odd widths
// catch row alignment. Float formats hold values they store exactly.
TEST_F(TextureGLTest, EveryFormatRoundTrips) {
    constexpr int32_t kW = 3, kH = 2;
    const float values[] = {0.0f, 0.5f, -2.0f, 1.25f, 100.0f, 0.125f, -0.75f, 3.0f};
    struct Case {
        uint32_t format;
        const char* name;
    } const cases[] = {{6, "RGBA8"}, {9, "R16F"}, {10, "R32F"},    {11, "RGBA4"},
                       {12, "R8"},   {13, "RG8"}, {14, "RGBA16F"}, {15, "RGBA32F"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t bytes = size_t(GR_FormatPixelBytes(c.format)) * kW * kH;
        std::vector<uint8_t> pixels(bytes);
        for (size_t i = 0; i < bytes; ++i) pixels[i] = uint8_t(i * 37 + 11);
        if (c.format == 9 || c.format == 14)
            for (size_t i = 0; i < bytes / 2; ++i) {
                const uint16_t h = GpuHalf_FromFloat(values[i % 8]);
                std::memcpy(&pixels[i * 2], &h, 2);
            }
        if (c.format == 10 || c.format == 15)
            for (size_t i = 0; i < bytes / 4; ++i) std::memcpy(&pixels[i * 4], &values[i % 8], 4);
        GR_Texture* t =
            Keep(GR_Texture_CreateFromPixelData(pixels.data(), uint32_t(bytes), kW, kH, nullptr, c.format, 0));
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        EXPECT_EQ(Read(GR_Texture_ShaderObject(t), c.format, kW, kH), pixels);
    }

    // Depth textures keep the engine's words: depth in bits 0-23, stencil in 24-31.
    GR_Texture* depth = Keep(GR_Texture_Create(kW, kH, 0, kTextureCreate_Depth, 8));
    ASSERT_TRUE(GR_Texture_EnsureDevice(depth));
    const uint32_t words[kW * kH] = {0x00000000u, 0xFFFFFFFFu, 0x12ABCDEFu, 0x80800000u, 0x01000001u, 0x7F7FFFFFu};
    ASSERT_EQ(GR_D3D_Device->UploadTexture(GR_Texture_DepthObject(depth), 0, 0, 0, kW, kH, words, 0), kGpu_Ok);
    std::vector<uint8_t> expect(sizeof words);
    std::memcpy(expect.data(), words, sizeof words);
    EXPECT_EQ(Read(GR_Texture_DepthObject(depth), 8, kW, kH), expect);
}

// The 4-4-4-4 format keeps blue in bits 0-3, green 4-7, red 8-11 and alpha
// 12-15: each channel alone, drawn onto an RGBA8 target, lands where it belongs.
TEST_F(TextureGLTest, RGBA4ChannelsSampleInTheirPlaces) {
    const uint16_t texels[4] = {0xF00Fu, 0xF0F0u, 0xFF00u, 0x0000u};  // blue, green, red, clear
    GR_Texture* tex = Keep(GR_Texture_CreateFromPixelData(texels, sizeof texels, 2, 2, nullptr, 11, 0));
    GR_Texture* target = Keep(GR_Texture_Create(32, 32, 0, kTextureCreate_RenderTarget, 6));
    ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
    GR_D3D_SetViewport(0, 0, 32, 32);
    GfxTest_PlainDrawing();
    auto* q = static_cast<VertexPCT*>(Graphics_AllocVerts(kPrim_TriangleStrip, tex, 24, 4));
    ASSERT_NE(q, nullptr);
    q[0] = {0, 1, 0xFFFFFFFFu, -1, -1, 0};
    q[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
    q[2] = {1, 1, 0xFFFFFFFFu, 1, -1, 0};
    q[3] = {1, 0, 0xFFFFFFFFu, 1, 1, 0};
    Graphics_Flush();
    std::vector<uint32_t> pixels(32 * 32);
    ASSERT_EQ(GR_D3D_Device->ReadTexture(GR_Texture_ShaderObject(target), 0, 0, 32, 32, pixels.data(), 0), kGpu_Ok);
    EXPECT_EQ(pixels[4 * 32 + 4], 0xFFFF0000u);    // blue
    EXPECT_EQ(pixels[4 * 32 + 27], 0xFF00FF00u);   // green
    EXPECT_EQ(pixels[27 * 32 + 4], 0xFF0000FFu);   // red
    EXPECT_EQ(pixels[27 * 32 + 27], 0x00000000u);  // nothing
}

// Block-compressed pixels go up as they are where the device has the format;
// elsewhere the device refuses them and the texture stays without device objects.
TEST_F(TextureGLTest, CompressedFormatsWhereTheDeviceHasThem) {
    const GpuDeviceInfo& info = GR_D3D_Device->Info();
    std::cout << "[ note ] BC1-3 " << (info.compressedBC ? "yes" : "no") << ", BC7 "
              << (info.compressedBC7 ? "yes" : "no") << "\n";
    struct Case {
        uint32_t format;
        bool has;
    } const cases[] = {
        {1, info.compressedBC}, {3, info.compressedBC}, {5, info.compressedBC}, {16, info.compressedBC7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const size_t bytes = size_t(GpuFormat_LevelBytes(int32_t(c.format), 8, 4));
        std::vector<uint8_t> blocks(bytes);
        // Opaque BC1 blocks (colour 0 above colour 1), any bits elsewhere.
        for (size_t i = 0; i < bytes; ++i) blocks[i] = uint8_t(0xF0 - i * 3);
        GR_Texture* t = Keep(GR_Texture_CreateFromPixelData(blocks.data(), uint32_t(bytes), 8, 4, nullptr, c.format,
                                                            kTextureCreate_CopyAsIs));
        ConsoleCapture capture;
        EXPECT_EQ(GR_Texture_EnsureDevice(t), c.has);
        if (c.has) EXPECT_EQ(Read(GR_Texture_ShaderObject(t), c.format, 8, 4), blocks);
        else EXPECT_TRUE(capture.contains("GR_D3D_Device->CreateTexture2D"));
    }
}

// A multisampled target is drawn into; sampling it resolves it first.
TEST_F(TextureGLTest, MultisampledTargetsResolveWhenSampled) {
    int32_t count = 0;
    for (int32_t c = 8; c > 1 && !count; c /= 2)
        if (Display_SetMultisample(c) == c) count = c;
    ASSERT_GT(count, 1) << "llvmpipe offers no multisampling";
    GR_Texture* t = Keep(GR_Texture_Create(8, 8, 0, kTextureCreate_RenderTarget, 6));
    GR_Texture* depth = Keep(GR_Texture_Create(8, 8, 0, kTextureCreate_Depth, 8));
    ASSERT_TRUE(GR_SetRenderTarget(0, t, depth));
    ASSERT_NE(t->device, nullptr);
    EXPECT_EQ(t->sampleCount, count);
    EXPECT_EQ(depth->sampleCount, count);
    EXPECT_EQ(t->device->flags, kTextureDevice_Multisampled | kTextureDevice_Drawn);
    EXPECT_EQ(t->device->multisampled->desc.samples, count);
    EXPECT_EQ(t->device->texture->desc.samples, 1);

    GR_D3D_SetViewport(0, 0, 8, 8);
    Graphics_Clear(0xFF00FF00u, 1.0f, 0, 1);
    ASSERT_TRUE(GR_SetRenderTarget(0, nullptr, nullptr));
    EXPECT_TRUE(t->device->flags & kTextureDevice_Drawn);  // not sampled yet
    Graphics_SetTexture(0, t);
    EXPECT_FALSE(t->device->flags & kTextureDevice_Drawn);
    const std::vector<uint8_t> pixels = Read(GR_Texture_ShaderObject(t), 6, 8, 8);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, &pixels[i], 4);
        ASSERT_EQ(word, 0xFF00FF00u) << i / 4;
    }
}

// Nothing above 16384 is made, whatever the device could take; the message
// names the texture's size and never waits for an answer.
TEST_F(TextureGLTest, TexturesAbove16384AreRefused) {
    GR_Texture* target = Keep(GR_Texture_Create(20000, 10, 0, kTextureCreate_RenderTarget, 6));
    const std::vector<uint8_t> image = RawImage(20000, 10, 0, size_t(20000) * 10 * 4);
    GR_Texture* fromImage = Keep(GR_Texture_CreateFromImage(image.data(), uint32_t(image.size()), nullptr, true, true));
    for (GR_Texture* t : {target, fromImage}) {
        ConsoleCapture capture;
        EXPECT_FALSE(GR_Texture_EnsureDevice(t));
        EXPECT_EQ(t->device, nullptr);
        EXPECT_TRUE(
            capture.contains("Attempting to create a texture of size 20000 x 10 in SetupD3DTexture, this is "
                             "bigger than the maximum allowable dimension (16384)\n"));
    }
}

}  // namespace
