// The SOND, AGRP and AUDO chunks, audio-group files beside the data file,
// and streamed sounds' files.
#include <cstring>
#include <string>
#include <unordered_set>

#include "runner/audio/audio_interface.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/io/file_sandbox.h"
#include "zzal/zzal.h"

bool Audio_Guard(const char* name);

namespace {

struct PendingGroupLoad {
    PendingGroupLoad* next;
    const char* fileName;
    int32_t status;  // 0 being read, 2 ready
    uint8_t* image;
    uint32_t size;
    int32_t group;
};
PendingGroupLoad* g_pending = nullptr;
std::unordered_set<int32_t> g_verifiedStreams;

constexpr uint32_t kSoundEntry = 40;

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The u32 count and offset list of a chunk: false when the list runs past it.
bool ReadList(const char* tag, const uint8_t* payload, uint32_t length, uint32_t* count) {
    if (length < 4) return Wad_Fail("%s chunk: too short for its count", tag);
    *count = Get32(payload);
    if ((uint64_t(*count) + 1) * 4 > length) return Wad_Fail("%s chunk: %u entries do not fit in %u bytes", tag, *count, length);
    return true;
}

bool InImage(uint64_t offset, uint64_t n, uint64_t imageSize) { return offset <= imageSize && n <= imageSize - offset; }

// A sound data block {u32 length, bytes} at `offset` of a file or image of `size` bytes.
bool BlockFits(const uint8_t* base, uint64_t size, uint32_t offset) {
    return InImage(offset, 4, size) && InImage(uint64_t(offset) + 4, Get32(base + offset), size);
}

}  // namespace

bool Audio_LoadSOND(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    if (Audio_IsOff()) return false;
    uint32_t n = 0;
    if (!ReadList("SOND", payload, length, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = Get32(payload + 4 + 4 * i);
        ZZAL_AudioAssetDesc d{"unused", nullptr, 104, 1.0f, -1, -1, -1.0f};
        std::string path;
        if (at != 0) {
            if (!InImage(at, kSoundEntry, imageSize)) return Wad_Fail("SOND chunk: sound %u lies outside the data file", i);
            const uint8_t* e = image + at;
            if (!Wad_String(Get32(e), &d.name)) return Wad_Fail("SOND chunk: sound %u names a text outside the data file", i);
            d.kind = int32_t(Get32(e + 4));
            std::memcpy(&d.gain, e + 20, 4);
            d.groupId = int32_t(Get32(e + 28));
            d.indexInGroup = int32_t(Get32(e + 32));
            std::memcpy(&d.duration, e + 36, 4);
            if (d.kind == 100) {
                const char* file = nullptr;
                if (!Wad_String(Get32(e + 12), &file))
                    return Wad_Fail("SOND chunk: sound %u's file names a text outside the data file", i);
                LoadSave_GetBundlePath(file, &path);
                d.fileName = path.c_str();
            }
        }
        int32_t slot = -1;
        Audio_CheckResult(ZZAL_AudioCreate(&d, &slot));
    }
    return true;
}

bool Audio_LoadAGRP(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    if (Audio_IsOff()) return false;
    uint32_t n = 0;
    if (!ReadList("AGRP", payload, length, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = Get32(payload + 4 + 4 * i);
        const char* name = "unused";
        const char* file = "unused.dat";
        if (at != 0) {
            if (!InImage(at, 8, imageSize)) return Wad_Fail("AGRP chunk: group %u lies outside the data file", i);
            if (!Wad_String(Get32(image + at), &name) || !Wad_String(Get32(image + at + 4), &file))
                return Wad_Fail("AGRP chunk: group %u names a text outside the data file", i);
        }
        int32_t id = -1;
        Audio_CheckResult(ZZAL_GroupCreate(name, file, &id));
    }
    return true;
}

bool Audio_LoadAUDO(const uint8_t* payload, uint32_t length, const uint8_t* image, uint64_t imageSize, int32_t group) {
    KV_ASSERT(Thread_IsMain());
    if (Audio_IsOff()) return false;
    uint32_t n = 0;
    if (!ReadList("AUDO", payload, length, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = Get32(payload + 4 + 4 * i);
        if (at != 0 && !BlockFits(image, imageSize, at))
            return Wad_Fail("AUDO chunk: sound data %u runs past the data file", i);
        Audio_CheckResult(ZZAL_GroupSetAssetData(group, int32_t(i), at ? image + at : nullptr));
    }
    return true;
}

bool Audio_GroupLoad(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_GroupLoad")) return false;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_GroupGetCount(&count)) != 0) return false;
    if (group == 0 || group >= count) return false;
    // A negative id names nothing either: refused without a message.
    if (group < 0) return false;
    int32_t state = 0;
    if (Audio_CheckResult(ZZAL_GroupGetState(group, &state)) != 0) return false;
    if (state != 0) {
        const char* name = "";
        if (ZZAL_GroupGetName(group, &name) != 0) name = "";
        const char* what = state == 1   ? "currently loading"
                           : state == 2 ? "already loaded"
                           : state == 3 ? "currently unloading"
                                        : "in an unknown state";
        GameConsole.Output("audio_group_load() -> Group '%s' is %s\n", name, what);
        return false;
    }
    const char* file = "";
    ZZAL_GroupGetFileName(group, &file);
    uint32_t size = 0;
    char* image = LoadSave_ReadBundleFile(file, &size);
    if (!image) {
        GameConsole.Output("Failed to load %s\n", file);
        return false;
    }
    auto* record = static_cast<PendingGroupLoad*>(KV_ALLOC(sizeof(PendingGroupLoad), true));
    *record = PendingGroupLoad{g_pending, file, 2, reinterpret_cast<uint8_t*>(image), size, group};
    g_pending = record;
    // A group the library did not take answers false here: no load event
    // would ever follow for a script to wait on.
    return Audio_HandOverGroupLoads() != group;
}

void Audio_ProcessPendingGroupLoads() {
    KV_ASSERT(Thread_IsMain());
    Audio_HandOverGroupLoads();
}

int32_t Audio_HandOverGroupLoads() {
    KV_ASSERT(Thread_IsMain());
    int32_t refused = -1;
    for (PendingGroupLoad** link = &g_pending; *link;) {
        PendingGroupLoad* r = *link;
        if (r->status != 2) {
            link = &r->next;
            continue;
        }
        const uint8_t* image = r->image;
        const uint32_t tag = r->size >= 16 ? Get32(image + 8) : 0;
        const uint32_t chunk = r->size >= 16 ? Get32(image + 12) : 0;
        bool ok = tag == 0x4F445541u && chunk != 0 && r->size >= 20;
        const uint32_t n = ok ? Get32(image + 16) : 0;
        // The offset list and every block must lie inside the file.
        if (ok && uint64_t(n) * 4 > uint64_t(r->size) - 20) ok = false;
        for (uint32_t i = 0; ok && i < n; ++i) {
            const uint32_t at = Get32(image + 20 + 4 * i);
            if (at != 0 && !BlockFits(image, r->size, at)) ok = false;
        }
        if (ok) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t at = Get32(image + 20 + 4 * i);
                Audio_CheckResult(ZZAL_GroupSetAssetData(r->group, int32_t(i), at ? image + at : nullptr));
            }
            if (Audio_CheckResult(ZZAL_GroupLoad(r->group, r->image)) != 0) {
                // Nothing owns the image now, and no load event would follow.
                KV_FREE(r->image);
                refused = r->group;
            }
        } else {
            GameConsole.Output("Format error loading %s, id=%08x, size=%08x\n", r->fileName, tag, chunk);
            KV_FREE(r->image);
            refused = r->group;
        }
        *link = r->next;
        KV_FREE(r);
    }
    return refused;
}

int32_t Audio_StreamCreate(const char* path) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_StreamCreate")) return -1;
    // Both mappings go through the file sandbox: a name that climbs out of the
    // save area or the game's folder is refused there.
    std::string resolved;
    if (LoadSave_SaveFileExists(path)) LoadSave_GetSavePath(path, &resolved);
    else if (LoadSave_BundleFileExists(path)) LoadSave_GetBundlePath(path, &resolved);
    if (resolved.empty()) {
        Audio_ReportError("audio_create_stream: could not find file '%s'\n", path);
        return -1;
    }
    int32_t id = -1;
    if (Audio_CheckResult(ZZAL_StreamCreate(resolved.c_str(), 1, &id)) == 0) g_verifiedStreams.insert(id);
    return id;
}

int32_t Audio_StreamFree(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!Audio_Guard("Audio_StreamFree")) return -1;
    if (Audio_CheckResult(ZZAL_StreamFree(id)) != 0) return -1;
    g_verifiedStreams.erase(id);
    return 1;
}

// The play path's test of a streamed sound's file, once per sound.
bool Audio_StreamCheck(int32_t sound) {
    const char* file = nullptr;
    if (ZZAL_AudioGetFileName(sound, &file) != 0 || !file) return true;
    if (g_verifiedStreams.count(sound)) return true;
    if (LoadSave_BundleFileExists(file)) {
        g_verifiedStreams.insert(sound);
        return true;
    }
    Audio_ReportError("Failed to find streamed sound with path '%s'\n", file);
    return false;
}

void Audio_ForgetLoads() {
    while (g_pending) {
        PendingGroupLoad* r = g_pending;
        g_pending = r->next;
        KV_FREE(r->image);
        KV_FREE(r);
    }
    g_verifiedStreams.clear();
}
