// Platform bitmaps: pitch per format, the block Lock makes, Assign's copy and
// what it reads back from the copied header, the growth of a locked bitmap,
// and the loader's frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runner/gfx/bitmap.h"

namespace {

uint32_t Field32(const uint8_t* block, int32_t at) {
    uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
}
uint16_t Field16(const uint8_t* block, int32_t at) {
    uint16_t v;
    std::memcpy(&v, block + at, 2);
    return v;
}

TEST(Bitmap, SettersAnswerThePitchOfTheFormat) {
    std::unique_ptr<TBitmap> b(TBitmap_New());
    EXPECT_EQ(b->GetFormat(), 7);
    EXPECT_EQ(b->GetWidth(), 0);
    EXPECT_EQ(b->pitch, 0);
    EXPECT_EQ(b->block, nullptr);
    EXPECT_EQ(b->changes, -1);
    EXPECT_EQ(b->SetWidth(10), 40);
    const int32_t pitches[8] = {0, 1, 5, 10, 20, 20, 30, 40};  // by format, width 10
    for (int32_t format = 1; format <= 7; ++format) EXPECT_EQ(b->SetFormat(format), pitches[format]) << format;
    EXPECT_EQ(b->SetHeight(3), 40);
    EXPECT_EQ(b->changes, -1 + 9);
}

TEST(Bitmap, LockMakesAZeroedBlockBehindTheHeader) {
    std::unique_ptr<TBitmap> b(TBitmap_New());
    b->SetFormat(7);
    b->SetWidth(10);
    b->SetHeight(3);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = b->Lock(2, &row, &pitch);
    ASSERT_NE(b->block, nullptr);
    EXPECT_EQ(b->blockSize, 172);
    EXPECT_EQ(pitch, 40);
    EXPECT_EQ(pixels, b->block + 52);
    EXPECT_EQ(row, pixels + 80);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 120), std::vector<uint8_t>(120, 0));
    EXPECT_EQ(Field32(b->block, kBitmapHeader_PixelOffset), 52u);
    EXPECT_EQ(Field32(b->block, kBitmapHeader_InfoSize), 40u);
    EXPECT_EQ(Field32(b->block, kBitmapHeader_Width), 10u);
    EXPECT_EQ(Field32(b->block, kBitmapHeader_Height), 3u);
    EXPECT_EQ(Field16(b->block, kBitmapHeader_Planes), 1);
    EXPECT_EQ(Field16(b->block, kBitmapHeader_BitsPerPixel), 32);
    // Locked again: the same block.
    pixels[0] = 9;
    EXPECT_EQ(b->Lock(0, nullptr, nullptr), pixels);
    EXPECT_EQ(pixels[0], 9);

    // Grown after a lock, the next lock's rows still lie inside the block.
    b->SetHeight(50);
    uint8_t* last = nullptr;
    uint8_t* again = b->Lock(49, &last, &pitch);
    EXPECT_EQ(b->blockSize, 52 + 40 * 50);
    last[39] = 1;  // the sanitizer build sees any write past the block
    EXPECT_EQ(again, b->block + 52);
}

TEST(Bitmap, AssignCopiesTheBlockAndReadsItsHeader) {
    std::unique_ptr<TBitmap> source(TBitmap_New());
    source->SetFormat(3);
    source->SetWidth(6);
    source->SetHeight(2);
    uint8_t* pixels = source->Lock(0, nullptr, nullptr);
    for (int i = 0; i < 12; ++i) pixels[i] = uint8_t(i + 1);

    std::unique_ptr<TBitmap> copy(TBitmap_New());
    copy->Assign(source.get());
    ASSERT_NE(copy->block, nullptr);
    EXPECT_NE(copy->block, source->block);
    EXPECT_EQ(copy->GetFormat(), 3);  // from 8 bits per pixel
    EXPECT_EQ(copy->GetWidth(), 6);
    EXPECT_EQ(copy->GetHeight(), 2);
    EXPECT_EQ(copy->pitch, 6);
    EXPECT_EQ(copy->pixels, copy->block + 52);
    EXPECT_EQ(std::vector<uint8_t>(copy->pixels, copy->pixels + 12), std::vector<uint8_t>(pixels, pixels + 12));
    EXPECT_EQ(copy->changes, 0);

    // From a bitmap with no block: its sizes, and no block.
    std::unique_ptr<TBitmap> empty(TBitmap_New());
    empty->SetWidth(4);
    empty->SetHeight(5);
    copy->Assign(empty.get());
    EXPECT_EQ(copy->block, nullptr);
    EXPECT_EQ(copy->GetWidth(), 4);
    EXPECT_EQ(copy->GetHeight(), 5);
    EXPECT_EQ(copy->changes, 1);
}

TEST(Bitmap, LoaderHandsOutCopiesOfItsOneFrame) {
    const uint8_t rgba[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_New(rgba, 2, 2));
    EXPECT_FALSE(loader->IsAnimated());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->CreateBitmap(1), nullptr);
    EXPECT_EQ(loader->CreateBitmap(-1), nullptr);
    std::unique_ptr<IBitmap> frame(loader->CreateBitmap(0));
    ASSERT_NE(frame, nullptr);
    auto* bitmap = static_cast<TBitmap*>(frame.get());
    EXPECT_EQ(bitmap->GetWidth(), 2);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    EXPECT_EQ(bitmap->GetFormat(), 7);
    EXPECT_EQ(bitmap->pitch, 8);
    EXPECT_EQ(bitmap->blockSize, 52 + 16);
    EXPECT_NE(bitmap->block, loader->block);
    EXPECT_EQ(std::vector<uint8_t>(bitmap->pixels, bitmap->pixels + 16), std::vector<uint8_t>(rgba, rgba + 16));
}

}  // namespace
