// A skin object (skeleton_skin_create) shown by two skeleton instances at
// once: each shows it, it lives through collections while either does, a
// copy shares it, and it dies once the last lets go.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "code/struct_support.h"
#include "runner/core/object_kinds.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_scramble.h"
#include "runner/sprite/skeleton_skin.h"
#include "runner/sprite/skeleton_sprite.h"

namespace {

// One slot whose attachment "body" is 16 wide in the default skin and 8 in "alt".
const char kAtlas[] = "p.png\nsize: 16,16\nbody\n  bounds: 0,0,16,16\n";
const char kJson[] = R"({"bones": [{"name": "root"}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
 "skins": [{"name": "default", "attachments": {"body": {"body": {"width": 16, "height": 16}}}},
           {"name": "alt", "attachments": {"body": {"body": {"width": 8, "height": 8}}}}],
 "animations": {"still": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}}}})";

class SharedSkin : public StructRuntimeTest {
protected:
    void SetUp() override {
        StructRuntimeTest::SetUp();
        SkeletonSprite_InstallRuntimeHooks();
        std::string texts = std::string(kJson) + kAtlas;
        auto* bytes = reinterpret_cast<uint8_t*>(texts.data());
        Skeleton_Scramble(bytes, std::strlen(kJson));
        Skeleton_Scramble(bytes + std::strlen(kJson), std::strlen(kAtlas));
        const uint32_t record[3] = {16, 16, 0};
        ASSERT_TRUE(data_.LoadFromChunk(bytes, uint32_t(std::strlen(kJson)), uint32_t(std::strlen(kAtlas)),
                                        reinterpret_cast<const uint8_t*>(record), 1, nullptr));
    }
    static float BodyWidth(const CSkeletonInstance& k) {
        const skel::Attachment* a = k.skeleton->slots[0]->attachment;
        return a ? static_cast<const skel::RegionAttachment*>(a)->width : -1;
    }
    CSkeletonSprite data_;
};

}  // namespace

TEST_F(SharedSkin, LivesWhileEitherInstanceShowsIt) {
    auto a = std::make_unique<CSkeletonInstance>(&data_);
    auto b = std::make_unique<CSkeletonInstance>(&data_);
    ASSERT_EQ(BodyWidth(*a), 16);
    auto* skin = new CSkeletonSkin(a->CreateSkin("mine", {"alt"}), true);
    auto* watch = new CWeakRef();
    GC_GetGlobalObject()->AddObjectByName("watch", watch);
    watch->Bind(skin);

    a->SetSkinObject(skin);
    b->SetSkinObject(skin);
    a->SetSkinObject(skin);  // shown already: no second use
    EXPECT_EQ(skin->users, 2);
    EXPECT_EQ(BodyWidth(*a), 8);
    EXPECT_EQ(BodyWidth(*b), 8);
    GC_CollectFull();
    ASSERT_EQ(watch->target, skin) << "kept by the instances that show it alone";

    // One instance goes back to a skin of the data: the other keeps showing the object.
    a->SetSkin("default");
    EXPECT_EQ(skin->users, 1);
    EXPECT_EQ(BodyWidth(*a), 16);
    GC_CollectFull();
    ASSERT_EQ(watch->target, skin);
    EXPECT_EQ(b->skeleton->skin, skin->skin);
    EXPECT_EQ(BodyWidth(*b), 8);

    // A copy shares the object rather than copying it.
    {
        CSkeletonInstance copy;
        copy.CopyFrom(*b);
        EXPECT_EQ(copy.skinObject, skin);
        EXPECT_EQ(skin->users, 2);
        EXPECT_EQ(BodyWidth(copy), 8);
    }
    EXPECT_EQ(skin->users, 1);

    // The last instance goes: nothing keeps the object any more.
    b.reset();
    EXPECT_EQ(skin->users, 0);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_EQ(BodyWidth(*a), 16);
}
