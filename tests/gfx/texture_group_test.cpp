// Texture groups and the texture load manager: the TGIN chunk as start-up
// reads it, group loads and unloads at once and over frames on the job
// manager, statuses, the on-demand switch, cancels, page data of no known
// kind, the log lines, and the sprite image loads with their async events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gfx/image_fixtures.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/memory.h"
#include "runner/gfx/device.h"
#include "runner/gfx/image_jobs.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/run/job_manager.h"
#include "support/capture.h"
#include "support/value_text.h"
#include "support/values.h"
#include "support/wad_fixture.h"

namespace {

std::string g_gameDir, g_saveDir;

// The real job manager behind the load manager, as start-up installs it.
bool SubmitOnManager(int (*fn)(void*), void* arg, int32_t token, const int32_t* deps, int32_t count) {
    return g_JobManager->SubmitJob(fn, arg, token, deps, count, false) >= 0;
}
bool SubmitImageOnManager(int (*fn)(void*), void* arg, int32_t token) {
    return g_JobManager->SubmitJob(fn, arg, token, nullptr, 0, false) >= 0;
}
const TextureJobServices kManagerJobs = {SubmitOnManager, [] { return g_JobManager->CreateTaskToken(); },
                                         [](int32_t t) { g_JobManager->ReleaseTaskToken(t); }};

void StartJobManager() {
    JobManager_Create(4);
    TextureLoadManager::SetJobServices(kManagerJobs);
    Image_SetJobSubmitter(SubmitImageOnManager);
}
void StopJobManager() {
    TextureLoadManager::Reset();
    Image_SetJobSubmitter(nullptr);
    TextureLoadManager::SetJobServices({});
    if (g_JobManager) JobManager_Free();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> Png(int32_t w, int32_t h) { return Fixture_PngRgba(w, h, std::vector<uint8_t>(size_t(w * h * 4), 0x7F)); }

std::vector<uint8_t> Raw(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
    for (uint32_t v : {w, h, 0u})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    b.resize(b.size() + w * h * 4, 0x40);
    return b;
}

// A temporary game folder with a save area in it, mapped by the file sandbox.
class TempGame {
public:
    TempGame() {
        char pattern[] = "/tmp/korvane-groups-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        g_gameDir = dir_ + "/";
        g_saveDir = dir_ + "/save/";
        std::system(("mkdir -p '" + g_saveDir + "' '" + dir_ + "/pages'").c_str());
        LoadSave_SetFolderSources({[] { return g_saveDir.c_str(); }, [] { return g_gameDir.c_str(); }, nullptr});
    }
    ~TempGame() {
        LoadSave_SetFolderSources({});
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// Pages: 0 inside the data file; 1 to 6 external. Groups: Default {0},
// Whole (type 1, folder "pages", ".png") {1, 2}, Single (type 2, ".png") {3},
// Empty (type 1, no lists), __ZZ__inner (type 2) {4}, Broken (type 1) {5}
// whose file is missing, Odd (type 2) {6} whose file is of no known kind.
class TextureGroupTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        TextureLoadManager::Init();
        GR_D3D_Device = GpuDevice_CreateRecord(64, 64);
        GR_UpdateMaxTextureSize();
        GR_SetTextureDebugLevel(0);
    }
    void TearDown() override {
        StopJobManager();
        WadFixture::TearDown();  // the pages and groups go with the data file
        GR_Texture_ReleaseAllDevice();
        delete GR_D3D_Device;
        GR_D3D_Device = nullptr;
        GR_SetTextureDebugLevel(0);
        TextureLoadManager::Init();
    }

    static CWadWriter Game(uint32_t version = 1) {
        CWadWriter w;
        w.AddHeader(WadHeader{});
        WadTextureGroup def{"Default", std::nullopt, std::nullopt, 0, {0}, {}, {}, {}};
        WadTextureGroup whole{"Whole", "pages", ".png", 1, {1, 2}, {4, 5}, {1}, {7}};
        WadTextureGroup single{"Single", std::nullopt, ".png", 2, {3}, {}, {}, {}};
        WadTextureGroup empty{"Empty", std::nullopt, std::nullopt, 1, {}, {}, {}, {}};
        WadTextureGroup inner{"__ZZ__inner", std::nullopt, ".png", 2, {4}, {}, {}, {}};
        WadTextureGroup broken{"Broken", std::nullopt, ".png", 1, {5}, {}, {}, {}};
        WadTextureGroup odd{"Odd", std::nullopt, ".bin", 2, {6}, {}, {}, {}};
        w.AddTextureGroups({def, whole, single, empty, inner, broken, odd}, version);
        std::vector<WadTexturePage> pages(7);
        pages[0].data = Raw(4, 2);
        for (uint32_t i = 1; i < 7; ++i) pages[i].width = pages[i].height = 8;
        pages[2].groupFile = 1;
        w.AddTexturePages(pages);
        return w;
    }

    bool LoadGame(const CWadWriter& w) {
        image_ = w.Build();
        Wad_SetImage(image_.bytes.data(), uint32_t(image_.bytes.size()));
        if (!RunnerLoadGame((game_.dir() + "/data.win").c_str(), true) || !Runner_ReadHeaderChunks()) return false;
        const bool throwing = Error_IsThrowing();
        Error_SetThrowing(true);
        const bool loaded = LoadGameData();
        Error_SetThrowing(throwing);
        return loaded;
    }
    void WritePages() {
        WriteFile(game_.dir() + "/pages/Whole_0.png", Png(8, 8));
        WriteFile(game_.dir() + "/pages/Whole_1.png", Png(4, 4));
        WriteFile(game_.dir() + "/Single_0.png", Png(8, 4));
        WriteFile(game_.dir() + "/__ZZ__inner_0.png", Png(2, 2));
        WriteFile(game_.dir() + "/Odd_0.bin", {0x13, 0xAB, 0xA1, 0x5C, 1, 2, 3, 4});
    }
    static int32_t Group(const char* name) {
        int32_t index = -1;
        TextureGroup_Find(name, &index);
        return index;
    }
    static bool Resident(int32_t id) {
        const TexturePage* p = Texture_GetRecord(id);
        return p && p->texture && !p->lent;
    }
    // Frames until the condition holds (false after a generous bound).
    template <typename Cond>
    static bool Frames(Cond cond) {
        for (int i = 0; i < 2000; ++i) {
            TextureLoadManager::Process();
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TempGame game_;
    WadImage image_;
};

TEST_F(TextureGroupTest, GroupsAreReadFromTheDataFile) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    ASSERT_EQ(TextureGroup_Count(), 7);
    struct Case {
        const char* name;
        uint32_t type;
        bool loaded;
        std::vector<int32_t> textures;
    };
    const Case cases[] = {
        {"Default", 0, true, {0}},  {"Whole", 1, false, {1, 2}},      {"Single", 2, false, {3}},
        {"Empty", 1, false, {}},    {"__ZZ__inner", 2, false, {4}}, {"Broken", 1, false, {5}},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        const TextureGroup* g = TextureGroup_Find(c.name, &index);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->loadType, c.type) << c.name;
        EXPECT_EQ(g->loaded, c.loaded) << c.name;
        EXPECT_FALSE(g->fetched) << c.name;
        EXPECT_EQ(g->textures, c.textures) << c.name;
        for (const int32_t t : c.textures) {
            EXPECT_EQ(Texture_GetRecord(t)->textureGroup, index) << c.name;
            EXPECT_EQ(Texture_GetRecord(t)->internalGroup, c.name[0] == '_') << c.name;
        }
    }
    const TextureGroup* whole = TextureGroup_Find("wHOLE");
    ASSERT_NE(whole, nullptr) << "names are found in any case";
    EXPECT_EQ(whole->directory, "pages");
    EXPECT_EQ(whole->extension, ".png");
    EXPECT_EQ(whole->sprites, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(whole->fonts, (std::vector<int32_t>{1}));
    EXPECT_EQ(whole->tilesets, (std::vector<int32_t>{7}));
    EXPECT_EQ(TextureGroup_FindByTexture(2), whole);
    EXPECT_EQ(TextureLoad_PageFileName(*Texture_GetRecord(2)), "pages/Whole_1.png");
    EXPECT_EQ(TextureLoad_PageFileName(*Texture_GetRecord(3)), "Single_0.png");

    // A group without pages is loaded and fetched once its status is worked out.
    EXPECT_EQ(TextureGroup_GetStatus(Group("Empty")), kTextureGroupStatus_Unloaded);
    TextureGroup_UpdateStatus(Group("Empty"));
    EXPECT_EQ(TextureGroup_GetStatus(Group("Empty")), kTextureGroupStatus_Fetched);
    EXPECT_EQ(TextureGroup_GetStatus(Group("Default")), kTextureGroupStatus_Loaded);
    EXPECT_EQ(TextureGroup_GetStatus(Group("Single")), kTextureGroupStatus_Unloaded);
    EXPECT_EQ(TextureGroup_GetStatus(99), kTextureGroupStatus_None);
}

TEST_F(TextureGroupTest, AVersionAboveOneIsRefused) {
    EXPECT_FALSE(LoadGame(Game(2)));
    EXPECT_NE(std::string(Wad_LastError()).find("TGIN chunk: version 2"), std::string::npos) << Wad_LastError();
    EXPECT_EQ(TextureGroup_Count(), 0);
}

TEST_F(TextureGroupTest, SynchronousGroupLoadsAndUnloads) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    StartupConsoleLive live;
    ConsoleCapture log;
    const int32_t whole = Group("Whole");
    ASSERT_TRUE(TextureLoadManager::LoadGroup(whole, true, false));
    EXPECT_TRUE(Resident(1) && Resident(2));
    EXPECT_EQ(Texture_GetRecord(2)->width, 4);
    EXPECT_EQ(TextureGroup_GetStatus(whole), kTextureGroupStatus_Fetched);
    EXPECT_TRUE(TextureLoadManager::LoadGroup(whole, true, false)) << "already loaded and fetched";
    EXPECT_EQ(TextureLoadManager::GroupRequestCount(), 0) << "synchronous requests never enter the lists";

    // Unloading frees the textures but keeps the records for the next load.
    ASSERT_TRUE(TextureLoadManager::UnloadGroup(whole));
    EXPECT_FALSE(Resident(1) || Resident(2));
    EXPECT_NE(Texture_GetRecord(1), nullptr);
    EXPECT_EQ(TextureGroup_GetStatus(whole), kTextureGroupStatus_Unloaded);
    // Without prefetch the pages come without their device objects.
    ASSERT_TRUE(TextureLoadManager::LoadGroup(whole, false, false));
    EXPECT_EQ(TextureGroup_GetStatus(whole), kTextureGroupStatus_Loaded);

    // A missing page file fails the load and marks the group.
    const int32_t broken = Group("Broken");
    EXPECT_FALSE(TextureLoadManager::LoadGroup(broken, true, false));
    EXPECT_TRUE(TextureGroup_Get(broken)->error);
    EXPECT_EQ(Texture_GetRecord(5)->loadError, -1);
    EXPECT_EQ(TextureGroup_GetStatus(broken), kTextureGroupStatus_Unloaded);

    // Default groups answer true to a load and refuse an unload; unknown groups fail both.
    EXPECT_TRUE(TextureLoadManager::LoadGroup(Group("Default"), true, false));
    EXPECT_FALSE(TextureLoadManager::UnloadGroup(Group("Default")));
    EXPECT_FALSE(TextureLoadManager::LoadGroup(42, true, false));
    EXPECT_FALSE(TextureLoadManager::UnloadGroup(-1));
    for (const char* line :
         {"TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with texturegroup_load() - \"Default\" is of "
          "type Default\n",
          "TextureLoadManager::UnloadGroup(): Texture group Default is in WAD and can't be unloaded\n",
          "TextureLoadManager::LoadGroup(): Texture group with index 42 not found\n",
          "TextureLoadManager::UnloadGroup(): Texture group with index -1 not found\n"})
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(TextureGroupTest, PagesStreamOverFramesOnTheJobManager) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    StartJobManager();
    const int32_t whole = Group("Whole");
    ASSERT_TRUE(TextureLoadManager::LoadGroup(whole, true, true)) << "accepted";
    EXPECT_FALSE(TextureLoadManager::LoadGroup(whole, true, true)) << "one request for a group at a time";
    EXPECT_EQ(TextureGroup_GetStatus(whole), kTextureGroupStatus_Loading);
    ASSERT_TRUE(Frames([&] { return TextureGroup_GetStatus(whole) == kTextureGroupStatus_Fetched; }));
    EXPECT_TRUE(Frames([] { return TextureLoadManager::GroupRequestCount() == 0; })) << "reaped once done";
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 0);
    EXPECT_TRUE(Texture_GetRecord(1)->texture->flags & kTextureFlag_Resident);

    // A page drawn on demand: nothing to draw at first (no placeholder, no
    // fallback), then its own texture once the worker has read and decoded it.
    EXPECT_EQ(Texture_Get(3), nullptr);
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 1);
    EXPECT_EQ(Texture_Get(3), nullptr);
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 1) << "a pending page is not asked for twice";
    ASSERT_TRUE(Frames([] { return Resident(3); }));
    EXPECT_EQ(Texture_GetRecord(3)->width, 8);
    EXPECT_EQ(Texture_GetRecord(3)->height, 4);
    EXPECT_TRUE(Texture_GetRecord(3)->texture->flags & kTextureFlag_Resident) << "device objects made from the pixels";

    // A load whose page fails is reaped incomplete: the group reads unloaded.
    const int32_t broken = Group("Broken");
    ASSERT_TRUE(TextureLoadManager::LoadGroup(broken, true, true));
    ASSERT_TRUE(Frames([] { return TextureLoadManager::GroupRequestCount() == 0; }));
    EXPECT_TRUE(TextureGroup_Get(broken)->error);
    EXPECT_EQ(TextureGroup_GetStatus(broken), kTextureGroupStatus_Unloaded);
}

TEST_F(TextureGroupTest, OnDemandLoadingFollowsTheSwitchAndTheGroupType) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    TextureLoadManager::SetAsynchronous(false);
    TextureLoadManager::SetImplicitLoading(false);
    EXPECT_EQ(Texture_Get(3), nullptr) << "no on-demand loading";
    EXPECT_EQ(Texture_GetRecord(3)->loadError, 0) << "not even asked for";
    ASSERT_NE(Texture_Get(4), nullptr) << "an internal group's page still is";
    EXPECT_TRUE(Resident(4));

    TextureLoadManager::SetImplicitLoading(true);
    ASSERT_NE(Texture_Get(1), nullptr);
    EXPECT_TRUE(Resident(2)) << "a page of a type 1 group brings its whole group";
    EXPECT_FALSE(Resident(3));
    ASSERT_NE(Texture_Get(3), nullptr);
    EXPECT_TRUE(Resident(3));
}

TEST_F(TextureGroupTest, CancelledRequestsEndWithoutTheirPages) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    // Without job services the reads happen at the requests' next step.
    const int32_t whole = Group("Whole");
    ASSERT_TRUE(TextureLoadManager::LoadGroup(whole, true, true));
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 2);
    TextureLoadManager::CancelGroupRequests(whole, true);
    ASSERT_TRUE(Frames([] { return TextureLoadManager::PageRequestCount() + TextureLoadManager::GroupRequestCount() == 0; }));
    EXPECT_FALSE(Resident(1) || Resident(2));
    EXPECT_EQ(TextureGroup_GetStatus(whole), kTextureGroupStatus_Unloaded);

    // A page's own cancel with its group's.
    EXPECT_EQ(Texture_Get(3), nullptr);
    TextureLoadManager::CancelPageRequests(3, true);
    ASSERT_TRUE(Frames([] { return TextureLoadManager::PageRequestCount() == 0; }));
    EXPECT_FALSE(Resident(3));
    EXPECT_EQ(Texture_GetRecord(3)->loadError, 0) << "a cancelled page may be asked for again";
}

TEST_F(TextureGroupTest, DataOfNoKnownKindFailsOnceAndIsNotReadAgain) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    StartJobManager();
    EXPECT_EQ(Texture_Get(6), nullptr);
    ASSERT_TRUE(Frames([] { return TextureLoadManager::PageRequestCount() == 0; }));
    EXPECT_EQ(Texture_GetRecord(6)->loadError, -1);
    EXPECT_EQ(Texture_Get(6), nullptr);
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 0) << "a failed page is not read again on every draw";
    // A missing file the same way, and forcing retries.
    std::remove((game_.dir() + "/Single_0.png").c_str());
    EXPECT_EQ(Texture_Get(3), nullptr);
    ASSERT_TRUE(Frames([] { return TextureLoadManager::PageRequestCount() == 0; }));
    EXPECT_EQ(Texture_GetRecord(3)->loadError, -1);
    WriteFile(game_.dir() + "/Single_0.png", Png(8, 4));
    EXPECT_TRUE(Texture_EnsureLoaded(3, false, true, true, true));
}

TEST_F(TextureGroupTest, LogLinesNameTheGroup) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    StartupConsoleLive live;
    ConsoleCapture log;
    GR_SetTextureDebugLevel(1);
    ASSERT_TRUE(TextureLoadManager::LoadGroup(Group("Whole"), true, false));
    EXPECT_TRUE(log.contains("Loaded texture - ")) << log.all();
    EXPECT_TRUE(log.contains("pages/Whole_0.png - ")) << log.all();
    EXPECT_TRUE(log.contains("Texture unpacked - Group: \"Whole\", Texture ID: 1, Width: 8, Height 8\n")) << log.all();
    ASSERT_TRUE(TextureLoadManager::UnloadGroup(Group("Whole")));
    EXPECT_TRUE(log.contains("Texture flushed - Group: \"Whole\", Texture ID: 1")) << log.all();
    EXPECT_FALSE(log.contains("Group: None")) << "pages of no group only at level 2";
}

// A frame during a streamed load decodes nothing on the main thread: the
// decode waits as a job until a worker runs it, and the page arrives after.
std::vector<std::pair<int (*)(void*), void*>> g_heldDecodes;
TEST_F(TextureGroupTest, AFrameDuringAStreamedLoadDecodesNothing) {
    ASSERT_TRUE(LoadGame(Game())) << Wad_LastError();
    WritePages();
    g_heldDecodes.clear();
    Image_SetJobSubmitter([](int (*fn)(void*), void* arg, int32_t) {
        g_heldDecodes.emplace_back(fn, arg);
        return true;
    });
    EXPECT_EQ(Texture_Get(3), nullptr);  // read at once (no job services), decoded on a worker
    for (int frame = 0; frame < 5; ++frame) TextureLoadManager::Process();
    ASSERT_EQ(g_heldDecodes.size(), 1u);
    EXPECT_FALSE(Resident(3));
    EXPECT_EQ(TextureLoadManager::PageRequestCount(), 1);
    std::thread worker([] { g_heldDecodes[0].first(g_heldDecodes[0].second); });
    worker.join();
    TextureLoadManager::Process();
    EXPECT_TRUE(Resident(3));
    EXPECT_TRUE(Texture_GetRecord(3)->texture->flags & kTextureFlag_Resident);
    Image_SetJobSubmitter(nullptr);
}

// ---- sprite image loads ----------------------------------------------------------------------------

struct Posted {
    std::string filename;
    double id, http, status;
};
std::vector<Posted>& PostedEvents() {
    static std::vector<Posted> events;
    return events;
}

std::string TextOf(CDS_Map* m, const char* key) {
    RValue k = Str(key);
    const DsMapEntry* e = m->Find(&k);
    RValue_Release(&k);
    return e ? StringText(&e->value) : "";
}
double RealAt(CDS_Map* m, const char* key) {
    RValue k = Str(key);
    const DsMapEntry* e = m->Find(&k);
    RValue_Release(&k);
    return e ? RealOf(e->value) : -999;
}

void RecordEvent(int32_t event) {
    if (event != kTextureLoadAsyncEvent) return;
    DsMutexScope lock;
    CDS_Map* m = DsMap_Get(g_AsyncLoadMap);
    if (!m) return;
    PostedEvents().push_back({TextOf(m, "filename"), RealAt(m, "id"), RealAt(m, "http_status"), RealAt(m, "status")});
}

// Jobs run at once on the calling thread; a wait that has dependencies can be refused.
int g_refuseWait = 0;  // 1: the read wait, 2: the decode wait
int g_waits = 0;
bool SubmitInline(int (*fn)(void*), void* arg, int32_t, const int32_t*, int32_t count) {
    if (count > 0 && ++g_waits == g_refuseWait) return false;
    fn(arg);
    return true;
}
bool SubmitImageInline(int (*fn)(void*), void* arg, int32_t) {
    fn(arg);
    return true;
}

bool g_framesBuilt = true;
int32_t g_builtFiles = 0;

class SpriteLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextureLoadManager::Init();
        PostedEvents().clear();
        AsyncEvent_SetDispatcher(RecordEvent);
        TextureLoadManager::SetSpriteLoadServices(
            {[](int32_t sprite) { return sprite != 13; },
             [](TextureLoadRequest& r) {
                 g_builtFiles = 0;
                 for (size_t i = 0; i < r.files.size(); ++i) g_builtFiles += r.pixels[i] != nullptr;
                 // A built load hands its file blocks to the sprite, here nobody.
                 if (g_framesBuilt)
                     for (uint8_t*& d : r.data) {
                         KV_FREE(d);
                         d = nullptr;
                     }
                 return g_framesBuilt;
             },
             nullptr});
        g_refuseWait = g_waits = 0;
        g_framesBuilt = true;
        WriteFile(game_.dir() + "/hero.png", Png(4, 4));
        WriteFile(game_.dir() + "/save/saved.png", Png(2, 2));
    }
    void TearDown() override {
        StopJobManager();
        HandleHttpEvents();
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        TextureLoadManager::SetSpriteLoadServices({});
        Ds_DestroyAll();
        Ds_ResetTables();
    }
    static void Inline() {
        TextureLoadManager::SetJobServices({SubmitInline, [] { return 1; }, [](int32_t) {}});
        Image_SetJobSubmitter(SubmitImageInline);
    }
    static int32_t Queue(int32_t sprite, std::vector<std::string> files) {
        auto* r = new TextureLoadRequest;
        r->sprite = sprite;
        r->files = std::move(files);
        r->reportedName = r->files.empty() ? "none" : r->files[0];
        return TextureLoadManager::QueueSpriteLoad(r);
    }
    static bool Drain() {
        for (int i = 0; i < 2000; ++i) {
            TextureLoadManager::Process();
            if (TextureLoadManager::AsyncLoadCount() == 0) {
                HandleHttpEvents();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TempGame game_;
};

TEST_F(SpriteLoadTest, EveryEndPostsItsStatus) {
    struct Case {
        const char* what;
        int32_t sprite;
        std::vector<std::string> files;
        int refuseWait;
        bool framesBuilt;
        bool deleteFirst;
        double status;
    };
    const Case cases[] = {
        {"loaded", 3, {"hero.png", "saved.png"}, 0, true, false, 0},
        {"sprite deleted meanwhile", 3, {"hero.png"}, 0, true, true, -2},
        {"no files", 3, {}, 0, true, false, -3},
        {"sprite gone before its frames", 13, {"hero.png"}, 0, true, false, -3},
        {"read wait refused", 3, {"hero.png"}, 1, true, false, -4},
        {"decode wait refused", 3, {"hero.png"}, 2, true, false, -5},
        {"frames not built", 3, {"hero.png"}, 0, false, false, -6},
    };
    Inline();
    for (const Case& c : cases) {
        PostedEvents().clear();
        g_refuseWait = c.refuseWait;
        g_waits = 0;
        g_framesBuilt = c.framesBuilt;
        Queue(c.sprite, c.files);
        if (c.deleteFirst) TextureLoadManager::CancelSpriteLoads(c.sprite);
        ASSERT_TRUE(Drain()) << c.what;
        ASSERT_EQ(PostedEvents().size(), 1u) << c.what;
        const Posted& p = PostedEvents()[0];
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.id, c.sprite) << c.what;
        EXPECT_EQ(p.http, 200) << c.what;
        EXPECT_EQ(p.filename, c.files.empty() ? "none" : c.files[0]) << c.what;
    }
}

// The same on the real job manager's workers (the thread sanitizer's case).
TEST_F(SpriteLoadTest, FilesAreReadAndDecodedOnWorkers) {
    StartJobManager();
    for (int i = 0; i < 4; ++i) Queue(3 + i, {"hero.png", "saved.png", "missing.png"});
    const int32_t deleted = Queue(9, {"hero.png"});
    (void)deleted;
    TextureLoadManager::CancelSpriteLoads(9);
    ASSERT_TRUE(Drain());
    ASSERT_EQ(PostedEvents().size(), 5u);
    int loaded = 0;
    for (const Posted& p : PostedEvents()) {
        if (p.id == 9)
            EXPECT_EQ(p.status, -2);
        else
            loaded += p.status == 0;
    }
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(g_builtFiles, 2) << "the two files that exist were decoded";
}

}  // namespace
