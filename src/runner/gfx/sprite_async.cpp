#include "runner/gfx/sprite_async.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/gfx/image_decode.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_jobs.h"
#include "runner/gfx/sprite_runtime.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/http_functions.h"
#include "runner/io/http_transport.h"
#include "runner/sprite/sprite.h"

namespace {

enum : int32_t {
    kRegistered = 0,
    kDecoding = 5,
    kDecoded = 6,
    kNoData = 13,
    kNotDecodable = 14,
};

struct LoadRequest {
    int32_t id = 0;
    int32_t sprite = -1;
    int32_t frames = 1;
    int32_t xorigin = 0, yorigin = 0;
    bool prefetch = false;
    bool cancelled = false;  // the sprite went while its image decoded
    std::string name;
    uint8_t* data = nullptr;  // encoded bytes (KV_ALLOC)
    uint32_t size = 0;
    uint8_t* pixels = nullptr;  // decoded, kept with prefetch only
    int32_t width = 0, height = 0;
    int32_t httpStatus = 200;
    TexturePageEntry* entries = nullptr;  // one per frame (KV_ALLOC)
    float boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    int32_t state = kRegistered;

    ~LoadRequest() {
        if (data) KV_FREE(data);
        if (pixels) Image_FreePixels(pixels);
        if (entries) KV_FREE(entries);
    }
};

std::mutex g_lock;
std::vector<LoadRequest*> g_requests;
int32_t g_nextId = 1;

// Under g_lock.
LoadRequest* Find(int32_t id) {
    for (LoadRequest* r : g_requests)
        if (r->id == id) return r;
    return nullptr;
}
void Drop(LoadRequest* r) {
    for (size_t i = 0; i < g_requests.size(); ++i)
        if (g_requests[i] == r) {
            g_requests.erase(g_requests.begin() + ptrdiff_t(i));
            break;
        }
    delete r;
}

void* IdToUser(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
int32_t UserToId(void* user) { return int32_t(reinterpret_cast<intptr_t>(user)); }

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
        std::lock_guard<std::mutex> lock(g_lock);
        LoadRequest* r = Find(id);
        if (!r || r->cancelled) {
            if (pixels) Image_FreePixels(pixels);
            if (r) Drop(r);
            return;
        }
        if (!pixels || w < 1 || h < 1) {
            if (pixels) Image_FreePixels(pixels);
            r->state = kNotDecodable;
            return;
        }
        n = r->frames;
        // More frames than columns would cut frames of no width.
        if (n > w) {
            Image_FreePixels(pixels);
            r->state = kNotDecodable;
            return;
        }
    }
    // Frames are scanned without the lock; the request is found again after.
    auto* entries = static_cast<TexturePageEntry*>(KV_ALLOC(sizeof(TexturePageEntry) * size_t(n), true));
    float box[4];
    CutFrames(pixels, w, h, n, entries, box);
    std::lock_guard<std::mutex> lock(g_lock);
    LoadRequest* r = Find(id);
    if (!r || r->cancelled) {
        Image_FreePixels(pixels);
        KV_FREE(entries);
        if (r) Drop(r);
        return;
    }
    r->entries = entries;
    r->boxLeft = box[0], r->boxTop = box[1], r->boxRight = box[2], r->boxBottom = box[3];
    r->width = w, r->height = h;
    if (r->prefetch) {
        r->pixels = pixels;
    } else {
        Image_FreePixels(pixels);
    }
    r->state = kDecoded;
}

// A decode chosen under g_lock and started after it is released, so that a
// submitter running the job at once cannot wait on the lock.
struct DecodeStart {
    bool (*start)(const void*, uint32_t, ImageDecodeCompletion, void*, int32_t, bool) = nullptr;
    const char* what = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t id = 0;
};

// Under g_lock: the request decoding from now on (its bytes stay until the
// decode ends), or not decodable.
DecodeStart PrepareDecode(LoadRequest* r) {
    DecodeStart d;
    switch (Image_Kind(r->data, r->size)) {
        case kImage_Gif: d.start = GIF_DecodeAsync, d.what = "GIF"; break;
        case kImage_Png: d.start = PNG_DecodeAsync, d.what = "PNG"; break;
        case kImage_Compact: d.start = CompactImage_DecodeAsync, d.what = "QIOF"; break;
        case kImage_Jpeg: d.start = JPEG_DecodeAsync, d.what = "JPEG"; break;
        default: r->state = kNotDecodable; return d;
    }
    d.data = r->data, d.size = r->size, d.id = r->id;
    r->state = kDecoding;
    return d;
}

void LaunchDecode(const DecodeStart& d) {
    if (!d.start || d.start(d.data, d.size, OnDecoded, IdToUser(d.id), -1, false)) return;
    GameConsole.Output("sprite_add_ext() - couldn't decompress %s\n", d.what);
    std::lock_guard<std::mutex> lock(g_lock);
    LoadRequest* r = Find(d.id);
    if (!r) return;
    if (r->cancelled) Drop(r);
    else r->state = kNotDecodable;
}

// The main thread's side: makes the sprite from a decoded request.
bool CreateFromLoadRequest(LoadRequest* r) {
    CSprite* s = Sprite_Get(r->sprite);
    if (!s || !r->entries) return false;
    const int32_t index = s->index;
    const char* name = s->name;
    s->Clear();
    s->index = index, s->name = name;
    const int32_t n = r->frames;
    s->transparent = false, s->smooth = false;
    s->numFrames = n;
    s->width = r->width / n, s->height = r->height;
    s->bboxMode = SPRITE_BBOX_AUTOMATIC, s->preload = true, s->collisionKind = SPRITE_COLLISION_BOX;
    s->originX = r->xorigin, s->originY = r->yorigin;
    const int32_t page = Texture_CreateFromImageData(r->data, r->size);
    if (page < 0 || page > 0xFFFF) return false;
    s->textures = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
    s->textures[0] = page;
    s->textureCount = 1;
    if (r->prefetch && r->pixels) {
        if (TexturePage* p = Texture_GetRecord(page); p && p->texture)
            GR_Texture_PrefetchPixels(p->texture, r->pixels, r->width, r->height);
        Image_FreePixels(r->pixels);
        r->pixels = nullptr;
    }
    s->ownedEntries = r->entries;
    r->entries = nullptr;
    s->pageEntries = static_cast<TexturePageEntry**>(KV_ALLOC(sizeof(TexturePageEntry*) * size_t(n), false));
    for (int32_t i = 0; i < n; ++i) {
        s->ownedEntries[i].page = int16_t(uint16_t(page));
        s->pageEntries[i] = &s->ownedEntries[i];
    }
    s->pageEntryCount = s->ownedEntryCount = n;
    s->ownsPageEntries = true;
    s->ComputeCullRadius();
    s->bboxLeft = r->boxLeft, s->bboxTop = r->boxTop, s->bboxRight = r->boxRight, s->bboxBottom = r->boxBottom;
    Sprite_InvalidateInstanceBBoxes(r->sprite);
    return true;
}

// The list record through which the main thread finishes one load.
struct FinishRecord final : HTTP_REQ_CONTEXT {
    FinishRecord(const char* name, int32_t requestId, int32_t spriteIndex)
        : HTTP_REQ_CONTEXT(name, 0, Process, nullptr, nullptr, false), request(requestId), sprite(spriteIndex) {
        perFrame = Step;
    }
    int32_t request;
    int32_t sprite;
    int32_t map = -1;

    static void Post(FinishRecord* f, int32_t sprite, int32_t httpStatus, int32_t status) {
        const DsMapPair pairs[] = {{"filename", 0, f->name ? f->name : ""},
                                   {"id", double(sprite), nullptr},
                                   {"http_status", double(httpStatus), nullptr},
                                   {"status", double(status), nullptr}};
        f->map = CreateDsMap(4, pairs);
        f->status.store(ASYNC_STATUS_FINISHED, std::memory_order_release);
    }

    static void Step(HTTP_REQ_CONTEXT* record) {
        auto* f = static_cast<FinishRecord*>(record);
        if (f->status.load() == ASYNC_STATUS_FINISHED) return;
        LoadRequest* r = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            r = Find(f->request);
            if (r && r->cancelled) return;  // its decode ends first and drops it
            if (r && r->state != kDecoded && r->state != kNoData && r->state != kNotDecodable) return;
            if (r) {
                for (size_t i = 0; i < g_requests.size(); ++i)
                    if (g_requests[i] == r) g_requests.erase(g_requests.begin() + ptrdiff_t(i));
            }
        }
        if (!r) {
            Post(f, f->sprite, 200, -3);  // the sprite went before its load finished
            return;
        }
        int32_t status = 0;
        if (r->state == kNoData) status = -4;
        else if (r->state == kNotDecodable) status = -5;
        else if (!Sprite_Get(r->sprite)) status = -3;
        else if (!CreateFromLoadRequest(r)) status = -6;
        Post(f, r->sprite, r->httpStatus, status);
        delete r;
    }

    static int32_t Process(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex) {
        auto* f = static_cast<FinishRecord*>(record);
        *mapIndex = f->map;
        f->map = -1;
        return ASYNC_EVENT_IMAGE_LOADED;
    }
};

int32_t OnHttpComplete(HTTP_REQ_CONTEXT* http, void* user, int32_t*) {
    DecodeStart d;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        LoadRequest* r = Find(*static_cast<int32_t*>(user));
        if (!r) return -1;
        const int32_t size = http->dataSize.load();
        if (http->httpStatus.load() != 200 || size <= 0 || !http->data || !Sprite_Get(r->sprite)) {
            r->httpStatus = http->httpStatus.load();
            r->state = kNoData;
            return -1;
        }
        r->data = static_cast<uint8_t*>(KV_ALLOC(uint32_t(size), false));
        std::memcpy(r->data, http->data, size_t(size));
        r->size = uint32_t(size);
        d = PrepareDecode(r);
    }
    LaunchDecode(d);
    return -1;
}

void FreeHttpId(HTTP_REQ_CONTEXT* http) {
    KV_FREE(http->userData);
    http->userData = nullptr;
}

void CancelSpriteLoads(int32_t sprite) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (size_t i = 0; i < g_requests.size();) {
        LoadRequest* r = g_requests[i];
        if (r->sprite != sprite) {
            ++i;
            continue;
        }
        if (r->state == kDecoding) {
            r->cancelled = true;  // the decode still reads its bytes
            ++i;
        } else {
            g_requests.erase(g_requests.begin() + ptrdiff_t(i));
            delete r;
        }
    }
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
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!url) {
        const bool inSave = LoadSave_SaveFileExists(name);
        if (!inSave && !LoadSave_BundleFileExists(name)) {
            PostFailure(name, -3);
            Sprite_TakeBackLast(index);
            return -1;
        }
        bytes = reinterpret_cast<uint8_t*>(inSave ? LoadSave_ReadFile(name, kSandboxMaxFileSize, &size)
                                                  : LoadSave_ReadBundleFile(name, &size));
    }
    auto* r = new LoadRequest();
    r->sprite = index;
    r->frames = frames < 1 ? 1 : frames;
    r->xorigin = xorigin, r->yorigin = yorigin;
    r->prefetch = prefetch;
    r->name = name;
    int32_t id;
    DecodeStart d;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        id = r->id = g_nextId++;
        g_requests.push_back(r);
        if (!url) {
            if (bytes && size > 0) {
                r->data = bytes, r->size = size;
                bytes = nullptr;
                d = PrepareDecode(r);
            } else {
                r->state = kNoData;
            }
        }
    }
    if (bytes) KV_FREE(bytes);
    new FinishRecord(name, id, index);
    LaunchDecode(d);
    if (url) {
        auto* user = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t), false));
        *user = id;
        g_HttpErrorLog = true;
        if (LoadSave_HttpGet(name, OnHttpComplete, FreeHttpId, user, Http_GetConnectTimeout()) < 0) {
            KV_FREE(user);
            std::lock_guard<std::mutex> lock(g_lock);
            if (LoadRequest* q = Find(id)) q->state = kNoData;
        }
    }
    return index;
}

void SpriteAsync_Install() { Sprite_SetDeleteListener(CancelSpriteLoads); }

int32_t SpriteAsync_PendingCount() {
    std::lock_guard<std::mutex> lock(g_lock);
    return int32_t(g_requests.size());
}
