// Textures made from encoded images of each kind: the size from the header
// when the texture is made, the decoded pixels at its first device level, and
// PNG pages reduced by the global texture scale unless they are unscalable.
#include <gtest/gtest.h>
#include <png.h>

#include "gfx/gfx_fixture.h"
#include "gfx/image_fixtures.h"
#include "runner/gfx/image_decoders.h"

namespace {

class ImageTextureTest : public GfxRecordTest {
protected:
    void TearDown() override {
        Image_SetGlobalTextureScale(1);
        GfxRecordTest::TearDown();
    }
    const RecordTexture* Device(GR_Texture* t) { return static_cast<const RecordTexture*>(GR_Texture_ShaderObject(t)); }
};

TEST_F(ImageTextureTest, EachKindMakesATextureOfItsPixels) {
    const Bytes red = {255, 0, 0, 255}, redRgb = {255, 0, 0};
    Bytes jpegRgb;
    for (int i = 0; i < 16 * 8; ++i) jpegRgb.insert(jpegRgb.end(), redRgb.begin(), redRgb.end());
    GifDesc gif{2, 1, 0, 0, 2, 1, {1, 1}, {0, 0, 0, 255, 0, 0}, true, -1};
    struct Case {
        const char* what;
        Bytes image;
        int32_t w, h;
    } const cases[] = {
        {"PNG", Fixture_PngRgba(1, 1, red), 1, 1},
        {"JPEG", Fixture_Jpeg(16, 8, 3, jpegRgb), 16, 8},
        {"GIF", Fixture_Gif(gif), 2, 1},
        {"compact", Fixture_Compact(3, 1, {0xF8, 255, 0x41}), 3, 1},
        {"packed compact", Fixture_Packed(Fixture_Compact(3, 1, {0xF8, 255, 0x41})), 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_TextureInfo info;
        GR_Texture* t = GR_Texture_CreateFromImage(c.image.data(), uint32_t(c.image.size()), &info, true, true);
        ASSERT_NE(t, nullptr);
        made.push_back(t);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        const Bytes& level = Device(t)->levels.at(0);
        ASSERT_EQ(level.size(), size_t(c.w) * c.h * 4);
        for (size_t i = 0; i < level.size(); i += 4) {
            EXPECT_NEAR(level[i], 255, 3) << i;
            EXPECT_NEAR(level[i + 1], 0, 3) << i;
            EXPECT_EQ(level[i + 3], 255) << i;
        }
    }
}

TEST_F(ImageTextureTest, PngPagesFollowTheGlobalScale) {
    Image_SetGlobalTextureScale(4);
    const Bytes image = Fixture_PngRgba(100, 60, Bytes(100 * 60 * 4, 200));
    for (bool scalable : {true, false}) {
        SCOPED_TRACE(scalable);
        GR_Texture* t = GR_Texture_CreateFromImage(image.data(), uint32_t(image.size()), nullptr, scalable, true);
        ASSERT_NE(t, nullptr);
        made.push_back(t);
        ASSERT_TRUE(GR_Texture_EnsureDevice(t));
        const int32_t w = scalable ? 25 : 100, h = scalable ? 15 : 60;
        EXPECT_EQ(t->device->desc.width, w);
        EXPECT_EQ(t->device->desc.height, h);
        EXPECT_EQ(Device(t)->levels.at(0), Bytes(size_t(w) * h * 4, 200));
    }
}

}  // namespace
