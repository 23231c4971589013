// PNG files written from RGBA pixels: read back with libpng as the same
// pixels, folders made on the way, and a failed write that keeps the file
// that was there before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "runner/gfx/png_write.h"
#include "support/files.h"
#include "support/png_read.h"

namespace {

class PngWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kv_png_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(PngWriteTest, WritesRgbaRowsThatReadBackAsGiven) {
    // Three columns, two rows; alpha differs per pixel and must survive.
    const std::vector<uint8_t> pixels = {
        255, 0, 0, 255, 0,   255, 0,   128, 0, 0, 255, 0,  //
        1,   2, 3, 4,   250, 251, 252, 253, 9, 8, 7,   6,
    };
    const std::string path = dir + "/made/on/the/way/shot.png";
    ASSERT_TRUE(PNG_WriteFile(path.c_str(), pixels.data(), 3, 2));
    PngFile r;
    ASSERT_TRUE(PngFile_Read(path, &r));
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    EXPECT_EQ(r.colourType, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(r.bitDepth, 8);
    EXPECT_EQ(r.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(r.pixels, pixels);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/made/on/the/way"),
                            std::filesystem::directory_iterator()),
              1);
}

// libpng refuses a width above its limit once the file is open: the previous
// file stays as it was and no temporary file is left.
TEST_F(PngWriteTest, AFailedWriteKeepsThePreviousFile) {
    const std::string path = dir + "/keep.png";
    const uint8_t pixel[4] = {10, 20, 30, 255};
    ASSERT_TRUE(PNG_WriteFile(path.c_str(), pixel, 1, 1));
    const std::string before = ReadFile(path);
    EXPECT_FALSE(PNG_WriteFile(path.c_str(), pixel, 2000000, 1));
    EXPECT_EQ(ReadFile(path), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"keep.png"});

    EXPECT_FALSE(PNG_WriteFile((dir + "/keep.png/inside.png").c_str(), pixel, 1, 1));
    EXPECT_FALSE(PNG_WriteFile(path.c_str(), pixel, 0, 1));
}

}  // namespace
