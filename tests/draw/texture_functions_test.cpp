// The texture builtins: the global scale's refusals, sizes and UVs of pages
// and entry handles, texture groups added by scripts (names, files, buffers,
// descriptions) and the vector sprite cache's settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/draw/texture_functions.h"
#include "runner/draw/texture_group_functions.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "platform/gpu/record/record_device.h"
#include "runner/data/command_line.h"
#include "runner/gfx/device.h"
#include "support/capture.h"

namespace {

class TextureFunctions : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        Texture_ResetTable();
        TextureFunctions_Register();
        VectorSpriteCacheFunctions_Register();
        for (const BuiltinFunctionEntry& b : TextureGroupFunctions_Builtins())
            Function_Add(b.name, b.function, b.argCount, 1);
        Error_SetThrowing(true);
    }
    void TearDown() override {
        TextureLoadManager::Reset();
        TextureGroup_FreeAll();
        Texture_ResetTable();
        Image_SetGlobalTextureScale(1);
        FileBuiltinsTest::TearDown();
    }
    static HeldValue Call(const char* name, std::vector<RValue> args) { return CallTaking(name, std::move(args)); }
    static std::string Raised(const char* name, std::vector<RValue> args) {
        return RaisedTaking(name, std::move(args));
    }
    static std::vector<double> Numbers(const RValue& v) {
        std::vector<double> out;
        for (int32_t i = 0; i < RValue_ArrayLength(&v); ++i) out.push_back(RealOf(*RValue_ArrayElementPtr(&v, i)));
        return out;
    }
    // An array of the names, then a reference to the buffer.
    static RValue Textures(std::vector<RValue> names, int32_t buffer) {
        ArrayRecord* list = Array_New();
        RValue textures{};
        textures.kind = KIND_ARRAY;
        textures.arr = list;
        RValue ref{};
        RValue_InitRef(&ref, REFTYPE_BUFFER, buffer);
        names.push_back(ref);
        for (RValue& item : names) {
            ArrayRecord_Append(list, &item);
            RValue_Release(&item);
        }
        return textures;
    }
    // A page of `width` texels whose device texture holds only `device` of them.
    static int32_t Page(int32_t width, int32_t device) {
        const int32_t id = Texture_CreateFromPageData(nullptr, 0, false);
        TexturePage* p = Texture_GetRecord(id);
        p->width = int16_t(width);
        p->height = int16_t(width);
        p->texelWidth = p->texelHeight = 1.0f / float(device);
        return id;
    }
};

TEST_F(TextureFunctions, GlobalScaleTakesOnlyPositivePowersOfTwo) {
    const std::string refusal = "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)";
    for (const int32_t bad : {3, 0, -2}) {
        Image_SetGlobalTextureScale(4);
        EXPECT_EQ(Raised("texture_global_scale", {Real(bad)}), refusal) << bad;
        EXPECT_EQ(Image_GlobalTextureScale(), 4) << bad;
    }
    for (const int32_t good : {1, 2, 8}) {
        EXPECT_EQ(Raised("texture_global_scale", {Real(good)}), "") << good;
        EXPECT_EQ(Image_GlobalTextureScale(), good);
    }
}

TEST_F(TextureFunctions, SizesAndUVsOfPagesAndEntries) {
    const int32_t clamped = Page(64, 32), plain = Page(16, 16);
    TexturePageEntry entry{8, 4, 8, 8, 2, 0, 8, 8, 16, 8, int16_t(clamped)};
    const double handle = TPE_Handle(&entry);
    struct Case {
        const char* name;
        double value;
        double expected;
    } cases[] = {
        {"texture_get_width", -1, 1},       {"texture_get_width", double(plain), 1},
        {"texture_get_width", double(clamped), 2},  {"texture_get_height", double(clamped), 2},
        {"texture_get_width", handle, 2},   {"texture_get_width", 1e6, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RealOf(Call(c.name, {Real(c.value)})), c.expected) << c.name << " " << c.value;
    EXPECT_EQ(Numbers(Call("texture_get_uvs", {Real(clamped)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Numbers(Call("texture_get_uvs", {Real(handle)})),
              (std::vector<double>{8.0 / 32, 4.0 / 32, 16.0 / 32, 12.0 / 32, 2, 0, 0.5, 1}));
    TPE_WithdrawHandle(int32_t(handle));
}

TEST_F(TextureFunctions, VectorSpriteCacheSettings) {
    EXPECT_EQ(RealOf(Call("vector_sprite_cache_get_limit", {})), 33554432);
    EXPECT_EQ(RealOf(Call("vector_sprite_cache_get_prune_age", {})), 1800);
    EXPECT_EQ(RealOf(Call("vector_sprite_cache_get_oldest_entry_age", {})), -1);
    struct Case {
        double given, stored;
    } fractions[] = {{2, 1}, {-0.5, 0}, {0.25, 0.25}};
    for (const Case& c : fractions) {
        Call("vector_sprite_cache_prune_fraction", {Real(c.given)});
        EXPECT_EQ(RealOf(Call("vector_sprite_cache_get_prune_fraction", {})), c.stored) << c.given;
    }
}

TEST_F(TextureFunctions, AddedGroupsFindTheirFilesAndHoldTheirBuffers) {
    Put(area_ + "both.png", "s");
    Put(game_ + "both.png", "g");
    Put(game_ + "game.png", "g");
    const int32_t buffer = Buffer_Create(16, 1, 1);
    RValue textures = Textures({Str("both.png"), Str("game.png")}, buffer);
    EXPECT_EQ(Raised("texturegroup_add", {Str("Extra"), textures, Str("{\"sprites\": []}")}), "");
    const TextureGroup* g = TextureGroup_Find("extra");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->loadType, kTextureGroup_Added);
    EXPECT_EQ(g->paths[0], area_ + "both.png") << "the save area comes before the game's folder";
    EXPECT_EQ(g->paths[1], game_ + "game.png");
    EXPECT_EQ(g->buffers[2], buffer);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 1);
    ASSERT_EQ(g->textures.size(), 3u);
    EXPECT_EQ(Texture_GetRecord(g->textures[0])->dataFileIndex, -2);

    EXPECT_EQ(Raised("texturegroup_add", {Str("EXTRA"), Str("game.png"), Str("{}")}),
              "texturegroup_add(): error - texture group with name \"EXTRA\" already exists\n");
    EXPECT_EQ(RealOf(Call("texturegroup_delete", {Str("eXtra")})), 1);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 0);
    EXPECT_EQ(RealOf(Call("texturegroup_delete", {Str("extra")})), 0);
    EXPECT_EQ(RealOf(Call("texturegroup_delete", {Str("Default")})), 0);
}

TEST_F(TextureFunctions, AddRefusals) {
    Put(game_ + "game.png", "g");
    RValue stale{};
    RValue_InitRef(&stale, REFTYPE_BUFFER, 40);
    EXPECT_EQ(Raised("texturegroup_add", {Str("a"), Str("missing.png"), Str("{}")}),
              "unable to find texture missing.png\n");
    EXPECT_EQ(Raised("texturegroup_add", {Str("a"), stale, Str("{}")}), "invalid buffer reference");
    EXPECT_EQ(Raised("texturegroup_add", {Str("a"), Str("game.png"), Str("{\"sprites\": ")}).rfind(
                  "json parsing error - ", 0),
              0u);
    EXPECT_EQ(Raised("texturegroup_add", {Str("a"), Str("../../../../../etc/hostname"), Str("{}")}).rfind("unable to find", 0),
              0u)
        << "names stay inside the sandbox";
    EXPECT_EQ(TextureGroup_Find("a"), nullptr) << "a refused add makes nothing";
}

// An added group's pages load as the data file's do: from its files, or
// from copies of its buffers taken when they load; deleting the group frees them.
TEST_F(TextureFunctions, AddedGroupsLoadTheirPagesThroughTheLoadManager) {
    auto raw = [](uint32_t w, uint32_t h) {
        std::string b = "RAW ";
        for (uint32_t v : {w, h, 0u})
            for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
        return b + std::string(w * h * 4, '\x40');
    };
    Put(game_ + "page.raw", raw(4, 2));
    const std::string bytes = raw(2, 8);
    const int32_t buffer = Buffer_Create(int32_t(bytes.size()), 1, 1);
    std::memcpy(Buffer_Get(buffer)->data, bytes.data(), bytes.size());
    RValue textures = Textures({Str("page.raw")}, buffer);
    ASSERT_EQ(Raised("texturegroup_add", {Str("Loose"), textures, Str("{}")}), "");
    int32_t index = -1;
    const TextureGroup* g = TextureGroup_Find("loose", &index);
    ASSERT_NE(g, nullptr);
    const std::vector<int32_t> ids = g->textures;
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Unloaded);

    TextureLoadManager::SetAsynchronous(false);
    ASSERT_TRUE(TextureLoadManager::LoadGroup(index, false, false));
    EXPECT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Loaded);
    EXPECT_EQ(Texture_GetRecord(ids[0])->width, 4);
    EXPECT_EQ(Texture_GetRecord(ids[1])->height, 8);
    // The page owns a copy: the buffer may change or go.
    EXPECT_NE(Texture_GetRecord(ids[1])->texture->sourceImage, Buffer_Get(buffer)->data);

    EXPECT_EQ(RealOf(Call("texturegroup_delete", {Str("LOOSE")})), 1);
    EXPECT_EQ(Texture_GetRecord(ids[0]), nullptr) << "a deleted group's pages go with it";
    EXPECT_EQ(TextureGroup_Find("loose"), nullptr);
    TextureLoadManager::SetAsynchronous(true);
}

// Readiness, prefetching and flushing by page and by group name, loads of
// a group already there, the mode switches and the debug level.
TEST_F(TextureFunctions, PagesAndGroupsReadiedAndFlushed) {
    std::string raw = "RAW ";
    for (uint32_t v : {2u, 2u, 0u})
        for (int i = 0; i < 4; ++i) raw.push_back(char(v >> (8 * i)));
    raw += std::string(16, '\x40');
    Put(game_ + "p0.raw", raw);
    Put(game_ + "p1.raw", raw);
    ASSERT_EQ(Raised("texturegroup_add", {Str("Pair"), StrArray({"p0.raw", "p1.raw"}), Str("{}")}), "");
    int32_t index = -1;
    const std::vector<int32_t> ids = TextureGroup_Find("pair", &index)->textures;
    GR_D3D_Device = GpuDevice_CreateRecord(8, 8);  // device objects need a device
    TextureLoadManager::SetAsynchronous(false);
    auto ready = [&](RValue what) { return RealOf(Call("texture_is_ready", {what})); };
    EXPECT_EQ(ready(Str("PAIR")), 0);
    EXPECT_EQ(RealOf(Call("texture_prefetch", {Real(ids[0])})), -1);
    EXPECT_EQ(ready(Real(ids[0])), 1);
    EXPECT_EQ(ready(Str("pair")), 0) << "one page of two";
    EXPECT_EQ(RealOf(Call("texture_prefetch", {Str("pAir")})), -1);
    EXPECT_EQ(ready(Str("pair")), 1);
    EXPECT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Fetched);

    // Already loaded and fetched, or loaded when no fetch is asked: nothing queued.
    TextureLoadManager::SetAsynchronous(true);
    EXPECT_EQ(RealOf(Call("texturegroup_load", {Str("pair")})), 0);
    EXPECT_EQ(RealOf(Call("texturegroup_load", {Str("pair"), Bool(false)})), 0);
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 0);

    GR_SetTextureDebugLevel(0);
    ConsoleCapture log;
    EXPECT_EQ(RealOf(Call("texture_debug_messages", {Real(1)})), -1);
    EXPECT_EQ(GR_TextureDebugLevel(), 1);
    EXPECT_EQ(RealOf(Call("texture_flush", {Real(ids[1])})), -1);
    EXPECT_EQ(ready(Real(ids[1])), 0);
    EXPECT_EQ(ready(Real(ids[0])), 1);
    EXPECT_TRUE(log.contains("Texture flushed - Group: \"Pair\"")) << log.all();
    EXPECT_EQ(RealOf(Call("texture_debug_messages", {Real(0)})), -1);
    EXPECT_EQ(RealOf(Call("texture_flush", {Str("PAIR")})), -1);
    EXPECT_EQ(ready(Real(ids[0])), 0);
    EXPECT_EQ(log.lines().size(), 1u) << "level 0 logs nothing";
    EXPECT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Loaded) << "the pages stay, their device objects went";

    // Explicit mode with the debug window, then automatic loading alone back.
    const uint32_t flags = g_RunSettings.debugOverlayFlags;
    EXPECT_EQ(RealOf(Call("texturegroup_set_mode", {Bool(true), Bool(true)})), -1);
    EXPECT_FALSE(TextureLoadManager::ImplicitLoading());
    EXPECT_TRUE(TextureLoadManager::Debug());
    EXPECT_EQ(g_RunSettings.debugOverlayFlags & 0x40000080u, 0x40000080u);
    EXPECT_EQ(RealOf(Call("texturegroup_set_mode", {Bool(false)})), -1);
    EXPECT_TRUE(TextureLoadManager::ImplicitLoading());
    EXPECT_TRUE(TextureLoadManager::Debug()) << "only the first argument given";
    Call("texturegroup_set_mode", {Bool(false), Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayFlags & 0x80u, 0u);
    EXPECT_NE(g_RunSettings.debugOverlayFlags & 0x40000000u, 0u) << "closing the window leaves the overlay open";
    g_RunSettings.debugOverlayFlags = flags;
    Call("texturegroup_delete", {Str("pair")});
    GR_Texture_ReleaseAllDevice();
    delete GR_D3D_Device;
    GR_D3D_Device = nullptr;
}

// What the group builtins answer with no group of the name, or the wrong count.
TEST_F(TextureFunctions, GroupBuiltinsWithoutTheirGroup) {
    const HeldValue names = Call("texturegroup_get_names", {});
    EXPECT_NE(RValue_GetKind(&names), KIND_ARRAY) << "no group: nothing stored";
    EXPECT_EQ(Numbers(Call("texturegroup_get_sprites", {Str("none")})), std::vector<double>{});
    for (const char* name :
         {"texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts", "texturegroup_get_tilesets"})
        EXPECT_EQ(Raised(name, {Str("a"), Str("b")}), std::string(name) + "() - needs the name of the texture group")
            << name;
    EXPECT_EQ(RealOf(Call("texturegroup_load", {Real(42)})), -1);
    EXPECT_EQ(RealOf(Call("texturegroup_exists", {Real(0)})), 0);
    EXPECT_EQ(RealOf(Call("texture_is_ready", {Str("none")})), 0);
    EXPECT_EQ(RealOf(Call("texture_flush", {Real(0)})), -1);
}

}  // namespace
