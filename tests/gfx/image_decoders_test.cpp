// The image decoders on images made here by the libraries themselves: what
// each kind decodes to, the compact encoding's opcodes, the global texture
// scale, and truncated or garbage input of every kind refused with a message
// and no crash.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/image_fixtures.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/image_decoders.h"
#include "support/capture.h"

namespace {

using Pixel = std::vector<uint8_t>;  // r, g, b, a

class ImageDecoders : public ::testing::Test {
protected:
    void SetUp() override { Image_SetGlobalTextureScale(1); }
    void TearDown() override { Image_SetGlobalTextureScale(1); }
    StartupConsoleLive live;
};

Pixel At(const uint8_t* pixels, int32_t w, int32_t x, int32_t y) {
    const uint8_t* p = pixels + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Decodes through the seam, the way textures do; empty when refused.
struct Decoded {
    bool ok = false;
    int32_t w = 0, h = 0;
    uint32_t format = 0;
    int32_t mips = 0;
    Bytes pixels;
};
Decoded Decode(const Bytes& image, bool scaled = false) {
    DecodedImage d;
    Decoded out;
    out.ok = Image_Decode(Image_Kind(image.data(), uint32_t(image.size())), image.data(), uint32_t(image.size()),
                          scaled, &d);
    if (!out.ok) return out;
    out.w = d.width, out.h = d.height, out.format = d.format, out.mips = d.mipCount;
    out.pixels.assign(d.pixels, d.pixels + d.bytes);
    Image_FreeDecoded(&d);
    return out;
}

// ---- compact encoding -----------------------------------------------------------------------

TEST_F(ImageDecoders, CompactOpcodesDecodeToTheirPixels) {
    // Each stream from the starting state; `expect` lists the pixels in order.
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Pixel> expect;
    } const cases[] = {
        {"small difference, every field -2, wrapping", {0xAA}, {{254, 254, 254, 255}}},
        {"small difference -1", {0xBF}, {{255, 255, 255, 255}}},
        {"small difference +1", {0x95}, {{1, 1, 1, 255}}},
        {"small difference 0", {0x80}, {{0, 0, 0, 255}}},
        {"set red and alpha", {0xF9, 0x10, 0x20}, {{0x10, 0, 0, 0x20}}},
        {"set all four", {0xFF, 1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {"index at the start: the empty table", {0x00}, {{0, 0, 0, 0}}},
        {"large difference", {0xEF, 0xFF, 0xFF}, {{255, 255, 255, 254}}},
        {"large difference, each field its own", {0xE8, 0x42, 0x1F}, {{240, 240, 240, 254}}},
        {"medium difference", {0xDF, 0x7F}, {{255, 7, 255, 255}}},
        {"medium difference, most negative", {0xD0, 0x88}, {{240, 248, 248, 255}}},
        {"short run", {0xF8, 9, 0x42}, {{9, 0, 0, 255}, {9, 0, 0, 255}, {9, 0, 0, 255}, {9, 0, 0, 255}}},
        // (16 ^ 0 ^ 0 ^ 255) & 63 = 47: the stored pixel comes back by its hash,
        // alpha included; a run stores nothing, an index neither.
        {"store then index",
         {0xF8, 16, 0x40, 0xF8, 0x20, 0x2F},
         {{16, 0, 0, 255}, {16, 0, 0, 255}, {32, 0, 0, 255}, {16, 0, 0, 255}}},
        {"additions wrap within a component", {0xF8, 0xFF, 0x95}, {{255, 0, 0, 255}, {0, 1, 1, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = Fixture_Compact(uint16_t(c.expect.size()), 1, c.stream);
        int32_t w = 0, h = 0;
        uint8_t* pixels = CompactImage_Decode(image.data(), uint32_t(image.size()), &w, &h);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, int32_t(c.expect.size()));
        EXPECT_EQ(h, 1);
        for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(At(pixels, w, int32_t(i), 0), c.expect[i]) << i;
        Image_FreePixels(pixels);
    }
}

TEST_F(ImageDecoders, CompactLongRunFillsTheLargestCount) {
    const Bytes image = Fixture_Compact(8224, 1, {0x7F, 0xFF});
    const Decoded d = Decode(image);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pixels.size(), 8224u * 4);
    for (size_t i = 0; i < 8224; ++i) ASSERT_EQ(At(d.pixels.data(), d.w, int32_t(i), 0), (Pixel{0, 0, 0, 255})) << i;
}

TEST_F(ImageDecoders, PackedCompactImagesUnpackToThePlainOnesPixels) {
    // Two rows of a gradient: difference, set and run opcodes together.
    const Bytes plain = Fixture_Compact(4, 2, {0xFF, 10, 20, 30, 40, 0x95, 0xDF, 0x7F, 0x41, 0x00, 0xAA, 0x40});
    const Decoded a = Decode(plain), b = Decode(Fixture_Packed(plain));
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.w, 4);
    EXPECT_EQ(b.h, 2);
    EXPECT_EQ(a.pixels, b.pixels);
    int32_t w = 0, h = 0;
    const Bytes packed = Fixture_Packed(plain);
    ASSERT_TRUE(CompactImage_GetSize(packed.data(), uint32_t(packed.size()), &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

TEST_F(ImageDecoders, DamagedCompactImagesAreRefused) {
    const Bytes good = Fixture_Compact(2, 1, {0x95, 0x95});
    Bytes damagedBzip = Fixture_Packed(good);
    damagedBzip[20] ^= 0x5A;
    Bytes wrongMagic = good;
    wrongMagic[0] = 'x';
    struct Case {
        const char* what;
        Bytes image;
    } const cases[] = {
        {"shorter than its header", Bytes(good.begin(), good.begin() + 11)},
        {"a wrong magic", wrongMagic},
        {"no width", Fixture_Compact(0, 1, {0x95})},
        {"no height", Fixture_Compact(1, 0, {0x95})},
        {"the stream ends before the last pixel", Fixture_Compact(3, 1, {0x95, 0x95})},
        {"a medium difference cut short", Fixture_Compact(2, 1, {0x95, 0xDF})},
        {"a large difference cut short", Fixture_Compact(2, 1, {0x95, 0xEF, 0xFF})},
        {"a set cut short", Fixture_Compact(2, 1, {0x95, 0xFF, 1, 2})},
        {"a long run cut short", Fixture_Compact(40, 1, {0x95, 0x60})},
        {"a run past the last pixel", Fixture_Compact(2, 1, {0x95, 0x41})},
        {"a huge image from a tiny stream", Fixture_Compact(65535, 65535, {0x7F, 0xFF})},
        // Long runs of 8224 and 8161 pixels: a whole stream, one pixel wider than a texture.
        {"wider than a texture", Fixture_Compact(16385, 1, {0x7F, 0xFF, 0x7F, 0xC0})},
        {"packed, wider than a texture", Fixture_Packed(Fixture_Compact(16385, 1, {0x7F, 0xFF, 0x7F, 0xC0}))},
        {"packed content that is not a compact image",
         Fixture_Packed(Bytes{'a', 'b', 'c', 'd', 2, 0, 1, 0, 0, 0, 0, 0, 0x95, 0x95})},
        {"packed content of no width", Fixture_Packed(Fixture_Compact(0, 1, {0x95}))},
        {"a damaged bzip2 stream", damagedBzip},
        {"a packed image stating too small an unpacked size", Fixture_Packed(good, 13)},
        {"a packed image stating more than its pixels can take", Fixture_Packed(good, 0x7FFFFFFF)},
        {"a packed header alone", Bytes(damagedBzip.begin(), damagedBzip.begin() + 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture capture;
        int32_t w = 7, h = 7;
        EXPECT_EQ(CompactImage_Decode(c.image.data(), uint32_t(c.image.size()), &w, &h), nullptr);
        EXPECT_TRUE(capture.contains("CompactImage_Decode :: ")) << capture.all();
        EXPECT_FALSE(Decode(c.image).ok);
    }
}

TEST_F(ImageDecoders, PackedImagesPayForWhatTheyUnpackNotForWhatTheyState) {
    // 16384 x 16384 stating 1 GiB unpacked, then a damaged stream: refused
    // without that gigabyte ever being allocated.
    Bytes image = Fixture_Packed(Fixture_Compact(2, 1, {0x95, 0x95}));
    image[20] ^= 0x5A;
    const uint32_t stated = 1u << 30;
    const uint8_t header[8] = {
        0x00, 0x40, 0x00, 0x40, uint8_t(stated), uint8_t(stated >> 8), uint8_t(stated >> 16), uint8_t(stated >> 24)};
    std::memcpy(image.data() + 4, header, sizeof header);
    const uint64_t peak = MemoryManager_GetStatistics().peak, held = MemoryManager_GetStatistics().bytesHeld;
    ConsoleCapture capture;
    int32_t w = 0, h = 0;
    EXPECT_EQ(CompactImage_Decode(image.data(), uint32_t(image.size()), &w, &h), nullptr);
    EXPECT_TRUE(capture.contains("CompactImage_Decode :: bzip2 error")) << capture.all();
    EXPECT_LE(MemoryManager_GetStatistics().peak, std::max(peak, held + (16u << 20)));
}

// ---- PNG ------------------------------------------------------------------------------------

TEST_F(ImageDecoders, PngColourTypesBecomeRgba) {
    struct Case {
        const char* what;
        Bytes image;
        std::vector<Pixel> expect;  // a 2 x 1 image
    } const cases[] = {
        {"RGBA", Fixture_PngRgba(2, 1, {1, 2, 3, 4, 250, 251, 252, 253}), {{1, 2, 3, 4}, {250, 251, 252, 253}}},
        {"RGB gets opaque alpha",
         Fixture_Png(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 7, 8, 9}),
         {{1, 2, 3, 255}, {7, 8, 9, 255}}},
        {"grey", Fixture_Png(2, 1, PNG_COLOR_TYPE_GRAY, 8, {17, 200}), {{17, 17, 17, 255}, {200, 200, 200, 255}}},
        {"grey of 1 bit", Fixture_Png(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}), {{255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"grey and alpha",
         Fixture_Png(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {17, 5, 200, 6}),
         {{17, 17, 17, 5}, {200, 200, 200, 6}}},
        {"palette",
         Fixture_Png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {10, 20, 30, 40, 50, 60}),
         {{40, 50, 60, 255}, {10, 20, 30, 255}}},
        {"palette with transparency",
         Fixture_Png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {10, 20, 30, 40, 50, 60}, {0, 128}),
         {{40, 50, 60, 128}, {10, 20, 30, 0}}},
        {"16-bit channels stripped",
         Fixture_Png(2, 1, PNG_COLOR_TYPE_RGBA, 16, {1, 0, 2, 0, 3, 0, 4, 0, 0xAB, 0, 0xCD, 0, 0xEF, 0, 0x12, 0}),
         {{1, 2, 3, 4}, {0xAB, 0xCD, 0xEF, 0x12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(PNG_GetSize(c.image.data(), uint32_t(c.image.size()), &w, &h));
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        const Decoded d = Decode(c.image, true);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.format, 6u);
        EXPECT_EQ(At(d.pixels.data(), 2, 0, 0), c.expect[0]);
        EXPECT_EQ(At(d.pixels.data(), 2, 1, 0), c.expect[1]);
    }
}

TEST_F(ImageDecoders, GlobalScaleHalvesScalablePngs) {
    struct Case {
        int32_t scale, w, h;
        bool scalable;
        int32_t expectW, expectH;
    } const cases[] = {
        {4, 100, 60, true, 25, 15}, {4, 100, 60, false, 100, 60}, {2, 1, 10, true, 1, 10},  // too narrow to halve
        {8, 12, 3, true, 6, 1},  // stops once a side is below 2
        {1, 5, 5, true, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " " << c.w << "x" << c.h);
        Image_SetGlobalTextureScale(c.scale);
        const Bytes image = Fixture_PngRgba(c.w, c.h, Bytes(size_t(c.w) * c.h * 4, 77));
        int32_t w = 0, h = 0;
        uint8_t* pixels = PNG_Decode(image.data(), uint32_t(image.size()), &w, &h, c.scalable);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
        EXPECT_EQ(At(pixels, w, w - 1, h - 1), (Pixel{77, 77, 77, 77}));
        Image_FreePixels(pixels);
    }
}

TEST_F(ImageDecoders, HalvingAveragesTwoByTwoBlocks) {
    // 5 x 3 halves to 2 x 1: source steps of 2.5 and 3, so the second pixel
    // reads columns 2 and 3; each channel is the truncated mean of four.
    Bytes pixels(5 * 3 * 4, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 3);
    const Bytes source = pixels;
    Image_HalveBox(pixels.data(), 5, 3);
    for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 4; ++c) {
            const int sx = x == 0 ? 0 : 2;
            const int sum = source[size_t(sx * 4 + c)] + source[size_t((sx + 1) * 4 + c)] +
                            source[size_t(20 + sx * 4 + c)] + source[size_t(20 + (sx + 1) * 4 + c)];
            EXPECT_EQ(pixels[size_t(x * 4 + c)], sum / 4) << x << " " << c;
        }
    }
}

TEST_F(ImageDecoders, EachDecodeHandsOutItsOwnImagesPixels) {
    // Decoded one after another with nothing released between them.
    const Bytes red = Fixture_PngRgba(1, 1, {255, 0, 0, 255}), blue = Fixture_PngRgba(1, 1, {0, 0, 255, 255});
    DecodedImage a, b;
    ASSERT_TRUE(Image_Decode(kImage_Png, red.data(), uint32_t(red.size()), true, &a));
    ASSERT_TRUE(Image_Decode(kImage_Png, blue.data(), uint32_t(blue.size()), true, &b));
    EXPECT_EQ(At(a.pixels, 1, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(b.pixels, 1, 0, 0), (Pixel{0, 0, 255, 255}));
    Image_FreeDecoded(&a);
    Image_FreeDecoded(&b);
}

// ---- JPEG -----------------------------------------------------------------------------------

TEST_F(ImageDecoders, JpegGreyAndColourDecodeOpaque) {
    Bytes grey(8 * 8), rgb(8 * 8 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = 140;
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 90;
    struct Case {
        const char* what;
        Bytes image;
        Pixel expect;
    } const cases[] = {
        {"grey", Fixture_Jpeg(8, 8, 1, grey), {140, 140, 140, 255}},
        {"colour", Fixture_Jpeg(8, 8, 3, rgb), {200, 40, 90, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(JPEG_GetSize(c.image.data(), uint32_t(c.image.size()), &w, &h));
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 8);
        const Decoded d = Decode(c.image);
        ASSERT_TRUE(d.ok);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const Pixel p = At(d.pixels.data(), 8, x, y);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[size_t(k)], c.expect[size_t(k)], 3) << x << "," << y;
                EXPECT_EQ(p[3], 255);
                if (c.expect[0] == c.expect[1]) {
                    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
                }
            }
    }
}

// ---- GIF ------------------------------------------------------------------------------------

const Bytes kGifColours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // black, red, green, blue

TEST_F(ImageDecoders, GifTransparencyAndEdgeFill) {
    // Index 0 transparent. Row 0: transparent, red, transparent; row 1 all
    // transparent but the middle blue; row 2 transparent, green, transparent.
    GifDesc desc{3, 3, 0, 0, 3, 3, {0, 1, 0, 0, 3, 0, 0, 2, 0}, {}, true, 0};
    desc.colours = Bytes(kGifColours.begin(), kGifColours.end());
    desc.colours.resize(4 * 3);
    const Bytes image = Fixture_Gif(desc);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadGIF_GetSize(image.data(), uint32_t(image.size()), &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);

    uint8_t* plain = ReadGIF(image.data(), uint32_t(image.size()), &w, &h, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(At(plain, 3, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(At(plain, 3, 1, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(plain, 3, 1, 1), (Pixel{0, 0, 255, 255}));
    Image_FreePixels(plain);

    uint8_t* filled = ReadGIF(image.data(), uint32_t(image.size()), &w, &h, true);
    ASSERT_NE(filled, nullptr);
    // (0,0) sees red and blue; (0,2) blue and green; (2,1) all three.
    EXPECT_EQ(At(filled, 3, 0, 0), (Pixel{127, 0, 127, 0}));
    EXPECT_EQ(At(filled, 3, 0, 2), (Pixel{0, 127, 127, 0}));
    EXPECT_EQ(At(filled, 3, 2, 1), (Pixel{85, 85, 85, 0}));
    EXPECT_EQ(At(filled, 3, 1, 0), (Pixel{255, 0, 0, 255}));
    Image_FreePixels(filled);

    // The only opaque neighbour red: red colour, alpha still 0.
    GifDesc lone{2, 1, 0, 0, 2, 1, {0, 1}, kGifColours, true, 0};
    const Bytes loneImage = Fixture_Gif(lone);
    uint8_t* p = ReadGIF(loneImage.data(), uint32_t(loneImage.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, 2, 0, 0), (Pixel{255, 0, 0, 0}));
    Image_FreePixels(p);
}

TEST_F(ImageDecoders, GifFirstImageSmallerThanTheScreen) {
    // A 2 x 1 image at (1, 1) of a 4 x 3 screen: its raster holds two bytes,
    // and every pixel outside it stays transparent black.
    GifDesc desc{4, 3, 1, 1, 2, 1, {1, 3}, kGifColours, true, -1};
    const Bytes image = Fixture_Gif(desc);
    const Decoded d = Decode(image);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.w, 4);
    ASSERT_EQ(d.h, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            Pixel expect = {0, 0, 0, 0};
            if (y == 1 && x == 1) expect = {255, 0, 0, 255};
            if (y == 1 && x == 2) expect = {0, 0, 255, 255};
            // The texture path fills the edges: transparent neighbours take colour.
            if (expect[3] == 0) {
                EXPECT_EQ(At(d.pixels.data(), 4, x, y)[3], 0) << x << "," << y;
            } else {
                EXPECT_EQ(At(d.pixels.data(), 4, x, y), expect) << x << "," << y;
            }
        }
    // The image's own colour map when the screen has none; no map at all: all zero.
    desc.globalMap = false;
    const Decoded local = Decode(Fixture_Gif(desc));
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(At(local.pixels.data(), 4, 2, 1), (Pixel{0, 0, 255, 255}));
    // giflib writes no GIF without a map: drop the global one by hand.
    desc.globalMap = true;
    Bytes unmapped = Fixture_Gif(desc);
    unmapped[10] &= 0x7F;
    unmapped.erase(unmapped.begin() + 13, unmapped.begin() + 13 + long(kGifColours.size()));
    const Decoded none = Decode(unmapped);
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.pixels, Bytes(4 * 3 * 4, 0));
}

TEST_F(ImageDecoders, GifInterlacedRowsLandInTheirPlaces) {
    // Rows 0 and 4 (pass 1), 2 (pass 3), 1 and 3 (pass 4): each its own colour.
    GifDesc desc{1, 5, 0, 0, 1, 5, {1, 2, 3, 1, 2}, kGifColours, true, -1, true};
    const Decoded d = Decode(Fixture_Gif(desc));
    ASSERT_TRUE(d.ok);
    const Pixel colour[4] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(At(d.pixels.data(), 1, 0, y), colour[desc.indices[size_t(y)]]) << y;
}

TEST_F(ImageDecoders, GifSizesAreCheckedBeforeAnythingIsDecoded) {
    // A 4 x 4 screen whose first frame states another size; its data stays
    // that of a 4 x 4 frame (a few bytes).
    const GifDesc desc{4, 4, 0, 0, 4, 4, Bytes(16, 1), kGifColours, true, -1};
    const Bytes small = Fixture_Gif(desc);
    // Header 6, screen 7, a map of four colours 12: the frame's descriptor.
    const size_t frame = 6 + 7 + 12;
    ASSERT_EQ(small[frame], 0x2C);
    const auto sized = [&](uint16_t w, uint16_t h) {
        Bytes b = small;
        b[frame + 5] = uint8_t(w), b[frame + 6] = uint8_t(w >> 8);
        b[frame + 7] = uint8_t(h), b[frame + 8] = uint8_t(h >> 8);
        return b;
    };
    Bytes wideScreen = small;
    wideScreen[6] = 0x01, wideScreen[7] = 0x40;  // 16385 wide
    // Both sides within the limit, but 84 MB of screen for a file of a few
    // dozen bytes.
    Bytes emptyScreen = small;
    emptyScreen[6] = 0x06, emptyScreen[7] = 0x08, emptyScreen[8] = 0x05, emptyScreen[9] = 0x28;  // 2054 x 10245
    const struct {
        const char* what;
        Bytes image;
        const char* message;
    } cases[] = {
        {"a frame of 65535 x 32767", sized(65535, 32767), "ReadGIF :: the first frame is larger than a texture\n"},
        {"a frame of 16384 x 16384 in a few bytes", sized(16384, 16384),
         "ReadGIF :: the first frame has less data than its pixels need\n"},
        {"a screen wider than a texture", wideScreen, "ReadGIF :: the image is larger than a texture\n"},
        {"a large screen around a small file", emptyScreen,
         "ReadGIF :: the screen is larger than its data could cover\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture capture;
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadGIF(c.image.data(), uint32_t(c.image.size()), &w, &h, true), nullptr);
        EXPECT_EQ(capture.all(), c.message);
    }
}

// ---- DDS ------------------------------------------------------------------------------------

// A DDS file: magic, header of the given size, flags and code, then `payload` bytes.
Bytes Dds(uint32_t headerSize, uint32_t flags, const char* code, uint32_t dxgi, size_t payload, uint32_t pfSize = 32) {
    const bool ext = std::memcmp(code, "DX10", 4) == 0;
    Bytes out((ext ? 148 : 128) + payload, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, headerSize);
    put(12, 6);  // height
    put(16, 8);  // width
    put(28, 3);  // mip-map count
    put(32, 0x1111);
    put(36, 0x2222);
    put(76, pfSize);
    put(80, flags);
    std::memcpy(out.data() + 84, code, 4);
    if (ext) put(128, dxgi);
    for (size_t i = 0; i < payload; ++i) out[out.size() - payload + i] = uint8_t(i + 1);
    return out;
}

Bytes Cut(const Bytes& image, size_t length) { return Bytes(image.begin(), image.begin() + long(length)); }

TEST_F(ImageDecoders, DdsHeadersAndPayloads) {
    const char ones[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    struct Case {
        const char* what;
        Bytes image;
        bool ok;
        uint32_t format;
        uint64_t payload;
    } const cases[] = {
        {"DXT5", Dds(124, 4, "DXT5", 0, 64), true, 5, 64},
        {"all ones", Dds(124, 4, ones, 0, 16), true, 17, 16},
        {"DX10 BC7", Dds(124, 4, "DX10", 98, 32), true, 16, 32},
        {"DX10 other", Dds(124, 4, "DX10", 28, 8), true, 6, 8},
        {"an empty payload", Dds(124, 4, "DXT5", 0, 0), true, 5, 0},
        {"another code", Dds(124, 4, "DXT1", 0, 8), false, 0, 0},
        {"flags 5", Dds(124, 5, "DXT5", 0, 8), false, 0, 0},
        {"flags 0", Dds(124, 0, "DXT5", 0, 8), false, 0, 0},
        {"header size 123", Dds(123, 4, "DXT5", 0, 8), false, 0, 0},
        {"pixel-format size 24", Dds(124, 4, "DXT5", 0, 8, 24), false, 0, 0},
        {"shorter than its header", Cut(Dds(124, 4, "DXT5", 0, 0), 127), false, 0, 0},
        {"DX10 without its extension", Cut(Dds(124, 4, "DX10", 98, 0), 140), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t w = 0, h = 0, mips = 0;
        uint32_t format = 6, r1 = 0, r2 = 0;
        ConsoleCapture capture;
        EXPECT_EQ(DDS_ReadHeader(c.image.data(), uint32_t(c.image.size()), &w, &h, &mips, &format, &r1, &r2), c.ok);
        uint64_t size = 99;
        uint8_t* payload = DDS_CopyPayload(c.image.data(), uint32_t(c.image.size()), &size);
        EXPECT_EQ(payload != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(capture.contains("not a DDS image")) << capture.all();
            EXPECT_FALSE(Decode(c.image).ok);
            continue;
        }
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6);
        EXPECT_EQ(mips, 3);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(r1, c.format == 17 ? 0x1111u : 0u);
        EXPECT_EQ(r2, c.format == 17 ? 0x2222u : 0u);
        ASSERT_EQ(size, c.payload);
        EXPECT_EQ(Bytes(payload, payload + size), Bytes(c.image.end() - long(size), c.image.end()));
        Image_FreePixels(payload);
        const Decoded d = Decode(c.image);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.mips, 3);
        EXPECT_EQ(d.pixels.size(), c.payload);
    }
}

TEST_F(ImageDecoders, DdsLargerThanATextureIsReadButNotCopied) {
    Bytes wide = Dds(124, 4, "DXT5", 0, 64);
    const uint32_t width = 20000;
    std::memcpy(wide.data() + 16, &width, 4);
    int32_t w = 0, h = 0, mips = 0;
    uint32_t format = 6;
    // The texture learns the size it asks for (and refuses it by that); the
    // decode copies nothing for it.
    ASSERT_TRUE(DDS_ReadHeader(wide.data(), uint32_t(wide.size()), &w, &h, &mips, &format));
    EXPECT_EQ(w, 20000);
    EXPECT_FALSE(Decode(wide).ok);
}

// ---- bad input of every kind -----------------------------------------------------------------

TEST_F(ImageDecoders, TruncatedAndGarbageImagesAreRefused) {
    Bytes rgba(6 * 5 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
    Bytes rgb(6 * 5 * 3, 99);
    GifDesc gif{6, 5, 0, 0, 6, 5, Bytes(30, 1), kGifColours, true, 0};
    struct Kind {
        const char* what;
        Bytes image;
        uint32_t trailer;     // bytes at the end a decode can do without
        uint32_t quietBelow;  // shorter than this, the kind's message is not owed
        const char* message;
    } const kinds[] = {
        {"PNG", Fixture_PngRgba(6, 5, rgba), 12, 0, "ReadPNG :: a PNG error occured\n"},  // the end chunk is never read
        {"JPEG", Fixture_Jpeg(6, 5, 3, rgb), 0, 0, "ReadJPEG :: "},
        {"GIF", Fixture_Gif(gif), 0, 25, "ReadGIF :: "},
        {"compact", Fixture_Packed(Fixture_Compact(6, 5, {0x95, 0xDF, 0x7F, 0x5B})), 0, 0, "CompactImage_Decode :: "},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(Decode(k.image).ok);
        // Every cut refused, with the kind's message (a GIF too short to open has none).
        for (uint32_t cut = 4; cut + k.trailer < k.image.size(); ++cut) {
            ConsoleCapture capture;
            EXPECT_FALSE(Decode(Bytes(k.image.begin(), k.image.begin() + cut)).ok) << "cut at " << cut;
            if (cut >= k.quietBelow) {
                EXPECT_TRUE(capture.contains(k.message)) << "cut at " << cut << ": " << capture.all();
            }
        }
        // Garbage behind the first bytes.
        uint32_t seed = 12345;
        for (int round = 0; round < 50; ++round) {
            Bytes garbage = k.image;
            for (size_t i = 8; i < garbage.size(); ++i)
                garbage[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            EXPECT_FALSE(Decode(garbage).ok) << "round " << round;
        }
    }
    ConsoleCapture capture;
    const Bytes notPng = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 1, 2, 3};
    int32_t w = 0, h = 0;
    EXPECT_FALSE(PNG_GetSize(notPng.data(), uint32_t(notPng.size()), &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(capture.all(), "Not a PNG\nReadPNG :: a PNG error occured\n");
}

}  // namespace
