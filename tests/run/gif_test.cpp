// GIFs recorded from RGBA frames: the fixed palette's indices, sizes refused,
// frames cut at an offset, both palettes, the loop and delay each frame
// carries, and what gif_save_buffer hands over; read back with giflib.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/builtins/gif_quantise.h"
#include "runner/code/error.h"
#include "runner/io/buffer_table.h"
#include "runner/run/gif_functions.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t count = std::min(size_t(n), r->size - r->at);
    std::memcpy(out, r->data + r->at, count);
    r->at += count;
    return int(count);
}

// A decoded GIF; closed with the holder.
struct Decoded {
    GifFileType* gif = nullptr;
    Reader reader;
    explicit Decoded(IBuffer* b) : reader{b->data, b->usedSize} {
        int error = 0;
        gif = DGifOpen(&reader, ReadBytes, &error);
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &error);
            gif = nullptr;
        }
    }
    ~Decoded() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
    GifColorType ColourAt(int frame, int x, int y) const {
        const SavedImage& image = gif->SavedImages[frame];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        return map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
    }
    int IndexAt(int frame, int x, int y) const {
        const SavedImage& image = gif->SavedImages[frame];
        return image.RasterBits[y * image.ImageDesc.Width + x];
    }
};

// A w x h RGBA image: the left half red, the right half blue.
std::vector<uint8_t> TwoColours(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = x < w / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 255;
        }
    return rgba;
}

class Gif : public ::testing::Test {
protected:
    void SetUp() override {
        Buffer_ReleaseTable();
        raised().clear();
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { raised().emplace_back(t); }});
    }
    void TearDown() override {
        Gif_FreeAll();
        Error_Install();
        Buffer_ReleaseTable();
    }
    static std::vector<std::string>& raised() {
        static std::vector<std::string> r;
        return r;
    }
};

TEST_F(Gif, FixedPaletteIndices) {
    const struct {
        uint32_t colour;
        int32_t index;
    } cases[] = {{0xFF, 224}, {0xFF00, 28}, {0xFF0000, 3}, {0xFFFFFF, 255}, {0, 0}, {0x808080, 32 * 4 + 4 * 4 + 2}};
    for (const auto& c : cases) EXPECT_EQ(Gif_FixedIndex(c.colour), c.index) << std::hex << c.colour;
}

TEST_F(Gif, SizesTheFormatCannotHoldAreRefused) {
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {65536, 1}, {1, 70000}}) EXPECT_EQ(Gif_Open(w, h, false, 0), -1);
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), 0) << "no buffer left behind";
}

TEST_F(Gif, FramesWithTheFixedPaletteLoopAndKeepTheirDelays) {
    const int32_t gif = Gif_Open(40, 30, true, 0xFFFFFF);
    ASSERT_GE(gif, 0);
    const std::vector<uint8_t> rgba = TwoColours(40, 30);
    EXPECT_EQ(Gif_AddFrame(gif, rgba.data(), 40, 30, 7, 0, 0, false), 0);
    EXPECT_EQ(Gif_AddFrame(gif, rgba.data(), 40, 30, 300, -10, 0, false), 0);
    EXPECT_EQ(Gif_AddFrame(gif + 1, rgba.data(), 40, 30, 1, 0, 0, false), -1) << "no such GIF";
    const int32_t buffer = Gif_Finish(gif);
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(Gif_Finish(gif), -1) << "the slot is free again";
    IBuffer* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refCount, 0) << "the script's now";
    // What buffer_get_size answers is the GIF's size: the buffer ends in its trailer.
    EXPECT_EQ(b->size, b->usedSize);
    ASSERT_GT(b->size, 0u);
    EXPECT_EQ(b->data[b->size - 1], 0x3B);
    EXPECT_EQ(b->position, 0u) << "read from the start";
    Decoded d(b);
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->SWidth, 40);
    EXPECT_EQ(d.gif->SBackGroundColor, 255);
    ASSERT_EQ(d.gif->ImageCount, 2);
    const int delays[] = {7, 300};
    for (int f = 0; f < 2; ++f) {
        const SavedImage& image = d.gif->SavedImages[f];
        ASSERT_GE(image.ExtensionBlockCount, 3);
        EXPECT_EQ(image.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
        EXPECT_EQ(image.ExtensionBlocks[1].Bytes[0], 1) << "loop for ever";
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(d.gif, f, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[f]);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    EXPECT_EQ(d.IndexAt(0, 0, 0), 224) << "red";
    EXPECT_EQ(d.IndexAt(0, 39, 29), 3) << "blue";
    EXPECT_EQ(d.ColourAt(0, 0, 0).Red, 239);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(d.IndexAt(1, x, 5), 255) << "outside the surface: the background";
    EXPECT_EQ(d.IndexAt(1, 10, 5), 224);
}

TEST_F(Gif, ALearnedPaletteHoldsTheFramesColours) {
    const int32_t gif = Gif_Open(40, 30, false, 0);
    const std::vector<uint8_t> rgba = TwoColours(40, 30);
    ASSERT_EQ(Gif_AddFrame(gif, rgba.data(), 40, 30, 5, -10, 0, true), 0);
    IBuffer* b = Buffer_Get(Gif_Finish(gif));
    ASSERT_NE(b, nullptr);
    Decoded d(b);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_NE(d.gif->SavedImages[0].ImageDesc.ColorMap, nullptr) << "a map of its own";
    const GifColorType black = d.ColourAt(0, 0, 0), red = d.ColourAt(0, 12, 0), blue = d.ColourAt(0, 39, 0);
    EXPECT_LE(black.Red + black.Green + black.Blue, 12) << "outside the surface: black";
    EXPECT_GE(red.Red, 243);
    EXPECT_LE(red.Green + red.Blue, 12);
    EXPECT_GE(blue.Blue, 243);
    EXPECT_LE(blue.Red + blue.Green, 12);
}

TEST_F(Gif, ALearnedPaletteNeedsEnoughPixels) {
    const int32_t gif = Gif_Open(20, 25, false, 0);  // 500 pixels
    const std::vector<uint8_t> rgba = TwoColours(20, 25);
    EXPECT_EQ(Gif_AddFrame(gif, rgba.data(), 20, 25, 5, 0, 0, true), -1);
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_EQ(raised()[0], "Gif too small");
    EXPECT_EQ(Gif_AddFrame(gif, rgba.data(), 20, 25, 5, 0, 0, false), 0) << "the fixed palette takes any size";
}

TEST(GifQuantise, TheSameFrameGivesTheSamePaletteAndSearchFindsItsColours) {
    std::vector<uint32_t> picture(320 * 240);  // large enough to be searched in parts
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t((i * 2654435761u) & 0xFFFFFF);
    GifQuantiser a, b;
    ASSERT_TRUE(a.Learn(picture.data(), int32_t(picture.size())));
    ASSERT_TRUE(b.Learn(picture.data(), int32_t(picture.size())));
    EXPECT_EQ(std::memcmp(a.Map(), b.Map(), sizeof a.Map()), 0);
    for (int i = 1; i < 256; ++i) EXPECT_LE(a.Map()[i - 1][1], a.Map()[i][1]) << "sorted by green";
    for (int i = 0; i < 256; i += 17) {
        const int32_t* c = a.Map()[i];
        const int32_t found = a.Search(c[0], c[1], c[2]);
        ASSERT_GE(found, 0);
        EXPECT_EQ(a.Map()[found][0], c[0]);
        EXPECT_EQ(a.Map()[found][1], c[1]);
        EXPECT_EQ(a.Map()[found][2], c[2]) << "an entry's own colour finds an entry of that colour";
    }
    std::vector<uint8_t> all(picture.size());
    a.SearchAll(picture.data(), picture.size(), all.data());
    for (size_t i = 0; i < picture.size(); ++i) {
        const uint32_t p = picture[i];
        ASSERT_EQ(all[i], a.Search(int32_t(p >> 16), int32_t((p >> 8) & 0xFF), int32_t(p & 0xFF))) << i;
    }
}

}  // namespace
