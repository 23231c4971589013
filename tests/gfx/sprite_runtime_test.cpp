// Sprites made while the game runs: strips cut into frames, "data:" URIs,
// the save area before the game's folder, refused images, the colours a page
// gets, the edits (duplicate, assign, merge, alpha from a sprite), and the
// asynchronous loads with their image-loaded events.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/image_jobs.h"
#include "runner/run/job_manager.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/sprite_async.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/skeleton_textures.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "support/loopback_http.h"

namespace {

// RGBA pixels of a w x h image: pixel (x, y) has red x, green y, blue 7, and
// the alpha `alpha(x, y)`.
std::vector<uint8_t> Pixels(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& alpha) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = 7, q[3] = alpha(x, y);
        }
    return p;
}

std::string Png(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& alpha) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> p = Pixels(w, h, alpha);
    EXPECT_TRUE(PNG_Encode(p.data(), w, h, &out));
    return std::string(out.begin(), out.end());
}
uint8_t Opaque(int32_t, int32_t) { return 255; }

class SpriteRuntimeTest : public AsyncEventsTest {
protected:
    void SetUp() override {
        AsyncEventsTest::SetUp();
        Texture_ResetTable();
        Sprite_Init();
        SpriteFrames_Install();
        TextureLoadManager::Init();
        SpriteAsync_Install();
        Image_SetJobSubmitter(Hold);
        jobs().clear();
        AsyncEvent_SetDispatcher(RecordWithHttp);
        http().clear();
    }
    void TearDown() override {
        Settle();
        TextureLoadManager::Reset();
        TextureLoadManager::SetSpriteLoadServices({});
        Image_SetJobSubmitter(nullptr);
        Sprite_FreeAll();
        Sprite_SetDeleteListener(nullptr);
        Sprite_SetFrameReleaser(nullptr);
        Texture_FreeAll();
        AsyncEventsTest::TearDown();
    }

    // Decode jobs wait here until the test runs them.
    struct Job {
        int (*function)(void*);
        void* argument;
    };
    static std::vector<Job>& jobs() {
        static std::vector<Job> j;
        return j;
    }
    static bool Hold(int (*function)(void*), void* argument, int32_t) {
        jobs().push_back({function, argument});
        return true;
    }
    static void RunJobs() {
        std::vector<Job> now;
        now.swap(jobs());
        for (const Job& j : now) j.function(j.argument);
    }
    // Reads and decodes on the job manager's workers instead of held jobs.
    static void StartWorkers(int32_t count) {
        JobManager_Create(count);
        TextureLoadManager::SetJobServices(
            {[](int (*fn)(void*), void* arg, int32_t token, const int32_t* deps, int32_t n) {
                 return g_JobManager->SubmitJob(fn, arg, token, deps, n, false) >= 0;
             },
             [] { return g_JobManager->CreateTaskToken(); }, [](int32_t t) { g_JobManager->ReleaseTaskToken(t); }});
        Image_SetJobSubmitter([](int (*fn)(void*), void* arg, int32_t token) {
            return g_JobManager->SubmitJob(fn, arg, token, nullptr, 0, false) >= 0;
        });
    }
    static void StopWorkers() {
        JobManager_Free();
        TextureLoadManager::SetJobServices({});
        Image_SetJobSubmitter(Hold);
    }
    // Held decodes run, then a frame's load step and event pass.
    static void Settle() {
        RunJobs();
        TextureLoadManager::Process();
        HandleHttpEvents();
    }
    // The event of a sprite number; finished loads come in no fixed order.
    static size_t EventOf(double id) {
        for (size_t i = 0; i < events().size(); ++i)
            if (events()[i].id == id) return i;
        ADD_FAILURE() << "no event for " << id;
        return 0;
    }
    static std::vector<double>& http() {
        static std::vector<double> h;
        return h;
    }
    // Image-loaded events only (a download's progress events are the HTTP layer's).
    static void RecordWithHttp(int32_t number) {
        if (number != 60) return;
        Record(number);
        http().push_back(Field("http_status"));
    }

    int32_t Add(const std::string& name, int32_t frames, bool removeBack = false) {
        return Sprite_Add(name.c_str(), frames, 0, removeBack, false, false, 0, 0);
    }
    // The page's RGBA bytes of a frame's texture.
    static const uint8_t* PageBytes(const CSprite* s, int32_t frame) {
        const TexturePage* p = Texture_GetRecord(s->textures[frame]);
        return p && p->texture ? p->texture->pixels : nullptr;
    }
};

TEST_F(SpriteRuntimeTest, StripsAreCutIntoEqualFrames) {
    Put(game_ + "strip.png", Png(128, 32, Opaque));
    struct Case {
        int32_t frames;
        int32_t expectCount, expectWidth;
    } cases[] = {{4, 4, 32}, {3, 3, 42}, {0, 1, 128}, {-2, 1, 128}};
    for (const Case& c : cases) {
        const int32_t n = Add("strip.png", c.frames);
        const CSprite* s = Sprite_Get(n);
        ASSERT_NE(s, nullptr) << c.frames;
        EXPECT_EQ(s->numFrames, c.expectCount) << c.frames;
        EXPECT_EQ(s->width, c.expectWidth) << c.frames;
        EXPECT_EQ(s->height, 32);
        EXPECT_EQ(s->collisionKind, 0) << "sprite_add makes no masks";
        EXPECT_FALSE(s->masksBuilt);
        // The last frame starts at column (count - 1) x width of the strip.
        const CBitmap32* last = s->bitmaps[c.expectCount - 1];
        EXPECT_EQ(last->GetWidth(), c.expectWidth);
        EXPECT_EQ(last->GetData()[0] >> 16 & 0xFF, uint32_t((c.expectCount - 1) * c.expectWidth)) << c.frames;
        EXPECT_EQ(s->pageEntryCount, c.expectCount);
    }
}

TEST_F(SpriteRuntimeTest, APngDrawsItsOwnColours) {
    // The page a frame draws from holds the file's bytes exactly: red first.
    Put(area_ + "c.png", Png(4, 2, [](int32_t x, int32_t) { return uint8_t(60 * x); }));
    const CSprite* s = Sprite_Get(Add("c.png", 1));
    ASSERT_NE(s, nullptr);
    const std::vector<uint8_t> expected = Pixels(4, 2, [](int32_t x, int32_t) { return uint8_t(60 * x); });
    const uint8_t* page = PageBytes(s, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(page, page + 4 * 4), std::vector<uint8_t>(expected.begin(), expected.begin() + 16));
    // The frame's bitmap holds the same pixel as a 0xAARRGGBB word.
    EXPECT_EQ(s->bitmaps[0]->GetData()[4 + 3], 0xB4030107u);
}

TEST_F(SpriteRuntimeTest, DataUrisAndTheSaveAreaBeforeTheGame) {
    const std::string png = Png(6, 3, Opaque);
    std::vector<char> b64(png.size() * 2 + 8);
    Base64_Encode(png.data(), png.size(), b64.data(), b64.size());
    const CSprite* fromUri = Sprite_Get(Add(std::string("data:image/png;base64,") + b64.data(), 3));
    ASSERT_NE(fromUri, nullptr);
    EXPECT_EQ(fromUri->numFrames, 3);
    EXPECT_EQ(fromUri->width, 2);

    Put(area_ + "both.png", Png(2, 2, Opaque));
    Put(game_ + "both.png", Png(8, 8, Opaque));
    const CSprite* both = Sprite_Get(Add("both.png", 1));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->width, 2) << "the save area's file wins";
}

TEST_F(SpriteRuntimeTest, RefusedNamesAndImagesLeaveNoSprite) {
    const std::string png = Png(4, 4, Opaque);
    Put(game_ + "garbage.png", "not an image at all");
    Put(game_ + "short.png", png.substr(0, png.size() / 2));
    Put(game_ + "gnf.png", std::string("GNF ") + png);
    Put(game_ + "header.png", png.substr(0, 6));
    Put(game_ + "narrow.png", png);
    const int32_t before = Sprite_TableSize();
    for (const char* name : {"missing.png", "garbage.png", "short.png", "gnf.png", "header.png", "data:no comma"}) {
        EXPECT_EQ(Add(name, 1), -1) << name;
        EXPECT_EQ(Sprite_TableSize(), before) << name << ": the number is handed out again";
    }
    EXPECT_EQ(Add("narrow.png", 5), -1) << "more frames than columns";
    EXPECT_EQ(Sprite_Add(nullptr, 1, 0, false, false, false, 0, 0), -1);
    EXPECT_EQ(Add("narrow.png", 1), before);
}

TEST_F(SpriteRuntimeTest, CompressedTexturesBecomeOneFrameWithoutPixels) {
    // A DXT5 DDS of 8 x 6 and an ASTC file of 20 x 12 (sizes at bytes 7 and 10).
    std::string dds(128 + 64, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&dds[at], &v, 4); };
    std::memcpy(&dds[0], "DDS ", 4);
    put(4, 124), put(12, 6), put(16, 8), put(76, 32), put(80, 4);
    std::memcpy(&dds[84], "DXT5", 4);
    std::string astc(16 + 64, '\0');
    const uint8_t head[16] = {0x13, 0xAB, 0xA1, 0x5C, 4, 4, 1, 20, 0, 0, 12, 0, 0, 1, 0, 0};
    std::memcpy(&astc[0], head, 16);
    Put(game_ + "t.dds", dds);
    Put(game_ + "t.astc", astc);
    Put(game_ + "bad.astc", astc.substr(0, 10));
    struct Case {
        const char* file;
        int32_t width, height, format;
    } cases[] = {{"t.dds", 8, 6, 5}, {"t.astc", 20, 12, 17}};
    for (const Case& c : cases) {
        const CSprite* s = Sprite_Get(Add(c.file, 3));
        ASSERT_NE(s, nullptr) << c.file;
        EXPECT_EQ(s->numFrames, 1) << c.file << ": a compressed texture is one frame";
        EXPECT_EQ(s->width, c.width) << c.file;
        EXPECT_EQ(s->height, c.height) << c.file;
        EXPECT_EQ(s->textureFormat, c.format) << c.file;
        EXPECT_EQ(s->bitmaps, nullptr) << c.file;
        EXPECT_EQ(s->bboxRight, 0) << c.file;
        ASSERT_EQ(s->pageEntryCount, 1) << c.file;
        EXPECT_EQ(TPE_TextureId(*s->pageEntries[0]), s->textures[0]) << c.file;
    }
    EXPECT_EQ(Add("bad.astc", 1), -1) << "a short header";
}

TEST_F(SpriteRuntimeTest, ReplaceKeepsTheNumberAndBuildsMasks) {
    Put(game_ + "a.png", Png(8, 8, Opaque));
    Put(game_ + "b.png", Png(16, 4, [](int32_t x, int32_t) { return x < 8 ? 255 : 0; }));
    const int32_t n = Add("a.png", 1);
    EXPECT_TRUE(Sprite_Replace(n, "b.png", 2, 1, true, false, true, 0, 0));
    const CSprite* s = Sprite_Get(n);
    EXPECT_EQ(s->index, n);
    EXPECT_STREQ(Sprite_GetName(n), "__newsprite0");
    EXPECT_EQ(s->numFrames, 2);
    EXPECT_TRUE(s->masksBuilt);
    EXPECT_FALSE(Sprite_Replace(n, "missing.png", 1, 1, false, false, true, 0, 0));
    EXPECT_FALSE(Sprite_Replace(n + 5, "b.png", 1, 1, false, false, true, 0, 0));
}

TEST_F(SpriteRuntimeTest, DuplicateAssignAndMerge) {
    Put(game_ + "big.png", Png(96, 32, Opaque));
    Put(game_ + "small.png", Png(32, 16, [](int32_t x, int32_t) { return x % 16 < 4 ? 255 : 0; }));
    const int32_t big = Add("big.png", 3), small = Add("small.png", 2);
    CSprite* b = Sprite_Get(big);
    b->collisionKind = SPRITE_COLLISION_PRECISE;
    b->transparent = true;
    Sprite_BuildDefaultMasks(b);
    ASSERT_TRUE(b->masksBuilt);

    const int32_t copy = Sprite_Duplicate(big);
    const CSprite* c = Sprite_Get(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->numFrames, 3);
    EXPECT_NE(c->bitmaps[0], b->bitmaps[0]);
    EXPECT_NE(c->textures[0], b->textures[0]);
    EXPECT_FALSE(c->masksBuilt) << "a duplicate has no masks until asked";
    EXPECT_STREQ(Sprite_GetName(copy), ("__newsprite" + std::to_string(copy)).c_str());
    EXPECT_EQ(Sprite_Duplicate(copy + 10), -1);

    // Assign keeps the destination's number and name.
    EXPECT_TRUE(Sprite_Assign(small, big));
    EXPECT_EQ(Sprite_Get(small)->numFrames, 3);
    EXPECT_EQ(Sprite_Get(small)->index, small);
    EXPECT_STREQ(Sprite_GetName(small), ("__newsprite" + std::to_string(small)).c_str());
    EXPECT_FALSE(Sprite_Assign(small, 99));

    // Two 16 x 16 frames merged into three 32 x 32 ones: five of 32 x 32, the
    // added ones grown by pixel repetition.
    const int32_t two = Add("small.png", 2);
    Sprite_AddFromSprite(Sprite_Get(copy), Sprite_Get(two));
    const CSprite* m = Sprite_Get(copy);
    ASSERT_EQ(m->numFrames, 5);
    ASSERT_EQ(m->bitmapCount, 5);
    ASSERT_EQ(m->pageEntryCount, 5);
    EXPECT_EQ(m->bitmaps[4]->GetWidth(), 32);
    EXPECT_EQ(m->bitmaps[4]->GetData()[7] >> 24, 255u) << "column 7 repeats column 3";
    EXPECT_EQ(m->bitmaps[4]->GetData()[8] >> 24, 0u);
}

TEST_F(SpriteRuntimeTest, MergeIntoADataFileSpriteIsRefused) {
    Put(game_ + "s.png", Png(4, 4, Opaque));
    const int32_t n = Add("s.png", 1);
    CSprite* s = Sprite_Get(n);
    s->fromDataFile = true;
    const int32_t other = Add("s.png", 1);
    EXPECT_EQ(RaisedMessage([&] { Sprite_AddFromSprite(s, Sprite_Get(other)); }),
              "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
    EXPECT_EQ(s->numFrames, 1);
}

TEST_F(SpriteRuntimeTest, AlphaFromASpriteCyclesItsFrames) {
    // Source frames: 0 grey 90, 1 grey 200 (red = green = blue); target opaque.
    const int32_t target = Sprite_CreateNew(nullptr), source = Sprite_CreateNew(nullptr);
    const CBitmap32 white(2, 2, 0xFFFFFF), dark(2, 2, 0x5A5A5A), light(2, 2, 0xC8C8C8);
    for (int32_t f = 0; f < 3; ++f) Sprite_AddFrameFromBitmap(Sprite_Get(target), &white, false, false, true);
    Sprite_AddFrameFromBitmap(Sprite_Get(source), &dark, false, false, true);
    Sprite_AddFrameFromBitmap(Sprite_Get(source), &light, false, false, true);
    Sprite_SetAlphaFromSprite(Sprite_Get(target), Sprite_Get(source));
    const CSprite* t = Sprite_Get(target);
    const uint32_t expected[] = {90, 200, 90};
    for (int32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(t->bitmaps[f]->GetData()[0] >> 24, expected[f]) << f;
        EXPECT_EQ(PageBytes(t, f)[3], expected[f]) << f;
    }
}

// ---- asynchronous loads ------------------------------------------------------------------

TEST_F(SpriteRuntimeTest, AsyncLoadsEndInTheirEvents) {
    // 96 x 32, three frames, each opaque at its columns 4..27.
    Put(game_ + "three.png", Png(96, 32, [](int32_t x, int32_t) { return x % 32 >= 4 && x % 32 <= 27 ? 255 : 0; }));
    Put(game_ + "text.png", "just text, no image");
    const int32_t missing = Sprite_AddExt("nowhere.png", 1, 0, 0, false);
    EXPECT_EQ(missing, -1);
    const int32_t n = Sprite_AddExt("three.png", 3, 2, 3, false);
    const int32_t bad = Sprite_AddExt("text.png", 1, 0, 0, false);
    ASSERT_GE(n, 0);
    EXPECT_EQ(Sprite_Get(n)->numFrames, 0) << "empty until the load finishes";
    Settle();
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[EventOf(-1)].status, -3);
    EXPECT_EQ(events()[EventOf(bad)].status, -5);
    EXPECT_EQ(events()[EventOf(n)].status, 0);
    EXPECT_EQ(http()[EventOf(n)], 200);
    const CSprite* s = Sprite_Get(n);
    ASSERT_EQ(s->numFrames, 3);
    EXPECT_EQ(s->width, 32);
    EXPECT_EQ(s->originX, 2);
    for (int32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(s->pageEntries[f]->targetX, 4) << f;
        EXPECT_EQ(s->pageEntries[f]->targetWidth, 24) << f;
        EXPECT_EQ(s->pageEntries[f]->sourceX, 32 * f + 4) << f;
        EXPECT_EQ(TPE_TextureId(*s->pageEntries[f]), s->textures[0]) << f;
    }
    EXPECT_EQ(s->bboxLeft, 4);
    EXPECT_EQ(s->bboxRight, 27);
    EXPECT_EQ(TextureLoadManager::AsyncLoadCount(), 0);
}

TEST_F(SpriteRuntimeTest, AFrameWithoutPixelsGetsAOnePixelEntry) {
    Put(game_ + "half.png", Png(8, 4, [](int32_t x, int32_t) { return x < 4 ? 255 : 0; }));
    const int32_t n = Sprite_AddExt("half.png", 2, 0, 0, true);
    Settle();
    const CSprite* s = Sprite_Get(n);
    ASSERT_EQ(s->numFrames, 2);
    EXPECT_EQ(s->pageEntries[1]->targetX, 0);
    EXPECT_EQ(s->pageEntries[1]->targetWidth, 1);
    EXPECT_EQ(s->bboxRight, 3);
}

TEST_F(SpriteRuntimeTest, DeletingTheSpriteDuringItsDecodeIsSafe) {
    Put(game_ + "d.png", Png(16, 16, Opaque));
    const int32_t n = Sprite_AddExt("d.png", 1, 0, 0, true);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_TRUE(Sprite_Delete(n));
    const int32_t reuse = Sprite_CreateNew(nullptr);  // a new sprite of its own number
    Settle();  // the decode ends after the sprite went: its pixels are freed
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].status, -2);
    EXPECT_EQ(Sprite_Get(reuse)->numFrames, 0) << "no load writes another sprite";
    EXPECT_EQ(Sprite_Get(n), nullptr);
    EXPECT_EQ(TextureLoadManager::AsyncLoadCount(), 0);
}

TEST_F(SpriteRuntimeTest, UrlLoadsReportTheServersStatus) {
    // The loopback server's /status/404 answers with a text body: a failure.
    LoopbackHttpServer server;
    server.Serve("/img.png", Png(8, 4, Opaque));
    const int32_t ok = Sprite_AddExt(server.Url("/img.png").c_str(), 2, 0, 0, false);
    const int32_t text = Sprite_AddExt(server.Url("/text").c_str(), 1, 0, 0, false);
    const int32_t missing = Sprite_AddExt(server.Url("/status/404").c_str(), 1, 0, 0, false);
    const int32_t synchronous = Sprite_Add(server.Url("/status/404").c_str(), 1, 0, false, false, false, 0, 0);
    ASSERT_GE(ok, 0);
    ASSERT_GE(synchronous, 0);
    for (int32_t i = 0; i < 400 && events().size() < 4; ++i) {
        Settle();
        usleep(5000);
    }
    ASSERT_EQ(events().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        if (events()[i].id == ok) {
            EXPECT_EQ(events()[i].status, 0);
            EXPECT_EQ(http()[i], 200);
            EXPECT_EQ(Sprite_Get(ok)->numFrames, 2);
        } else if (events()[i].id == text) {
            EXPECT_EQ(events()[i].status, -5) << "a text body is no image";
            EXPECT_EQ(http()[i], 200);
        } else if (events()[i].id == missing) {
            EXPECT_EQ(events()[i].status, -4);
            EXPECT_EQ(http()[i], 404);
        } else {
            EXPECT_EQ(events()[i].id, synchronous);
            EXPECT_EQ(events()[i].status, -1) << "an error page is not a load";
            EXPECT_EQ(http()[i], 404);
        }
    }
}

TEST_F(SpriteRuntimeTest, LoadsDecodeOnWorkersWhileTheMainThreadDeletes) {
    // Reads and decodes run on the job manager's workers while the main thread steps
    // the manager, deletes one sprite mid-load and finally resets with a
    // decode possibly still running: each load ends once, the deleted one
    // with -2, and nothing is written into the deleted slot.
    StartWorkers(3);
    Put(game_ + "big.png", Png(256, 64, [](int32_t x, int32_t y) { return (x + y) % 3 ? 255 : 0; }));
    std::vector<int32_t> sprites;
    for (int32_t i = 0; i < 6; ++i) sprites.push_back(Sprite_AddExt("big.png", 4, 0, 0, i % 2 == 0));
    EXPECT_TRUE(Sprite_Delete(sprites[2]));
    for (int32_t i = 0; i < 2000 && events().size() < 6; ++i) {
        TextureLoadManager::Process();
        HandleHttpEvents();
        usleep(1000);
    }
    const int32_t late = Sprite_AddExt("big.png", 2, 0, 0, true);
    TextureLoadManager::Reset();  // waits for the late decode before freeing its request
    StopWorkers();
    ASSERT_EQ(events().size(), 6u);
    for (size_t i = 0; i < sprites.size(); ++i) {
        EXPECT_EQ(events()[EventOf(sprites[i])].status, i == 2 ? -2 : 0) << i;
        if (i != 2) {
            EXPECT_EQ(Sprite_Get(sprites[i])->numFrames, 4) << i;
        }
    }
    EXPECT_EQ(Sprite_Get(sprites[2]), nullptr);
    EXPECT_EQ(Sprite_Get(late)->numFrames, 0) << "reset before it finished";
    EXPECT_EQ(TextureLoadManager::AsyncLoadCount(), 0);
}

// ---- skeletal file pairs ----

// A one-bone skeleton showing a 4 x 6 region whose centre lies 2 right of
// the root, over a page of `page` x `page` pixels beside the atlas.
void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void PutSkeleton(const std::string& folder, const std::string& name, int32_t regionWidth = 4, int32_t page = 4) {
    Write(folder + name + ".atlas", "page.png\nsize: " + std::to_string(page) + "," + std::to_string(page) +
                                                   "\nbody\n  bounds: 0,0,4,4\n");
    Write(folder + name + ".json",
                     R"({"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
 "skins": [{"name": "default", "attachments": {"body": {"body": {"x": 2, "width": )" +
                         std::to_string(regionWidth) + R"(, "height": 6}}}}],
 "animations": {"idle": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}}}})");
    Write(folder + "page.png", Png(page, page, Opaque));
}

TEST_F(SpriteRuntimeTest, SkeletalPairsLoadThroughSpriteAdd) {
    SkeletonTextures_Install();
    PutSkeleton(game_ + "art/", "hero");
    PutSkeleton(game_ + "both/", "hero", 4);
    PutSkeleton(area_ + "both/", "hero", 8, 2);
    PutSkeleton(game_ + "art/", "cut");
    Put(game_ + "art/cut.json", "{\"bones\": [{\"name\": \"ro");
    PutSkeleton(game_ + "art/", "garbled");
    Put(game_ + "art/garbled.atlas", "\n\n:::\nsize: x\n");
    PutSkeleton(game_ + "art/", "lonely");
    std::filesystem::remove(game_ + "art/lonely.atlas");
    Put(game_ + "art/.json", "{}");

    const int32_t n = Add("art/hero.json", 1);
    ASSERT_GE(n, 0);
    const CSprite* s = Sprite_Get(n);
    EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(s->numFrames, 0x7FFFFFFF);
    ASSERT_TRUE(s->skeleton && s->skeleton->IsValid());
    // Sized and boxed by the posed region: x 0..4, y -3..3.
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->height, 6);
    EXPECT_EQ(s->bboxMode, SPRITE_BBOX_FULL_IMAGE);
    EXPECT_EQ(s->collisionKind, SPRITE_COLLISION_BOX);
    EXPECT_EQ(std::vector<float>({s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              std::vector<float>({0, -3, 4, 3}));
    const int32_t page = s->skeleton->GetPageTexture(0);
    ASSERT_GE(page, 0) << "the page image beside the atlas";
    EXPECT_EQ(Texture_GetRecord(page)->width, 4);

    const int32_t both = Add("both/hero.json", 1);
    ASSERT_GE(both, 0);
    EXPECT_EQ(Sprite_Get(both)->width, 8) << "the save area's pair wins";
    EXPECT_EQ(Texture_GetRecord(Sprite_Get(both)->skeleton->GetPageTexture(0))->width, 2);

    // Refused pairs leave no sprite behind.
    const int32_t size = Sprite_TableSize();
    for (const char* bad : {"art/cut.json", "art/garbled.json", "art/lonely.json", "art/.json", "art/none.json"}) {
        EXPECT_EQ(Add(bad, 1), -1) << bad;
        EXPECT_EQ(Sprite_TableSize(), size) << bad;
    }

    // A bitmap sprite replaced by a pair becomes skeletal under its number.
    Put(game_ + "one.png", Png(2, 2, Opaque));
    const int32_t bitmap = Add("one.png", 1);
    ASSERT_TRUE(Sprite_Replace(bitmap, "art/hero.json", 1, 1, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Get(bitmap)->kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(Sprite_Get(bitmap)->bitmaps, nullptr);
    EXPECT_EQ(Sprite_Get(bitmap)->width, 4);
}

TEST_F(SpriteRuntimeTest, SkeletalPairsLoadOnWorkers) {
    // The texts and the page files are read on the job manager's workers (the
    // save area's at once), the skeleton is read on a worker, and the main
    // thread makes the pages' textures.
    SkeletonTextures_Install();
    StartWorkers(2);
    PutSkeleton(game_ + "art/", "hero");
    PutSkeleton(area_ + "mine/", "hero", 8, 2);
    PutSkeleton(game_ + "art/", "cut");
    Put(game_ + "art/cut.json", "{\"bones\": [{\"name\": \"ro");
    Put(game_ + "art/.json", "{}");
    const int32_t prefetched = Sprite_AddExt("art/hero.json", 0, 0, 0, true);
    const int32_t saved = Sprite_AddExt("mine/hero.json", 0, 0, 0, false);
    const int32_t cut = Sprite_AddExt("art/cut.json", 0, 0, 0, false);
    EXPECT_EQ(Sprite_AddExt("art/.json", 0, 0, 0, false), -1) << "no file name: the load cannot start";
    const int32_t deleted = Sprite_AddExt("art/hero.json", 0, 0, 0, false);
    ASSERT_TRUE(prefetched >= 0 && saved >= 0 && cut >= 0 && deleted >= 0);
    EXPECT_EQ(Sprite_Get(prefetched)->numFrames, 0) << "empty until the load finishes";
    EXPECT_TRUE(Sprite_Delete(deleted));
    for (int32_t i = 0; i < 2000 && events().size() < 5; ++i) {
        TextureLoadManager::Process();
        HandleHttpEvents();
        usleep(1000);
    }
    StopWorkers();
    ASSERT_EQ(events().size(), 5u);
    EXPECT_EQ(events()[EventOf(prefetched)].status, 0);
    EXPECT_EQ(http()[EventOf(prefetched)], 200);
    EXPECT_EQ(events()[EventOf(saved)].status, 0);
    EXPECT_EQ(events()[EventOf(cut)].status, -4);
    EXPECT_EQ(events()[EventOf(deleted)].status, -2);
    EXPECT_EQ(events()[EventOf(-1)].status, -4);
    for (const int32_t n : {prefetched, saved}) {
        const CSprite* s = Sprite_Get(n);
        EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL) << n;
        EXPECT_EQ(s->numFrames, 0x7FFFFFFF) << n;
        ASSERT_TRUE(s->skeleton && s->skeleton->IsValid()) << n;
        EXPECT_EQ(s->skeleton->atlas->owner, nullptr) << n;
        const TexturePage* page = Texture_GetRecord(s->skeleton->GetPageTexture(0));
        ASSERT_TRUE(page) << n;
        EXPECT_EQ(page->width, n == saved ? 2 : 4) << n;
    }
    EXPECT_EQ(Sprite_Get(saved)->width, 8);
    EXPECT_EQ(Sprite_Get(cut)->numFrames, 0);
    EXPECT_EQ(TextureLoadManager::AsyncLoadCount(), 0);
}

}  // namespace
