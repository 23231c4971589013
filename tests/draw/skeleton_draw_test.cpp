// Skeleton drawing into the recording device: premultiplied pages switch the
// blend to one / inverse source alpha for their draw and the normal blend
// comes back; straight pages leave the blend alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/gfx_fixture.h"
#include "platform/skeleton/skeleton.h"
#include "runner/draw/draw_switches.h"
#include "runner/draw/skeleton_draw.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_sprite.h"

namespace {

int32_t g_texture = -1;
void CreatePage(skel::AtlasPage* page, const char*) {
    page->rendererObject = new SkeletonPageTexture{nullptr, g_texture, true};
    page->width = page->height = 16;
}
void DisposePage(skel::AtlasPage* page) {
    delete static_cast<SkeletonPageTexture*>(page->rendererObject);
    page->rendererObject = nullptr;
}

const char kJson[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "a", "bone": "root", "attachment": "r"}],
  "skins": [{"name": "default", "attachments": {"a": {"r": {"width": 8, "height": 8}}}}]})";

class SkeletonDrawTest : public GfxRecordTest {
protected:
    void Load(bool premultiplied) {
        g_texture = Texture_CreateEmpty(16, 16, false, false, 6);
        skel::SetAtlasTextureHooks({CreatePage, DisposePage});
        const std::string atlas = std::string("p.png\nsize: 16,16\npma: ") + (premultiplied ? "true" : "false") +
                                  "\nr\n  bounds: 0,0,8,8\n";
        sprite_.atlas = skel::Atlas_Create(atlas.data(), atlas.size(), "", nullptr);
        sprite_.reader = skel::SkeletonJson_Create(sprite_.atlas);
        sprite_.data = skel::SkeletonJson_ReadSkeletonData(sprite_.reader, kJson);
        ASSERT_TRUE(sprite_.data) << sprite_.reader->error;
    }
    void TearDown() override {
        skel::SetAtlasTextureHooks({CreatePage, DisposePage});
        sprite_.Free();
        Texture_FreeAll();
        g_DrawSwitches = DrawSwitches{};
        GfxRecordTest::TearDown();
    }
    // Draws the skeleton at (20, 20); the blend descriptions bound for its draws.
    std::vector<GpuBlendDesc> Draw() {
        CSkeletonInstance k(&sprite_);
        k.ComputePose(0, 1, 1, 0, nullptr, nullptr);
        Graphics_Flush();
        Rec().ClearLog();
        SkeletonDraw_Render(&sprite_, k.skeleton, 20, 20, 0xFFFFFF, 1, 0);
        Graphics_Flush();
        std::vector<GpuBlendDesc> bound;
        GpuBlendDesc current = last_;
        for (const RecordCall& c : Rec().Log()) {
            if (c.op == kRecord_SetBlendState) current = Rec().BlendOf(c);
            if (c.op == kRecord_Draw) bound.push_back(current);
        }
        return bound;
    }
    void Normal() {
        for (int32_t id : {6, 34}) g_RenderStateManager.SetRenderState(id, 5);
        for (int32_t id : {7, 35}) g_RenderStateManager.SetRenderState(id, 6);
        last_.src = last_.srcAlpha = 5;
        last_.dest = last_.destAlpha = 6;
    }
    CSkeletonSprite sprite_;
    GpuBlendDesc last_;
};

}  // namespace

TEST_F(SkeletonDrawTest, PremultipliedPageBlendsOneInverseAlphaAndRestores) {
    Load(true);
    Normal();
    const std::vector<GpuBlendDesc> bound = Draw();
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].src, kGpuBlend_One);
    EXPECT_EQ(bound[0].dest, kGpuBlend_InvSrcAlpha);
    EXPECT_EQ(bound[0].srcAlpha, kGpuBlend_One);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(6), 5u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(7), 6u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(34), 5u);
}

TEST_F(SkeletonDrawTest, StraightPagesAndOtherBlendsAreLeftAlone) {
    Load(false);
    Normal();
    std::vector<GpuBlendDesc> bound = Draw();
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].src, kGpuBlend_SrcAlpha);
    // A premultiplied page under a blend the script chose: nothing is switched.
    sprite_.Free();
    Load(true);
    g_RenderStateManager.SetRenderState(7, 2);  // additive
    bound = Draw();
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].src, kGpuBlend_SrcAlpha);
    EXPECT_EQ(bound[0].dest, kGpuBlend_One);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(6), 5u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(7), 2u);
}
