#include "runner/gfx/sprite_async.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_jobs.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/http_functions.h"
#include "runner/io/http_transport.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"

namespace {

// A skeletal file pair's load: the atlas and JSON texts (read on the main
// thread from the save area, on a worker from the game's folder), read into
// skeleton data on a worker with the pages only queued; the manager then
// reads (and with prefetch decodes) the page files, and the main thread
// makes their textures.
struct SkeletalLoad {
    std::string name, directory;
    uint8_t* texts[2] = {nullptr, nullptr};  // atlas, JSON (KV_ALLOC)
    uint32_t sizes[2] = {0, 0};
    std::atomic<int32_t> reads{2};
    CSkeletonSprite* data = nullptr;
    SkeletonPageQueue queue;
    ~SkeletalLoad() {
        for (uint8_t* t : texts) KV_FREE(t);
        delete data;
    }
};

// The sprite code's description block of a load: what the finished sprite
// gets besides the image, and the frames cut on the decoder's worker.
struct ImageLoad {
    int32_t frames = 1;
    int32_t xorigin = 0, yorigin = 0;
    bool prefetch = false;
    TexturePageEntry* entries = nullptr;  // one per frame (KV_ALLOC)
    float box[4] = {0, 0, 0, 0};
    SkeletalLoad* skeletal = nullptr;  // a ".json" load
};

void FreeImageLoad(void* description) {
    auto* d = static_cast<ImageLoad*>(description);
    if (d->entries) KV_FREE(d->entries);
    delete d->skeletal;
    delete d;
}

ImageLoad* Description(TextureLoadRequest* r) { return static_cast<ImageLoad*>(r->description); }

void* IdToUser(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
int32_t UserToId(void* user) { return int32_t(reinterpret_cast<intptr_t>(user)); }

// Under the lock: the load ends in `state`; no worker holds its bytes now.
void Settle(TextureLoadRequest* r, int32_t state) {
    r->pending.store(0);
    r->state.store(state);
}

// One owned entry per frame, trimmed to its opaque pixels, and the union
// box. A frame without any gets the (0, 0, 1 x 1) target.
void CutFrames(const uint8_t* rgba, int32_t w, int32_t h, int32_t n, TexturePageEntry* out, float box[4]) {
    const int32_t c = w / n;
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t e = i * c;
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = rgba + (size_t(y) * size_t(w) + size_t(e)) * 4;
            for (int32_t x = 0; x < c; ++x)
                if (row[4 * x + 3]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
        const auto cw = int16_t(c), ch = int16_t(h);
        if (x1 < 0) {
            out[i] = {int16_t(e), 0, 1, 1, 0, 0, 1, 1, cw, ch, -1};
            continue;
        }
        const auto tw = int16_t(x1 - x0 + 1), th = int16_t(y1 - y0 + 1);
        out[i] = {int16_t(e + x0), int16_t(y0), tw, th, int16_t(x0), int16_t(y0), tw, th, cw, ch, -1};
        left = std::min(left, x0), right = std::max(right, x1);
        top = std::min(top, y0), bottom = std::max(bottom, y1);
    }
    if (right == INT32_MIN) left = top = right = bottom = 0;
    box[0] = float(left), box[1] = float(top), box[2] = float(right), box[3] = float(bottom);
}

// On the decoder's worker.
void OnDecoded(uint8_t* pixels, int32_t w, int32_t h, void* user, bool) {
    const int32_t id = UserToId(user);
    int32_t n = 1;
    {
        TextureLoadLock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
        if (!r) {
            if (pixels) Image_FreePixels(pixels);
            return;
        }
        // More frames than columns would cut frames of no width.
        n = Description(r)->frames;
        if (!pixels || w < 1 || h < 1 || n > w) {
            if (pixels) Image_FreePixels(pixels);
            Settle(r, kTextureLoad_NotDecodable);
            return;
        }
    }
    // Frames are scanned without the lock; the request is found again after
    // (it stays while `pending` says its bytes are being decoded).
    auto* entries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(n), true));
    float box[4];
    CutFrames(pixels, w, h, n, entries, box);
    TextureLoadLock lock;
    TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
    if (!r) {
        Image_FreePixels(pixels);
        KV_FREE(entries);
        return;
    }
    ImageLoad* d = Description(r);
    d->entries = entries;
    std::memcpy(d->box, box, sizeof box);
    r->widths[0] = w, r->heights[0] = h;
    if (d->prefetch) {
        r->pixels[0] = pixels;
    } else {
        Image_FreePixels(pixels);
    }
    Settle(r, kTextureLoad_Decoded);
}

// A decode chosen under the lock and started after it is released, so that a
// submitter running the job at once never runs it inside the lock.
struct DecodeStart {
    bool (*start)(const void*, uint32_t, ImageDecodeCompletion, void*, int32_t, bool) = nullptr;
    const char* what = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t id = 0;
};

// Under the lock: the request decoding from now on (its bytes stay until the
// decode ends), or not decodable.
DecodeStart PrepareDecode(TextureLoadRequest* r) {
    DecodeStart d;
    const uint8_t* data = r->data[0];
    const uint32_t size = r->sizes[0];
    switch (Image_Kind(data, size)) {
        case kImage_Gif: d.start = GIF_DecodeAsync, d.what = "GIF"; break;
        case kImage_Png: d.start = PNG_DecodeAsync, d.what = "PNG"; break;
        case kImage_Compact: d.start = CompactImage_DecodeAsync, d.what = "QIOF"; break;
        case kImage_Jpeg: d.start = JPEG_DecodeAsync, d.what = "JPEG"; break;
        default: Settle(r, kTextureLoad_NotDecodable); return d;
    }
    d.data = data, d.size = size, d.id = r->id;
    r->pending.store(1);
    return d;
}

void LaunchDecode(const DecodeStart& d) {
    if (!d.start || d.start(d.data, d.size, OnDecoded, IdToUser(d.id), -1, false)) return;
    GameConsole.Output("sprite_add_ext() - couldn't decompress %s\n", d.what);
    TextureLoadLock lock;
    if (TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(d.id)) Settle(r, kTextureLoad_NotDecodable);
}

// The image's bytes have been read (on a worker for a file of the game's folder).
void OnFileRead(uint8_t* data, uint32_t size, int32_t id) {
    DecodeStart start;
    {
        TextureLoadLock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
        if (r && data && size > 0) {
            r->data[0] = data, r->sizes[0] = size;
            data = nullptr;
            start = PrepareDecode(r);
        } else if (r) {
            Settle(r, kTextureLoad_NoData);
        }
    }
    KV_FREE(data);
    LaunchDecode(start);
}

struct ReadJob {
    std::string path;
    int32_t id;
};

int ReadGameFile(void* argument) {
    auto* job = static_cast<ReadJob*>(argument);
    uint32_t size = 0;
    auto* data = reinterpret_cast<uint8_t*>(File_ReadWhole(job->path.c_str(), kSandboxMaxFileSize, true, &size));
    OnFileRead(data, size, job->id);
    delete job;
    return 0;
}

bool SpriteExists(int32_t sprite) { return Sprite_Get(sprite) != nullptr; }

// ---- skeletal file pairs ----

// On a worker (or at once without one): the texts read into skeleton data;
// the load goes on to read the queued page files, or fails (status -4).
int ReadSkeleton(void* argument) {
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(argument));
    SkeletalLoad* k = nullptr;
    {
        TextureLoadLock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
        if (!r) return 0;
        k = Description(r)->skeletal;
        if (!k->texts[0] || !k->texts[1]) {
            Settle(r, kTextureLoad_NoData);
            return 0;
        }
    }
    // The request stays (its `pending` holds it) and nothing else touches
    // the skeletal block until the state changes.
    const std::string atlasText(reinterpret_cast<const char*>(k->texts[0]), k->sizes[0]);
    const std::string json(reinterpret_cast<const char*>(k->texts[1]), k->sizes[1]);
    KV_FREE(k->texts[0]), KV_FREE(k->texts[1]);
    k->texts[0] = k->texts[1] = nullptr;
    auto* data = new CSkeletonSprite();
    const bool ok = data->ReadQueued(atlasText.data(), uint32_t(atlasText.size()), json.c_str(), k->directory,
                                     &k->queue);
    if (!ok) GameConsole.Output("Error: %s\n", data->LastError().c_str());
    TextureLoadLock lock;
    TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
    if (!r) {
        delete data;
        return 0;
    }
    k->data = data;
    if (!ok) {
        Settle(r, kTextureLoad_NoData);
        return 0;
    }
    r->files = k->queue.paths;
    r->needsDecode = Description(r)->prefetch;
    Settle(r, kTextureLoad_ReadFiles);
    return 0;
}

// One text read (or found missing); the last one starts the reading of the skeleton.
void OnSkeletalTextRead(int32_t id, int32_t which, uint8_t* data, uint32_t size) {
    bool last = false;
    {
        TextureLoadLock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(id);
        if (!r) {
            KV_FREE(data);
            return;
        }
        SkeletalLoad* k = Description(r)->skeletal;
        if (data && size > 0) {
            k->texts[which] = data, k->sizes[which] = size;
            data = nullptr;
        }
        last = k->reads.fetch_sub(1) == 1;
    }
    KV_FREE(data);
    if (!last) return;
    void* argument = reinterpret_cast<void*>(intptr_t(id));
    if (!TextureLoadManager::SubmitJob(ReadSkeleton, argument)) ReadSkeleton(argument);
}

struct TextJob {
    std::string path;
    int32_t id, which;
};

int ReadSkeletalText(void* argument) {
    auto* job = static_cast<TextJob*>(argument);
    uint32_t size = 0;
    auto* data = reinterpret_cast<uint8_t*>(File_ReadWhole(job->path.c_str(), kSandboxMaxFileSize, true, &size));
    OnSkeletalTextRead(job->id, job->which, data, size);
    delete job;
    return 0;
}

// "<dir><name>.atlas" then "<dir><name>.json", each from the save area at
// once, else from the game's folder on a worker, else counted as a failed
// read. Main thread only.
void StartSkeletalLoad(int32_t id, const std::string& name, const std::string& directory) {
    KV_ASSERT(Thread_IsMain());
    // The names are the load's own copies, read only on this thread.
    const char* extensions[2] = {".atlas", ".json"};
    for (int32_t which = 0; which < 2; ++which) {
        const std::string file = directory + name + extensions[which];
        uint32_t size = 0;
        uint8_t* data = nullptr;
        std::string path;
        if (LoadSave_SaveFileExists(file.c_str())) {
            data = reinterpret_cast<uint8_t*>(LoadSave_ReadFile(file.c_str(), kSandboxMaxFileSize, &size));
        } else if (LoadSave_BundleFileExists(file.c_str()) && LoadSave_GetBundlePath(file.c_str(), &path)) {
            auto* job = new TextJob{path, id, which};
            if (TextureLoadManager::SubmitJob(ReadSkeletalText, job)) continue;
            delete job;
            data = reinterpret_cast<uint8_t*>(File_ReadWhole(path.c_str(), kSandboxMaxFileSize, true, &size));
        }
        OnSkeletalTextRead(id, which, data, size);
    }
}

// The manager's step once the page files are read (and decoded): the pages
// get their textures and the sprite the skeleton. False (status -6) when the
// skeleton did not read. Main thread only.
bool BuildSkeletalSprite(TextureLoadRequest& r, CSprite* s, ImageLoad* d) {
    KV_ASSERT(Thread_IsMain());
    SkeletalLoad* k = d->skeletal;
    CSkeletonSprite* data = k->data;
    if (!data || !data->IsValid()) return false;
    if (data->atlas->owner == &k->queue) {
        for (size_t i = 0; i < k->queue.pages.size() && i < r.data.size(); ++i) {
            // A page whose file is missing or no image keeps no texture: its attachments are not drawn.
            const int32_t id = r.data[i] ? Texture_CreateFromImageData(r.data[i], r.sizes[i]) : -1;
            KV_FREE(r.data[i]);
            r.data[i] = nullptr;
            if (id < 0) continue;
            k->queue.pages[i]->rendererObject = new SkeletonPageTexture{nullptr, id, false};
            if (r.pixels[i]) {
                if (TexturePage* p = Texture_GetRecord(id); p && p->texture)
                    GR_Texture_PrefetchPixels(p->texture, r.pixels[i], r.widths[i], r.heights[i]);
                Image_FreePixels(r.pixels[i]);
                r.pixels[i] = nullptr;
            }
        }
        data->atlas->owner = nullptr;
    }
    for (uint8_t*& bytes : r.data) {
        KV_FREE(bytes);
        bytes = nullptr;
    }
    k->data = nullptr;
    Sprite_AttachSkeleton(s, data);
    FreeImageLoad(d);
    r.description = nullptr;
    Sprite_InvalidateInstanceBBoxes(r.sprite);
    return true;
}

// The manager's step of a decoded load: the sprite made from it. The sprite
// then owns the entries; the encoded bytes were copied into its page. Main
// thread only.
bool BuildSprite(TextureLoadRequest& r) {
    KV_ASSERT(Thread_IsMain());
    CSprite* s = Sprite_Get(r.sprite);
    ImageLoad* d = Description(&r);
    if (s && d && d->skeletal) return BuildSkeletalSprite(r, s, d);
    if (!s || !d || !d->entries || r.data.empty()) return false;
    const int32_t index = s->index;
    const char* name = s->name;
    s->Clear();
    s->index = index, s->name = name;
    const int32_t n = d->frames;
    s->transparent = false, s->smooth = false;
    s->numFrames = n;
    s->width = r.widths[0] / n, s->height = r.heights[0];
    s->bboxMode = SPRITE_BBOX_AUTOMATIC, s->preload = true, s->collisionKind = SPRITE_COLLISION_BOX;
    s->originX = d->xorigin, s->originY = d->yorigin;
    const int32_t page = Texture_CreateFromImageData(r.data[0], r.sizes[0]);
    if (page < 0 || page > 0xFFFF) return false;
    KV_FREE(r.data[0]);
    r.data[0] = nullptr;
    s->textures = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
    s->textures[0] = page;
    s->textureCount = 1;
    if (d->prefetch && r.pixels[0]) {
        if (TexturePage* p = Texture_GetRecord(page); p && p->texture)
            GR_Texture_PrefetchPixels(p->texture, r.pixels[0], r.widths[0], r.heights[0]);
        Image_FreePixels(r.pixels[0]);
        r.pixels[0] = nullptr;
    }
    s->ownedEntries = d->entries;
    s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(n), false));
    for (int32_t i = 0; i < n; ++i) {
        s->ownedEntries[i].page = int16_t(uint16_t(page));
        s->pageEntries[i] = &s->ownedEntries[i];
    }
    s->pageEntryCount = s->ownedEntryCount = n;
    s->ownsPageEntries = true;
    s->ComputeCullRadius();
    s->bboxLeft = d->box[0], s->bboxTop = d->box[1], s->bboxRight = d->box[2], s->bboxBottom = d->box[3];
    d->entries = nullptr;
    delete d;
    r.description = nullptr;
    Sprite_InvalidateInstanceBBoxes(r.sprite);
    return true;
}

// The download's end, in the HTTP delivery pass. Answers -1: the HTTP layer
// posts no event of its own. Main thread only.
int32_t OnHttpComplete(HTTP_REQ_CONTEXT* http, void* user, int32_t*) {
    KV_ASSERT(Thread_IsMain());
    DecodeStart d;
    {
        TextureLoadLock lock;
        TextureLoadRequest* r = TextureLoadManager::FindAsyncLoad(*static_cast<int32_t*>(user));
        if (!r) return -1;
        const int32_t size = http->dataSize.load();
        if (http->httpStatus.load() != 200 || size <= 0 || !http->data || !Sprite_Get(r->sprite)) {
            r->httpStatus = http->httpStatus.load();
            Settle(r, kTextureLoad_NoData);
            return -1;
        }
        r->data[0] = static_cast<uint8_t*>(KV_ALLOC(uint32_t(size), false));
        std::memcpy(r->data[0], http->data, size_t(size));
        r->sizes[0] = uint32_t(size);
        d = PrepareDecode(r);
    }
    LaunchDecode(d);
    return -1;
}

void FreeHttpId(HTTP_REQ_CONTEXT* http) {
    KV_FREE(http->userData);
    http->userData = nullptr;
}

void PostFailure(const char* name, int32_t status) {
    const DsMapPair pairs[] = {{"filename", 0, name},
                               {"id", -1.0, nullptr},
                               {"http_status", 0.0, nullptr},
                               {"status", double(status), nullptr}};
    AsyncEvent_Post(CreateDsMap(4, pairs), ASYNC_EVENT_IMAGE_LOADED);
}

}  // namespace

int32_t Sprite_AddExt(const char* name, int32_t frames, int32_t xorigin, int32_t yorigin, bool prefetch) {
    if (!name) return -1;
    const int32_t index = Sprite_CreateNew(nullptr);
    const bool url = !std::strncmp(name, "http://", 7) || !std::strncmp(name, "https://", 8);
    const bool inSave = !url && LoadSave_SaveFileExists(name);
    if (!url && !inSave && !LoadSave_BundleFileExists(name)) {
        PostFailure(name, -3);
        Sprite_TakeBackLast(index);
        return -1;
    }
    // A saved vector file is read and checked at once; the sprite is ready
    // when the call returns, and only a failure is reported by the event.
    if (!url && Sprite_IsVectorFileName(name)) {
        if (Sprite_LoadVectorFile(Sprite_Get(index), name, xorigin, yorigin)) return index;
        PostFailure(name, -4);
        Sprite_TakeBackLast(index);
        return -1;
    }
    auto* d = new ImageLoad();
    d->frames = frames < 1 ? 1 : frames;
    d->xorigin = xorigin, d->yorigin = yorigin;
    d->prefetch = prefetch;
    auto* r = new TextureLoadRequest();
    r->sprite = index;
    r->reportedName = name;
    r->description = d;
    r->files.assign(1, name);
    r->data.assign(1, nullptr);
    r->sizes.assign(1, 0);
    r->pixels.assign(1, nullptr);
    r->widths.assign(1, 0);
    r->heights.assign(1, 0);
    const bool skeletal = !url && Sprite_IsSkeletalFileName(name);
    std::string skeletonName, directory;
    if (skeletal) {
        if (!CSkeletonSprite::SplitPath(name, &skeletonName, &directory)) {
            delete d;
            delete r;
            PostFailure(name, -4);
            Sprite_TakeBackLast(index);
            return -1;
        }
        d->skeletal = new SkeletalLoad();
        d->skeletal->name = skeletonName;
        d->skeletal->directory = directory;
        r->pending.store(1);  // held until the skeleton is read
    }
    const int32_t id = TextureLoadManager::HoldSpriteLoad(r);
    if (skeletal) {
        StartSkeletalLoad(id, skeletonName, directory);
        return index;
    }
    if (url) {
        auto* user = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
        *user = id;
        g_HttpErrorLog = true;
        if (LoadSave_HttpGet(name, OnHttpComplete, FreeHttpId, user, Http_GetConnectTimeout()) < 0) {
            KV_FREE(user);
            OnFileRead(nullptr, 0, id);
        }
        return index;
    }
    // A file of the game's folder is read on a worker; one of the save area,
    // or any when no worker takes the read, at once.
    std::string path;
    if (!inSave && LoadSave_GetBundlePath(name, &path)) {
        auto* job = new ReadJob{path, id};
        if (TextureLoadManager::SubmitJob(ReadGameFile, job)) return index;
        delete job;
    }
    uint32_t size = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(inSave ? LoadSave_ReadFile(name, kSandboxMaxFileSize, &size)
                                                    : LoadSave_ReadBundleFile(name, &size));
    OnFileRead(bytes, size, id);
    return index;
}

void SpriteAsync_Install() {
    TextureLoadManager::SetSpriteLoadServices({SpriteExists, BuildSprite, FreeImageLoad});
    Sprite_SetDeleteListener(TextureLoadManager::CancelSpriteLoads);
}
