// Tileset textures once the device exists: a tileset made in memory gets a
// texture of its bitmap and a page entry of its own covering it, made again
// on a second start and let go with the tileset; a tileset of the data file
// keeps the page entry it points at.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/data/wad.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/tileset_textures.h"
#include "runner/room/background.h"

namespace {

class TilesetTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Texture_ResetTable();
        TilesetTextures_Install();
    }
    void TearDown() override {
        Background_Clear();
        TilesetTextures_Uninstall();
        Texture_FreeAll();
        Wad_FreeImage();
    }

    // A BGND chunk of two version-1 tilesets in a data image of its own:
    // "made", with no page entry, and "file", whose entry lies in the image.
    void LoadTwoTilesets() {
        std::vector<uint8_t> image(256, 0);
        auto put = [&image](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
        put(0, 2), put(4, 16), put(8, 48);  // the chunk: count, two record offsets
        put(16, 80), put(36, 1);            // "made": name, version 1
        put(48, 88), put(64, 96), put(68, 1);  // "file": name, page entry, version 1
        std::memcpy(&image[80], "made", 5);
        std::memcpy(&image[88], "file", 5);
        const int16_t entry[11] = {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 3};
        std::memcpy(&image[96], entry, sizeof entry);
        ASSERT_TRUE(Wad_SetImage(image.data(), uint32_t(image.size())));
        ASSERT_TRUE(Background_Load(g_Wad.image, 16)) << Wad_LastError();
    }
};

TEST_F(TilesetTexturesTest, AMadeTilesetGetsItsTextureAndEntryTheFileOneKeepsItsOwn) {
    LoadTwoTilesets();
    CBackground* made = Background_Get(0);
    CBackground* file = Background_Get(1);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(file, nullptr);
    const uint8_t* fileEntry = file->pageEntry;
    ASSERT_NE(fileEntry, nullptr);
    made->bitmap = new CBitmap32(12, 8, 0x00FF00);

    Tileset_InitTextures();
    ASSERT_GE(made->textureId, 0);
    const TexturePage* page = Texture_GetRecord(made->textureId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 12);
    ASSERT_TRUE(made->ownsPageEntry);
    ASSERT_EQ(made->pageEntry, made->ownedPageEntry);
    TexturePageEntry e;
    std::memcpy(&e, made->pageEntry, sizeof e);
    EXPECT_EQ(TPE_TextureId(e), made->textureId);
    EXPECT_EQ(e.sourceX, 0);
    EXPECT_EQ(e.sourceWidth, 12);
    EXPECT_EQ(e.targetHeight, 8);
    EXPECT_EQ(e.untrimmedWidth, 12);
    EXPECT_EQ(file->textureId, -1);
    EXPECT_EQ(file->pageEntry, fileEntry);
    EXPECT_FALSE(file->ownsPageEntry);

    // A second start frees the texture before it makes the next one, which
    // takes the freed record.
    const int32_t first = made->textureId;
    Tileset_InitTextures();
    EXPECT_EQ(made->textureId, first);
    EXPECT_EQ(Texture_Count(), first + 1);
    std::memcpy(&e, made->pageEntry, sizeof e);
    EXPECT_EQ(TPE_TextureId(e), made->textureId);

    // Deleted, the tileset lets its texture go.
    const int32_t last = made->textureId;
    ASSERT_TRUE(Background_Delete(0));
    EXPECT_EQ(Texture_GetRecord(last), nullptr);
}

}  // namespace
