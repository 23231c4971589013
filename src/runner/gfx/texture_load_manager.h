// The texture load manager: turns the need for a page into a resident GPU
// texture. Three lists of requests under one lock ("TextureLoadMutex"): page
// requests, group requests and asynchronous image loads for sprites. Each is a
// small state machine the main thread advances, either to its end at once
// (synchronous) or one step a frame in Process while file reads and decodes
// run on the job manager's workers (asynchronous, the default).
//
// Threads: everything here runs on the main thread except the completions of
// the reads, decodes and waits, which only store results and new states into
// a request found by id under the lock. A request a worker is still working
// for is never freed (Reset waits for those).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/gfx/texture_page.h"

// How the manager reaches the job manager (installed by start-up; unset,
// every read happens at once and sprite loads fail with status -4).
struct TextureJobServices {
    // Queues fn(arg) on a worker; with token >= 0 the job holds the token
    // until it has run; it runs once none of the dependency tokens exists.
    bool (*submit)(int (*fn)(void*), void* arg, int32_t token, const int32_t* dependencies, int32_t count);
    int32_t (*createToken)();  // a token with one reference, held by the caller
    void (*releaseToken)(int32_t token);
};

struct TexturePageRequest {
    int32_t id = 0;
    int32_t textureId = -1;
    bool prefetch = false;  // device objects made as soon as the texture exists
    std::string fileName;
    uint8_t* data = nullptr;  // the page file (a memory-manager block)
    uint32_t size = 0;
    uint8_t* pixels = nullptr;  // from a decode job
    int32_t width = 0, height = 0;
    std::atomic<int32_t> state{0};
    bool cancel = false;
};

struct TextureGroupRequest {
    int32_t id = 0;
    int32_t group = -1;
    bool prefetch = false;
    std::atomic<int32_t> state{0};
    bool cancel = false;
};

// An asynchronous image load of a sprite: the sprite code fills the files,
// its own description block and what to report, queues it, and turns the
// decoded images into frames when the manager asks (SpriteLoadServices). The
// files are read from the save area first, then the game's own files.
struct TextureLoadRequest {
    int32_t id = 0;
    int32_t sprite = -1;
    bool needsDecode = true;  // the files are encoded images
    std::string reportedName;  // "filename" of the async event
    int32_t httpStatus = 200;  // "http_status" of the async event
    void* description = nullptr;  // the sprite code's; the sprite owns it once the result is posted
    std::vector<std::string> files;
    std::vector<uint8_t*> data;  // per file (memory-manager blocks; the sprite's once posted)
    std::vector<uint32_t> sizes;
    std::vector<uint8_t*> pixels;  // per file, decoded (freed with Image_FreePixels)
    std::vector<int32_t> widths, heights;
    std::atomic<int32_t> pending{0};  // file reads outstanding
    std::atomic<int32_t> state{0};
    bool cancel = false;
    bool spriteDeleted = false;
    bool resultPosted = false;
};

// States the sprite code moves a held load to (HoldSpriteLoad): its image is
// decoded and cut, nothing was read or downloaded, the bytes are no image.
enum : int32_t {
    kTextureLoad_ReadFiles = 2,  // read the request's files (and decode them when it asks), then build
    kTextureLoad_Decoded = 6,
    kTextureLoad_NoData = 13,
    kTextureLoad_NotDecodable = 14,
};

// The manager's lock, for workers that find a load by id and store into it.
class TextureLoadLock {
public:
    TextureLoadLock();
    ~TextureLoadLock();
    TextureLoadLock(const TextureLoadLock&) = delete;
    TextureLoadLock& operator=(const TextureLoadLock&) = delete;
};

// What the sprite code answers for its loads (main thread).
struct SpriteLoadServices {
    bool (*spriteExists)(int32_t sprite);
    // Builds the frames from data / pixels; false fails the load (status -6).
    bool (*buildFrames)(TextureLoadRequest& request);
    // Frees a description block the sprite never took.
    void (*freeDescription)(void* description);
};

// The async event sprite loads report with: {"filename", "id", "http_status", "status"}.
constexpr int32_t kTextureLoadAsyncEvent = 60;

class TextureLoadManager {
public:
    // Start-up: every list empty, implicit loading and asynchronous mode on,
    // no placeholder; the lock is made once.
    static void Init();
    static void CreateLock();
    // Every request ended and freed (waiting for those a worker still works
    // for); the data file is going.
    static void Reset();

    static void SetJobServices(const TextureJobServices& services);
    static void SetSpriteLoadServices(const SpriteLoadServices& services);

    // Modes.
    static void SetImplicitLoading(bool on);
    static bool ImplicitLoading();
    static void SetAsynchronous(bool on);
    static bool Asynchronous();
    static void SetDebug(bool on);
    static bool Debug();

    // texturegroup_load's core: true when the group is loaded (and fetched
    // when prefetch asks), a Default group (logged), or the load was accepted
    // (asynchronous) or completed (synchronous); false when a request for the
    // group is already pending or the group is unknown.
    static bool LoadGroup(int32_t group, bool prefetch, bool asynchronous);
    // texturegroup_unload's core: the group's requests cancelled and its pages'
    // textures freed (the records stay). False for a Default or unknown group.
    static bool UnloadGroup(int32_t group);

    // Once a frame: every request steps once; finished ones are freed. Main
    // thread only.
    static void Process();

    // Advance one request: one step when asynchronous (in state 0 it is put
    // on its list), to its end otherwise. True for success.
    static bool ProcessPageRequest(TexturePageRequest* request, bool asynchronous);
    static bool ProcessGroupRequest(TextureGroupRequest* request, bool asynchronous);
    static bool ProcessRequest(TextureLoadRequest* request, bool asynchronous);

    // Look-ups under the lock.
    static TexturePageRequest* FindPageRequest(int32_t id);
    static TextureLoadRequest* FindAsyncLoad(int32_t id);
    // The id of the first group request of the group (when prefetch, only a
    // prefetching one), or -1.
    static int32_t FindGroupRequest(int32_t group, bool prefetch);
    // The first page request of a texture that prefetches, or null.
    static TexturePageRequest* FindPrefetchingPageRequest(int32_t textureId);

    // New requests with the next id (state 0, on no list yet).
    static TexturePageRequest* NewPageRequest(int32_t textureId, bool prefetch);
    static TextureGroupRequest* NewGroupRequest(int32_t group, bool prefetch);

    // Completions (any thread).
    static void OnPageFileRead(uint8_t* data, uint32_t size, int32_t requestId);
    static void OnPageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

    // Cancels: cancelled requests end at their next step.
    static void CancelPageRequests(int32_t textureId, bool cascade);
    static void CancelGroupRequests(int32_t group, bool cascade);
    static void CancelGroupRequest(TextureGroupRequest* request, bool cascade);
    static void CancelSpriteLoads(int32_t sprite);

    // Sprite loads: the request (made with new, its files, reported name,
    // description and decode flag filled by the caller) gets the next id and
    // starts at the next Process; its end posts the async event. The manager
    // owns the request from here on. Returns the id.
    static int32_t QueueSpriteLoad(TextureLoadRequest* request);
    // The same for a load whose bytes the sprite code reads, downloads and
    // decodes itself: it waits until that code stores one of the states above
    // (under the lock). While `pending` is above 0 a worker still reads the
    // request's bytes, and the request is not freed.
    static int32_t HoldSpriteLoad(TextureLoadRequest* request);
    // Queues fn(arg) on a job worker; false (nothing queued) without job services.
    static bool SubmitJob(int (*fn)(void*), void* arg);

private:
    static void ProcessLists();

public:
    // Requests on the lists (tests, the debug overlay).
    static int32_t PageRequestCount();
    static int32_t GroupRequestCount();
    static int32_t AsyncLoadCount();
};

// Page files of a group, as the data file names them: "DIR/NAME_N.EXT", or
// "NAME_N.EXT" without a folder; a page of no group is "texture_N.zztex".
std::string TextureLoad_PageFileName(const TexturePage& page);
