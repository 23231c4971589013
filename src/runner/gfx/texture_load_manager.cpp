#include "runner/gfx/texture_load_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/buffer.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_jobs.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"

namespace {

// Page request states.
enum : int32_t {
    kPageStart = 0,
    kPageRead = 1,
    kPageReading = 2,
    kPageChooseDecode = 3,
    kPageDecoding = 4,
    kPageCreate = 5,
    kPageCreateDecoded = 6,
    kPagePrefetch = 7,
    kPageDone = 8,
    kPageCancelled = 9,
    kPageFinished = 10,
    kPageNoRecord = 11,
    kPageNoData = 12,
    kPageNotDecoded = 13,
};

// Group request states.
enum : int32_t {
    kGroupStart = 0,
    kGroupWaiting = 1,
    kGroupLoaded = 2,
    kGroupCancelled = 3,
    kGroupFinished = 4,
    kGroupInvalid = 5,
    kGroupError = 6,
};

// Sprite load states.
enum : int32_t {
    kLoadStart = 0,
    kLoadHeld = 1,
    kLoadRead = 2,
    kLoadReading = 3,
    kLoadDecode = 4,
    kLoadDecoding = 5,
    kLoadBuild = 6,
    kLoadPost = 7,
    kLoadSpriteDeleted = 8,
    kLoadCancelled = 9,
    kLoadFailedPosted = 10,
    kLoadFinished = 11,
    kLoadNoFiles = 12,
    kLoadReadWaitRefused = 13,
    kLoadDecodeWaitRefused = 14,
    kLoadFramesFailed = 15,
};

static_assert(int32_t(kTextureLoad_Decoded) == int32_t(kLoadBuild) &&
              int32_t(kTextureLoad_NoData) == int32_t(kLoadReadWaitRefused) &&
              int32_t(kTextureLoad_NotDecodable) == int32_t(kLoadDecodeWaitRefused));
static_assert(int32_t(kTextureLoad_ReadFiles) == int32_t(kLoadRead));

struct Manager {
    std::vector<TexturePageRequest*> pages;
    std::vector<TextureGroupRequest*> groups;
    std::vector<TextureLoadRequest*> loads;
    bool implicit = true;
    bool asynchronous = true;
    bool debug = false;
    MutexHolder lock;
    bool lockMade = false;
    int32_t nextPage = 0, nextGroup = 0, nextLoad = 0;
    TextureJobServices jobs{};
    SpriteLoadServices sprites{};
    std::vector<int32_t> heldResults;  // event maps to post once the lock is released
};

Manager g_m;

class Lock {
public:
    Lock() {
        TextureLoadManager::CreateLock();
        Mutex_Lock(&g_m.lock);
    }
    ~Lock() { Mutex_Unlock(&g_m.lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

int32_t NextId(int32_t& counter) {
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

bool Resident(const TexturePage* page) { return page->texture && !page->lent; }

// Which decode job takes bytes of this kind; null for none (the page is made
// from the bytes on the main thread).
using DecodeSubmit = bool (*)(const void*, uint32_t, ImageDecodeCompletion, void*, int32_t, bool);
DecodeSubmit DecoderFor(const uint8_t* d, uint32_t n) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(d, png, 8) == 0) return PNG_DecodeAsync;
    if (n >= 4 && (std::memcmp(d, "fioq", 4) == 0 || std::memcmp(d, "2zoq", 4) == 0)) return CompactImage_DecodeAsync;
    if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return GIF_DecodeAsync;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return JPEG_DecodeAsync;
    return nullptr;
}

// ---- worker jobs ----------------------------------------------------------------------------

struct PageReadJob {
    std::string path;
    int32_t id;
};

int ReadPageFile(void* argument) {
    auto* job = static_cast<PageReadJob*>(argument);
    uint32_t size = 0;
    auto* data = reinterpret_cast<uint8_t*>(File_ReadWhole(job->path.c_str(), kSandboxMaxFileSize, true, &size));
    TextureLoadManager::OnPageFileRead(data, size, job->id);
    delete job;
    return 0;
}

void PageDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user, bool) {
    TextureLoadManager::OnPageDecoded(pixels, width, height, int32_t(reinterpret_cast<intptr_t>(user)));
}

struct LoadFileJob {
    std::string path;
    int32_t id;
    int32_t file;
};

int ReadLoadFile(void* argument) {
    auto* job = static_cast<LoadFileJob*>(argument);
    uint32_t size = 0;
    auto* data = reinterpret_cast<uint8_t*>(File_ReadWhole(job->path.c_str(), kSandboxMaxFileSize, true, &size));
    {
        Lock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(job->id);
        if (r && size_t(job->file) < r->data.size()) {
            r->data[size_t(job->file)] = data;
            r->sizes[size_t(job->file)] = data ? size : 0;
            data = nullptr;
            r->pending.fetch_sub(1);
        }
    }
    KV_FREE(data);
    delete job;
    return 0;
}

void LoadFileDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user, bool) {
    auto* job = static_cast<LoadFileJob*>(user);
    {
        Lock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(job->id);
        if (r && size_t(job->file) < r->pixels.size()) {
            r->pixels[size_t(job->file)] = pixels;
            r->widths[size_t(job->file)] = width;
            r->heights[size_t(job->file)] = height;
            pixels = nullptr;
        }
    }
    if (pixels) Image_FreePixels(pixels);
    delete job;
}

// Runs once the files' (or the decodes') token is gone: the load moves on.
struct LoadWaitJob {
    int32_t id;
    int32_t next;
};

int LoadWaitDone(void* argument) {
    auto* job = static_cast<LoadWaitJob*>(argument);
    {
        Lock lock;
        if (TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(job->id)) r->state.store(job->next);
    }
    delete job;
    return 0;
}

// ---- page requests ---------------------------------------------------------------------------

void FreePageData(TexturePageRequest* r) {
    KV_FREE(r->data);
    r->data = nullptr;
    r->size = 0;
    if (r->pixels) Image_FreePixels(r->pixels);
    r->pixels = nullptr;
}

void DestroyPageRequest(TexturePageRequest* r) {
    FreePageData(r);
    delete r;
}

// The state a request whose page is resident already moves to.
int32_t AfterResident(const TexturePageRequest* r) { return r->prefetch ? kPagePrefetch : kPageDone; }

void LogLoaded(const TexturePageRequest* r) {
    if (GR_TextureDebugLevel() > 0)
        GameConsole.Output("Loaded texture - %s - %d(%08x)\n", r->fileName.c_str(), int32_t(r->size), r->size);
}

// The page takes a GPU texture made from the request's bytes; false when the
// bytes make none (then the page has failed: it is not read again on every draw).
bool CreateFromData(TexturePageRequest* r, TexturePage* page) {
    LogLoaded(r);
    GR_TextureInfo info;
    GR_Texture* texture = GR_Texture_CreateFromImage(r->data, r->size, &info, false, false);
    if (!texture) {
        FreePageData(r);
        page->loadError = -1;
        return false;
    }
    r->data = nullptr;  // the texture's source image now
    r->size = 0;
    Texture_PutTexture(r->textureId, texture);
    page->loadError = 0;
    return true;
}

// The bytes of a page: a type 3 group's buffer is copied, a file in the save
// area read at once; otherwise the game's file is read at once or, when
// asynchronous, on a worker. False (nothing started) when there is no file.
bool StartRead(TexturePageRequest* r, const TexturePage* page, bool asynchronous, bool* started) {
    *started = false;
    std::string path;
    if (const TextureGroup* g = TextureGroup_Get(page->textureGroup); g && g->loadType == kTextureGroup_Added) {
        const auto it = std::find(g->textures.begin(), g->textures.end(), r->textureId);
        const size_t at = size_t(it - g->textures.begin());
        if (it == g->textures.end() || at >= g->paths.size()) return false;
        r->fileName = g->paths[at];
        if (g->paths[at].empty()) {
            const IBuffer* b = g->buffers[at] >= 0 ? Buffer_Get(g->buffers[at]) : nullptr;
            if (!b || !b->data || !b->size) return false;
            r->data = static_cast<uint8_t*>(KV_ALLOC(b->size + 1, false));
            std::memcpy(r->data, b->data, b->size);
            r->size = b->size;
            return true;
        }
        path = g->paths[at];  // mapped through the sandbox when the group was added
    } else {
        r->fileName = TextureLoad_PageFileName(*page);
        if (LoadSave_SaveFileExists(r->fileName.c_str())) {
            r->data = reinterpret_cast<uint8_t*>(LoadSave_ReadFile(r->fileName.c_str(), kSandboxMaxFileSize, &r->size));
            return r->data != nullptr;
        }
        if (!LoadSave_GetBundlePath(r->fileName.c_str(), &path)) return false;
    }
    if (asynchronous && g_m.jobs.submit) {
        auto* job = new PageReadJob{path, r->id};
        r->state.store(kPageReading);
        *started = true;
        if (g_m.jobs.submit(ReadPageFile, job, -1, nullptr, 0)) return true;
        delete job;
        *started = false;
        return false;
    }
    r->data = reinterpret_cast<uint8_t*>(File_ReadWhole(path.c_str(), kSandboxMaxFileSize, true, &r->size));
    return r->data != nullptr && r->size != 0;
}

void AppendPage(TexturePageRequest* r) {
    Lock lock;
    g_m.pages.push_back(r);
}

void AppendGroup(TextureGroupRequest* r) {
    Lock lock;
    g_m.groups.push_back(r);
}

// One step of a page request; true while it should step again at once.
bool StepPage(TexturePageRequest* r, bool asynchronous, bool* success) {
    TexturePage* page = Texture_GetRecord(r->textureId);
    auto finish = [&](bool ok) {
        if (page) TextureGroup_UpdateStatus(page->textureGroup);
        *success = ok;
        r->state.store(kPageFinished);
        return false;
    };
    auto fail = [&]() {
        if (page) page->loadError = -1;
        return finish(false);
    };
    switch (r->state.load()) {
        case kPageStart:
            r->state.store(page ? kPageRead : kPageNoRecord);
            if (asynchronous) {
                AppendPage(r);
                return false;
            }
            return true;
        case kPageRead: {
            if (r->cancel) return r->state.store(kPageCancelled), true;
            if (!page) return r->state.store(kPageNoRecord), true;
            if (Resident(page)) return r->state.store(AfterResident(r)), true;
            bool started = false;
            if (!StartRead(r, page, asynchronous, &started)) {
                FreePageData(r);
                return r->state.store(kPageNoData), true;
            }
            if (started) return false;  // the read's completion moves it on
            r->state.store(asynchronous && r->prefetch ? kPageChooseDecode : kPageCreate);
            return true;
        }
        case kPageReading:
        case kPageDecoding: return false;
        case kPageChooseDecode: {
            if (r->cancel) return FreePageData(r), r->state.store(kPageCancelled), true;
            if (!page || Resident(page)) return FreePageData(r), r->state.store(page ? AfterResident(r) : kPageNoRecord), true;
            if (!r->data) return r->state.store(kPageNoData), true;
            const DecodeSubmit decode = DecoderFor(r->data, r->size);
            r->state.store(decode ? kPageDecoding : kPageCreate);
            if (decode && !decode(r->data, r->size, PageDecoded, reinterpret_cast<void*>(intptr_t(r->id)), -1, true))
                r->state.store(kPageCreate);  // made from the bytes on this thread instead
            return r->state.load() == kPageCreate;
        }
        case kPageCreate:
            if (r->cancel) return FreePageData(r), r->state.store(kPageCancelled), true;
            if (!page) return FreePageData(r), r->state.store(kPageNoRecord), true;
            if (Resident(page)) return FreePageData(r), r->state.store(AfterResident(r)), true;
            if (!r->data) return r->state.store(kPageNoData), true;
            if (!CreateFromData(r, page)) return fail();
            r->state.store(AfterResident(r));
            return true;
        case kPageCreateDecoded: {
            if (r->cancel) return FreePageData(r), r->state.store(kPageCancelled), true;
            if (!page) return FreePageData(r), r->state.store(kPageNoRecord), true;
            if (Resident(page)) return FreePageData(r), r->state.store(kPageDone), true;
            if (!r->data) return r->state.store(kPageNoData), true;
            uint8_t* pixels = r->pixels;
            r->pixels = nullptr;
            if (!CreateFromData(r, page)) {
                Image_FreePixels(pixels);
                return fail();
            }
            GR_Texture_PrefetchPixels(page->texture, pixels, r->width, r->height);
            Image_FreePixels(pixels);
            r->state.store(kPageDone);
            return true;
        }
        case kPagePrefetch:
            if (r->cancel) return r->state.store(kPageCancelled), true;
            if (page && Resident(page)) GR_Texture_Prefetch(page->texture);
            r->state.store(kPageDone);
            return true;
        case kPageDone:
        case kPageCancelled: return finish(true);
        case kPageFinished: return false;
        case kPageNoRecord: return finish(false);
        default: return fail();  // no data, not decoded
    }
}

// ---- group requests ---------------------------------------------------------------------------

bool StepGroup(TextureGroupRequest* r, bool asynchronous, bool* success) {
    TextureGroup* g = TextureGroup_Get(r->group);
    switch (r->state.load()) {
        case kGroupStart:
            if (!g) {
                r->state.store(kGroupInvalid);
            } else {
                const std::vector<int32_t> textures = g->textures;  // page steps may not change it, but be safe
                for (const int32_t t : textures) {
                    if (t < 0 || t >= Texture_Count()) continue;
                    TexturePageRequest* p = TextureLoadManager::NewPageRequest(t, r->prefetch);
                    TextureLoadManager::ProcessPageRequest(p, asynchronous);
                    if (!asynchronous) DestroyPageRequest(p);
                }
                r->state.store(kGroupWaiting);
            }
            if (asynchronous) {
                AppendGroup(r);
                return false;
            }
            return true;
        case kGroupWaiting:
            if (r->cancel) return r->state.store(kGroupCancelled), true;
            if (!g) return r->state.store(kGroupInvalid), true;
            if (g->error) return r->state.store(kGroupError), true;
            if (g->loaded && (!r->prefetch || g->fetched)) return r->state.store(kGroupLoaded), true;
            // A synchronous load has run every page to its end: a group that is
            // still not loaded never will be.
            if (!asynchronous) return r->state.store(kGroupError), true;
            return false;
        case kGroupLoaded:
        case kGroupCancelled:
            *success = true;
            r->state.store(kGroupFinished);
            return false;
        case kGroupInvalid:
        case kGroupError:
            *success = false;
            r->state.store(kGroupFinished);
            return false;
        default: return false;
    }
}

// ---- sprite loads -----------------------------------------------------------------------------

// The event's map is made now and posted once the manager's lock is
// released (PostHeldResults): posting takes the request list's lock, which
// the HTTP pass holds while its completions take this one.
void PostLoadResult(TextureLoadRequest* r, int32_t status) {
    const DsMapPair pairs[] = {
        {"filename", 0, r->reportedName.c_str()},
        {"id", double(r->sprite), nullptr},
        {"http_status", double(r->httpStatus), nullptr},
        {"status", double(status), nullptr},
    };
    g_m.heldResults.push_back(CreateDsMap(4, pairs));
}

// Takes no lock. Main thread only.
void PostHeldResults() {
    KV_ASSERT(Thread_IsMain());
    std::vector<int32_t> maps;
    {
        Lock lock;
        maps.swap(g_m.heldResults);
    }
    for (const int32_t map : maps) AsyncEvent_Post(map, kTextureLoadAsyncEvent);
}

void DestroyLoad(TextureLoadRequest* r) {
    for (uint8_t* p : r->pixels)
        if (p) Image_FreePixels(p);
    if (!r->resultPosted) {
        for (uint8_t* d : r->data) KV_FREE(d);
        if (r->description && g_m.sprites.freeDescription) g_m.sprites.freeDescription(r->description);
    }
    delete r;
}

// Submits a job that moves the load to `next` once `token` is gone.
bool SubmitWait(TextureLoadRequest* r, int32_t token, int32_t next) {
    if (!g_m.jobs.submit) return false;
    auto* job = new LoadWaitJob{r->id, next};
    if (g_m.jobs.submit(LoadWaitDone, job, -1, &token, 1)) return true;
    delete job;
    return false;
}

void StartLoadReads(TextureLoadRequest* r) {
    const size_t n = r->files.size();
    r->data.assign(n, nullptr);
    r->sizes.assign(n, 0);
    r->pixels.assign(n, nullptr);
    r->widths.assign(n, 0);
    r->heights.assign(n, 0);
    r->pending.store(int32_t(n));
    const int32_t token = g_m.jobs.createToken ? g_m.jobs.createToken() : -1;
    for (size_t i = 0; i < n; ++i) {
        const char* name = r->files[i].c_str();
        std::string path;
        uint32_t size = 0;
        uint8_t* data = nullptr;
        if (LoadSave_SaveFileExists(name)) {
            data = reinterpret_cast<uint8_t*>(LoadSave_ReadFile(name, kSandboxMaxFileSize, &size));
        } else if (LoadSave_BundleFileExists(name) && LoadSave_GetBundlePath(name, &path)) {
            auto* job = new LoadFileJob{path, r->id, int32_t(i)};
            if (token >= 0 && g_m.jobs.submit(ReadLoadFile, job, token, nullptr, 0)) continue;
            delete job;
            data = reinterpret_cast<uint8_t*>(File_ReadWhole(path.c_str(), kSandboxMaxFileSize, true, &size));
        }
        {
            Lock lock;
            r->data[i] = data;
            r->sizes[i] = data ? size : 0;
        }
        r->pending.fetch_sub(1);
    }
    r->state.store(kLoadReading);
    if (token >= 0) g_m.jobs.releaseToken(token);
    if (token < 0 || !SubmitWait(r, token, r->needsDecode ? kLoadDecode : kLoadBuild)) r->state.store(kLoadReadWaitRefused);
}

void StartLoadDecodes(TextureLoadRequest* r) {
    const int32_t token = g_m.jobs.createToken ? g_m.jobs.createToken() : -1;
    for (size_t i = 0; i < r->files.size() && token >= 0; ++i) {
        const uint8_t* d = r->data[i];
        const DecodeSubmit decode = d ? DecoderFor(d, r->sizes[i]) : nullptr;
        if (!decode) continue;
        auto* job = new LoadFileJob{std::string(), r->id, int32_t(i)};
        if (!decode(d, r->sizes[i], LoadFileDecoded, job, token, true)) delete job;
    }
    r->state.store(kLoadDecoding);
    if (token >= 0) g_m.jobs.releaseToken(token);
    if (token < 0 || !SubmitWait(r, token, kLoadBuild)) r->state.store(kLoadDecodeWaitRefused);
}

bool StepLoad(TextureLoadRequest* r, bool asynchronous) {
    const int32_t state = r->state.load();
    switch (state) {
        case kLoadStart:
            r->state.store(kLoadHeld);
            if (asynchronous) {
                Lock lock;
                g_m.loads.push_back(r);
            }
            return false;
        case kLoadHeld:
        case kLoadReading:
        case kLoadDecoding:
        case kLoadFinished: return false;
        case kLoadRead:
        case kLoadDecode:
            if (r->cancel) return r->state.store(kLoadCancelled), true;
            if (r->spriteDeleted) return r->state.store(kLoadSpriteDeleted), true;
            if (r->files.empty()) return r->state.store(kLoadNoFiles), true;
            if (state == kLoadRead)
                StartLoadReads(r);
            else
                StartLoadDecodes(r);
            return !asynchronous;
        case kLoadBuild:
            if (r->cancel) return r->state.store(kLoadCancelled), true;
            if (r->spriteDeleted) return r->state.store(kLoadSpriteDeleted), true;
            if (!g_m.sprites.spriteExists || !g_m.sprites.spriteExists(r->sprite))
                return r->state.store(kLoadNoFiles), true;
            r->state.store(g_m.sprites.buildFrames && g_m.sprites.buildFrames(*r) ? kLoadPost : kLoadFramesFailed);
            return true;
        case kLoadPost:
            PostLoadResult(r, 0);
            r->resultPosted = true;
            r->state.store(kLoadFinished);
            return false;
        case kLoadSpriteDeleted:
            PostLoadResult(r, -2);
            r->state.store(kLoadFinished);
            return false;
        case kLoadNoFiles:
        case kLoadReadWaitRefused:
        case kLoadDecodeWaitRefused:
        case kLoadFramesFailed:
            PostLoadResult(r, -3 - (state - kLoadNoFiles));
            r->state.store(kLoadFailedPosted);
            return true;
        default:  // cancelled, failed and posted
            r->state.store(kLoadFinished);
            return false;
    }
}

// The group of a slot in use, or null with the manager's not-found line.
TextureGroup* KnownGroup(const char* call, int32_t group) {
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) GameConsole.Output("TextureLoadManager::%s(): Texture group with index %d not found\n", call, group);
    return g;
}

bool Waiting(const TexturePageRequest* r) {
    const int32_t s = r->state.load();
    return s == kPageReading || s == kPageDecoding;
}
bool Waiting(const TextureLoadRequest* r) {
    const int32_t s = r->state.load();
    return s == kLoadReading || s == kLoadDecoding || (s == kLoadHeld && r->pending.load() > 0);
}

}  // namespace

// ---- the manager ----------------------------------------------------------------------------------

void TextureLoadManager::CreateLock() {
    if (g_m.lockMade) return;
    Mutex_Create(&g_m.lock, "TextureLoadMutex");
    g_m.lockMade = true;
}

void TextureLoadManager::Init() {
    CreateLock();
    Reset();
    g_m.implicit = true;
    g_m.asynchronous = true;
    g_m.debug = false;
    Texture_SetPlaceholderSprite(-1);
}

void TextureLoadManager::Reset() {
    // Workers may still hold bytes of, or report into, a request: those end
    // first (a bounded wait, so a lost completion cannot hang shut-down).
    for (int i = 0; i < 5000; ++i) {
        bool busy = false;
        {
            Lock lock;
            for (const TexturePageRequest* r : g_m.pages) busy = busy || Waiting(r);
            for (const TextureLoadRequest* r : g_m.loads) busy = busy || Waiting(r);
        }
        if (!busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Lock lock;
    for (TexturePageRequest*& r : g_m.pages) {
        if (!Waiting(r)) DestroyPageRequest(r);  // a request still waited for is left to its worker
        r = nullptr;
    }
    for (TextureLoadRequest*& r : g_m.loads) {
        if (!Waiting(r)) DestroyLoad(r);
        r = nullptr;
    }
    for (TextureGroupRequest* r : g_m.groups) delete r;
    g_m.pages.clear();
    g_m.loads.clear();
    g_m.groups.clear();
}

void TextureLoadManager::SetJobServices(const TextureJobServices& services) { g_m.jobs = services; }
void TextureLoadManager::SetSpriteLoadServices(const SpriteLoadServices& services) { g_m.sprites = services; }
void TextureLoadManager::SetImplicitLoading(bool on) { g_m.implicit = on; }
bool TextureLoadManager::ImplicitLoading() { return g_m.implicit; }
void TextureLoadManager::SetAsynchronous(bool on) { g_m.asynchronous = on; }
bool TextureLoadManager::Asynchronous() { return g_m.asynchronous; }
void TextureLoadManager::SetDebug(bool on) { g_m.debug = on; }
bool TextureLoadManager::Debug() { return g_m.debug; }

TexturePageRequest* TextureLoadManager::NewPageRequest(int32_t textureId, bool prefetch) {
    auto* r = new TexturePageRequest;
    r->textureId = textureId;
    r->prefetch = prefetch;
    Lock lock;
    r->id = NextId(g_m.nextPage);
    return r;
}

TextureGroupRequest* TextureLoadManager::NewGroupRequest(int32_t group, bool prefetch) {
    auto* r = new TextureGroupRequest;
    r->group = group;
    r->prefetch = prefetch;
    Lock lock;
    r->id = NextId(g_m.nextGroup);
    return r;
}

namespace {

// One step of an asynchronous request (true while it has not failed), or a
// synchronous one run to its end: it never waits on a worker.
template <class Request>
bool Drive(Request* request, bool asynchronous, bool (*step)(Request*, bool, bool*), int32_t finished) {
    bool success = false;
    if (asynchronous) {
        step(request, true, &success);
        return request->state.load() != finished || success;
    }
    while (step(request, false, &success)) {
    }
    return success;
}

}  // namespace

bool TextureLoadManager::ProcessPageRequest(TexturePageRequest* request, bool asynchronous) {
    return Drive(request, asynchronous, StepPage, kPageFinished);
}

bool TextureLoadManager::ProcessGroupRequest(TextureGroupRequest* request, bool asynchronous) {
    return Drive(request, asynchronous, StepGroup, kGroupFinished);
}

bool TextureLoadManager::ProcessRequest(TextureLoadRequest* request, bool asynchronous) {
    if (asynchronous) {
        StepLoad(request, true);
    } else {
        while (StepLoad(request, false)) {
        }
    }
    PostHeldResults();
    const int32_t s = request->state.load();
    return s != kLoadFinished || request->resultPosted;
}

void TextureLoadManager::Process() {
    KV_ASSERT(Thread_IsMain());
    ProcessLists();
    PostHeldResults();
}

void TextureLoadManager::ProcessLists() {
    Lock lock;
    // Steps may append (a group's pages) while the lists are walked: by index.
    for (size_t i = 0; i < g_m.pages.size(); ++i) {
        TexturePageRequest* r = g_m.pages[i];
        bool success = false;
        StepPage(r, true, &success);
    }
    g_m.pages.erase(std::remove_if(g_m.pages.begin(), g_m.pages.end(),
                                   [](TexturePageRequest* r) {
                                       if (r->state.load() != kPageFinished) return false;
                                       DestroyPageRequest(r);
                                       return true;
                                   }),
                    g_m.pages.end());
    for (size_t i = 0; i < g_m.loads.size(); ++i) {
        TextureLoadRequest* r = g_m.loads[i];
        while (StepLoad(r, true)) {
            if (r->state.load() == kLoadFinished) break;
        }
    }
    g_m.loads.erase(std::remove_if(g_m.loads.begin(), g_m.loads.end(),
                                   [](TextureLoadRequest* r) {
                                       if (r->state.load() != kLoadFinished) return false;
                                       DestroyLoad(r);
                                       return true;
                                   }),
                    g_m.loads.end());
    for (size_t i = 0; i < g_m.groups.size(); ++i) {
        TextureGroupRequest* r = g_m.groups[i];
        bool success = false;
        while (StepGroup(r, true, &success)) {
        }
    }
    g_m.groups.erase(std::remove_if(g_m.groups.begin(), g_m.groups.end(),
                                    [](TextureGroupRequest* r) {
                                        if (r->state.load() != kGroupFinished) return false;
                                        delete r;
                                        return true;
                                    }),
                     g_m.groups.end());
}

TexturePageRequest* TextureLoadManager::FindPageRequest(int32_t id) {
    Lock lock;
    for (TexturePageRequest* r : g_m.pages)
        if (r->id == id) return r;
    return nullptr;
}

TextureLoadRequest* TextureLoadManager::FindAsyncLoad(int32_t id) {
    Lock lock;
    for (TextureLoadRequest* r : g_m.loads)
        if (r->id == id) return r;
    return nullptr;
}

int32_t TextureLoadManager::FindGroupRequest(int32_t group, bool prefetch) {
    Lock lock;
    for (const TextureGroupRequest* r : g_m.groups)
        if (r->group == group && (!prefetch || r->prefetch)) return r->id;
    return -1;
}

TexturePageRequest* TextureLoadManager::FindPrefetchingPageRequest(int32_t textureId) {
    Lock lock;
    for (TexturePageRequest* r : g_m.pages)
        if (r->textureId == textureId && r->prefetch) return r;
    return nullptr;
}

void TextureLoadManager::OnPageFileRead(uint8_t* data, uint32_t size, int32_t requestId) {
    {
        Lock lock;
        TexturePageRequest* r = FindPageRequest(requestId);
        if (r && r->state.load() == kPageReading) {
            if (data && size) {
                r->data = data;
                r->size = size;
                data = nullptr;
                r->state.store(r->prefetch ? kPageChooseDecode : kPageCreate);
            } else {
                r->state.store(kPageNoData);
            }
        }
    }
    KV_FREE(data);  // nobody took it
}

void TextureLoadManager::OnPageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId) {
    {
        Lock lock;
        TexturePageRequest* r = FindPageRequest(requestId);
        if (r && r->state.load() == kPageDecoding) {
            if (pixels) {
                r->pixels = pixels;
                r->width = width;
                r->height = height;
                pixels = nullptr;
                r->state.store(kPageCreateDecoded);
            } else {
                r->state.store(kPageNotDecoded);
            }
        }
    }
    if (pixels) Image_FreePixels(pixels);
}

void TextureLoadManager::CancelPageRequests(int32_t textureId, bool cascade) {
    Lock lock;
    for (TexturePageRequest* r : g_m.pages)
        if (r->textureId == textureId) r->cancel = true;
    if (!cascade) return;
    const TexturePage* page = Texture_GetRecord(textureId);
    if (!page) return;
    for (TextureGroupRequest* r : g_m.groups)
        if (r->group == page->textureGroup) r->cancel = true;
}

void TextureLoadManager::CancelGroupRequest(TextureGroupRequest* request, bool cascade) {
    Lock lock;
    request->cancel = true;
    if (!cascade) return;
    const TextureGroup* g = TextureGroup_Get(request->group);
    if (!g) return;
    for (TexturePageRequest* r : g_m.pages)
        if (std::find(g->textures.begin(), g->textures.end(), r->textureId) != g->textures.end()) r->cancel = true;
}

void TextureLoadManager::CancelGroupRequests(int32_t group, bool cascade) {
    Lock lock;
    for (TextureGroupRequest* r : g_m.groups)
        if (r->group == group) CancelGroupRequest(r, cascade);
    // Page requests of the group made by drawing have no group request to follow.
    if (const TextureGroup* g = cascade ? TextureGroup_Get(group) : nullptr)
        for (TexturePageRequest* r : g_m.pages)
            if (std::find(g->textures.begin(), g->textures.end(), r->textureId) != g->textures.end()) r->cancel = true;
}

void TextureLoadManager::CancelSpriteLoads(int32_t sprite) {
    Lock lock;
    for (TextureLoadRequest* r : g_m.loads)
        if (r->sprite == sprite) r->spriteDeleted = true;
}

namespace {

int32_t EnqueueLoad(TextureLoadRequest* request, int32_t state) {
    Lock lock;
    request->id = NextId(g_m.nextLoad);
    request->state.store(state);
    g_m.loads.push_back(request);
    return request->id;
}

}  // namespace

int32_t TextureLoadManager::QueueSpriteLoad(TextureLoadRequest* request) { return EnqueueLoad(request, kLoadRead); }
int32_t TextureLoadManager::HoldSpriteLoad(TextureLoadRequest* request) { return EnqueueLoad(request, kLoadHeld); }

bool TextureLoadManager::SubmitJob(int (*fn)(void*), void* arg) {
    return g_m.jobs.submit && g_m.jobs.submit(fn, arg, -1, nullptr, 0);
}

TextureLoadLock::TextureLoadLock() {
    TextureLoadManager::CreateLock();
    Mutex_Lock(&g_m.lock);
}
TextureLoadLock::~TextureLoadLock() { Mutex_Unlock(&g_m.lock); }

int32_t TextureLoadManager::PageRequestCount() {
    Lock lock;
    return int32_t(g_m.pages.size());
}
int32_t TextureLoadManager::GroupRequestCount() {
    Lock lock;
    return int32_t(g_m.groups.size());
}
int32_t TextureLoadManager::AsyncLoadCount() {
    Lock lock;
    return int32_t(g_m.loads.size());
}

bool TextureLoadManager::LoadGroup(int32_t group, bool prefetch, bool asynchronous) {
    TextureGroup* g = KnownGroup("LoadGroup", group);
    if (!g) return false;
    if (g->loadType == kTextureGroup_Default) {
        GameConsole.Output(
            "TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with texturegroup_load() - \"%s\" is "
            "of type Default\n",
            g->name.c_str());
        return true;
    }
    if (g->loaded && (!prefetch || g->fetched)) return true;
    if (FindGroupRequest(group, prefetch) >= 0) return false;
    TextureGroupRequest* r = NewGroupRequest(group, prefetch);
    const bool result = ProcessGroupRequest(r, asynchronous);
    if (asynchronous) return result;
    delete r;
    return g->loaded && (!prefetch || g->fetched);
}

bool TextureLoadManager::UnloadGroup(int32_t group) {
    TextureGroup* g = KnownGroup("UnloadGroup", group);
    if (!g) return false;
    if (g->loadType == kTextureGroup_Default) {
        GameConsole.Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                               g->name.c_str());
        return false;
    }
    CancelGroupRequests(group, true);
    Graphics_Flush();
    for (const int32_t t : g->textures) {
        if (TexturePage* page = Texture_GetRecord(t)) {
            Texture_Free(t);
            page->loadError = 0;  // may be asked for again
        }
    }
    TextureGroup_UpdateStatus(group);
    return true;
}

std::string TextureLoad_PageFileName(const TexturePage& page) {
    const TextureGroup* g = TextureGroup_Get(page.textureGroup);
    char number[16];
    if (!g) {
        std::snprintf(number, sizeof number, "%d", page.dataFileIndex);
        return std::string("texture_") + number + ".zztex";
    }
    std::snprintf(number, sizeof number, "%d", page.groupFileNumber);
    std::string name = g->directory.empty() ? std::string() : g->directory + "/";
    return name + g->name + "_" + number + g->extension;
}

// ---- on demand ------------------------------------------------------------------------------------

bool Texture_EnsureLoaded(int32_t id, bool answerTrue, bool force, bool synchronous, bool allowGroup) {
    KV_ASSERT(Thread_IsMain());
    TexturePage* page = Texture_GetRecord(id);
    if (!page) return false;
    bool resident = Resident(page);
    if (!force && !page->internalGroup && !g_m.implicit) return answerTrue || resident;
    if (resident) return true;
    const bool asynchronous = synchronous ? false : g_m.asynchronous;
    TextureGroup* g = allowGroup ? TextureGroup_Get(page->textureGroup) : nullptr;
    if (g && g->loadType == kTextureGroup_WholeGroup) {
        if (g->loaded) return true;
        // A group that failed is not read again on every draw; forcing retries.
        if (TextureLoadManager::FindGroupRequest(page->textureGroup, true) < 0 && (force || !g->error)) {
            TextureGroupRequest* r = TextureLoadManager::NewGroupRequest(page->textureGroup, true);
            TextureLoadManager::ProcessGroupRequest(r, asynchronous);
            if (!asynchronous) delete r;
            resident = Resident(page);
        }
        return answerTrue || resident;
    }
    // A page whose file failed is not read again on every draw; forcing retries.
    if (!TextureLoadManager::FindPrefetchingPageRequest(id) && (force || page->loadError == 0)) {
        TexturePageRequest* r = TextureLoadManager::NewPageRequest(id, true);
        TextureLoadManager::ProcessPageRequest(r, asynchronous);
        if (!asynchronous) DestroyPageRequest(r);
        resident = Resident(page);
    }
    return answerTrue || resident;
}

void Texture_SetImplicitLoading(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_m.implicit = on;
}
