// The 32-bit in-memory image: construction and cuts, alpha bounds, masks,
// nearest-neighbour resizing, and background removal with edge bleeding and
// smoothing, on small hand-made images.
#include <gtest/gtest.h>

#include <vector>

#include "runner/gfx/bitmap32.h"

namespace {

std::vector<uint32_t> Pixels(const CBitmap32& b) {
    return b.IsValid() ? std::vector<uint32_t>(b.GetData(), b.GetData() + b.GetWidth() * b.GetHeight())
                       : std::vector<uint32_t>{};
}
void Fill(CBitmap32& b, std::initializer_list<uint32_t> pixels) {
    ASSERT_EQ(pixels.size(), size_t(b.GetWidth() * b.GetHeight()));
    std::copy(pixels.begin(), pixels.end(), b.GetData());
}

TEST(Bitmap32, ConstructionCopiesAndCuts) {
    // The colour word's channels turned round, opaque; sizes below 1 become 1.
    CBitmap32 tiny(0, -5, 0x00332211);
    ASSERT_TRUE(tiny.IsValid());
    EXPECT_EQ(tiny.GetWidth(), 1);
    EXPECT_EQ(tiny.GetHeight(), 1);
    EXPECT_EQ(tiny.GetByteSize(), 4);
    EXPECT_EQ(Pixels(tiny), std::vector<uint32_t>{0xFF112233});

    CBitmap32 src(4, 3, 0);
    for (int i = 0; i < 12; ++i) src.GetData()[i] = 0xFF000000u | uint32_t(i);
    const CBitmap32 copy(src);
    EXPECT_EQ(Pixels(copy), Pixels(src));

    const CBitmap32 cut(src, 1, 1, 2, 2);
    EXPECT_EQ(Pixels(cut), (std::vector<uint32_t>{0xFF000005, 0xFF000006, 0xFF000009, 0xFF00000A}));

    struct Bad {
        int32_t x, y, w, h;
    } outside[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 2, 1}, {0, 2, 1, 2}, {0x7FFFFFFF, 0, 2, 1}, {0, 0, -1, 1}};
    for (const Bad& b : outside) {
        const CBitmap32 none(src, b.x, b.y, b.w, b.h);
        EXPECT_FALSE(none.IsValid()) << b.x << "," << b.y << " " << b.w << "x" << b.h;
        EXPECT_EQ(none.GetData(), nullptr);
        EXPECT_EQ(none.GetByteSize(), 0);
        // Copies of an empty bitmap are empty.
        EXPECT_FALSE(CBitmap32(none).IsValid());
    }
}

// Decoded rows: 24-bit and 32-bit rows with padding; alpha dropped unless kept,
// and kept only for 32-bit rows.
TEST(Bitmap32, FromDecodedRows) {
    const uint8_t rgb[2][8] = {{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, {7, 8, 9, 10, 11, 12, 0xEE, 0xEE}};
    const uint8_t rgba[2][12] = {{1, 2, 3, 0x40, 4, 5, 6, 0x00, 0xEE, 0xEE, 0xEE, 0xEE},
                                 {7, 8, 9, 0x80, 10, 11, 12, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}};
    struct Case {
        const char* label;
        const uint8_t* rows;
        int32_t stride, format;
        bool keepAlpha;
        std::vector<uint32_t> pixels;  // empty: no bitmap
    } cases[] = {
        {"24-bit", &rgb[0][0], 8, 6, false, {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
        {"32-bit, alpha dropped", &rgba[0][0], 12, 7, false, {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
        {"32-bit, alpha kept", &rgba[0][0], 12, 7, true, {0x40030201, 0x00060504, 0x80090807, 0xFF0C0B0A}},
        {"24-bit, alpha asked", &rgb[0][0], 8, 6, true, {}},
        {"other format", &rgba[0][0], 12, 5, false, {}},
        {"rows too short", &rgb[0][0], 5, 6, false, {}},
        {"no rows", nullptr, 8, 6, false, {}},
    };
    for (const Case& c : cases) {
        const CBitmap32 b(c.rows, c.stride, 2, 2, c.format, false, false, c.keepAlpha);
        EXPECT_EQ(b.IsValid(), !c.pixels.empty()) << c.label;
        EXPECT_EQ(Pixels(b), c.pixels) << c.label;
    }
    // Background removal follows: the bottom-left colour goes, recoloured from
    // its right-hand neighbour (tried before the one above).
    const CBitmap32 removed(&rgb[0][0], 8, 2, 2, 6, true, false, false);
    EXPECT_EQ(Pixels(removed), (std::vector<uint32_t>{0xFF030201, 0xFF060504, 0x000C0B0A, 0xFF0C0B0A}));
}

TEST(Bitmap32, AlphaBounds) {
    Bitmap32Bounds out;
    CBitmap32 clear(2, 2, 0);
    Fill(clear, {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF});
    CBitmap32::GetAlphaBounds(&clear, &out);
    EXPECT_EQ(out.left + out.top + out.right + out.bottom, 0.0f);

    CBitmap32 one(4, 4, 0);
    Fill(one, {0, 0, 0, 0, 0, 0, 0x01000000, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // pixel (2, 1)
    CBitmap32::GetAlphaBounds(&one, &out);
    EXPECT_EQ(out.left, 2.0f);
    EXPECT_EQ(out.top, 1.0f);
    EXPECT_EQ(out.right, 2.0f);
    EXPECT_EQ(out.bottom, 1.0f);

    CBitmap32 spread(3, 3, 0);
    Fill(spread, {0, 0xFF000000, 0, 0, 0, 0, 0x80000000, 0, 0});
    CBitmap32::GetAlphaBounds(&spread, &out);
    EXPECT_EQ(out.left, 0.0f);
    EXPECT_EQ(out.top, 0.0f);
    EXPECT_EQ(out.right, 1.0f);
    EXPECT_EQ(out.bottom, 2.0f);

    out = {9, 9, 9, 9};
    CBitmap32::GetAlphaBounds(nullptr, &out);
    EXPECT_EQ(out.right, 0.0f);
}

TEST(Bitmap32, MaskKeepsTheLowerAlphaOverTheOverlap) {
    CBitmap32 image(3, 1, 0);
    Fill(image, {0xFF102030, 0x40102030, 0xFF102030});
    CBitmap32 mask(2, 2, 0);
    // Grey (b + g + r) / 3 truncated: 0x50, 0xFF.
    Fill(mask, {0x00305070, 0x00FFFFFF, 0, 0});
    image.ApplyMask(&mask);
    EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0x50102030, 0x40102030, 0xFF102030}));
    image.ApplyMask(nullptr);
    EXPECT_EQ(image.GetData()[2], 0xFF102030u);
}

TEST(Bitmap32, ResizeIsNearestNeighbour) {
    CBitmap32 b(2, 2, 0);
    Fill(b, {1, 2, 3, 4});
    b.Resize(4, 4);
    ASSERT_EQ(b.GetByteSize(), 64);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    b.Resize(3, 1);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{1, 1, 2}));
    // No store of a size below 1.
    b.Resize(0, 5);
    EXPECT_EQ(b.GetWidth(), 3);
}

TEST(Bitmap32, RemoveBackgroundBleedsEdgesAndSmooths) {
    constexpr uint32_t M = 0xFFFF00FF, R = 0xFF0000FF, G = 0xFF00FF00;
    // The bottom-left pixel is magenta: every magenta pixel goes, taking the
    // colour of its first opaque neighbour (left, right, above, below).
    CBitmap32 b(3, 3, 0);
    Fill(b, {R, M, G,
             M, M, M,
             M, G, M});
    CBitmap32 plain(b);
    plain.RemoveBackground(false);
    EXPECT_EQ(Pixels(plain), (std::vector<uint32_t>{R, 0x000000FF, G,
                                                    0x000000FF, 0x0000FF00, 0x0000FF00,
                                                    0x0000FF00, G, 0x0000FF00}));
    // Smoothing: every opaque pixel next to k transparent ones loses 32 × k of alpha.
    CBitmap32 smooth(b);
    smooth.RemoveBackground(true);
    EXPECT_EQ(Pixels(smooth)[0], 0x9F0000FFu);  // 3 transparent neighbours
    EXPECT_EQ(Pixels(smooth)[7], 0x5F00FF00u);  // 5
    EXPECT_EQ(Pixels(smooth)[4], 0x0000FF00u);  // transparent ones stay so
}

TEST(Bitmap32, StripsSplitIntoFramesThatShareOneBlock) {
    // Pixel (x, y) of a strip is the word y * 100 + x; frame f's (x, y) must
    // be the strip's (f * width + x, y), the columns left over dropped.
    struct Case {
        int32_t w, h, n;
    } cases[] = {{8, 3, 4}, {7, 2, 3}, {5, 4, 5}, {9, 1, 2}, {4, 4, 1}};
    for (const Case& c : cases) {
        auto* strip = new CBitmap32(c.w, c.h, 0);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) strip->GetData()[y * c.w + x] = uint32_t(y * 100 + x);
        std::vector<CBitmap32*> frames(size_t(c.n));
        CBitmap32::SplitStrip(strip, c.n, frames.data());
        const int32_t fw = c.w / c.n;
        for (int32_t f = 0; f < c.n; ++f) {
            ASSERT_TRUE(frames[f]->IsValid()) << c.w << "/" << c.n;
            ASSERT_EQ(frames[f]->GetWidth(), fw);
            ASSERT_EQ(frames[f]->GetHeight(), c.h);
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < fw; ++x)
                    EXPECT_EQ(frames[f]->GetData()[y * fw + x], uint32_t(y * 100 + f * fw + x))
                        << c.w << "/" << c.n << " frame " << f << " at " << x << "," << y;
        }
        // A frame resized gets a block of its own; the others keep theirs.
        frames[0]->Resize(2 * fw, c.h);
        EXPECT_EQ(frames[0]->GetData()[1], uint32_t(0));
        for (CBitmap32* b : frames) delete b;
    }
}

}  // namespace
