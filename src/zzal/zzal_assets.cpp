// Sound assets, their tables and names, streams, and the audio groups whose
// data loads together on a thread of its own.
#include <algorithm>
#include <cstring>

#include "zzal/zzal_stream.h"
#include "zzal/zzal_voices.h"
#include "zzal/zzal_wav.h"

namespace zzal {

bool (*g_decodeWhole)(const uint8_t*, uint32_t, StreamBuffer**) = Stream_DecodeWhole;

namespace {

std::vector<AudioAsset*> g_tables[4];  // sounds, buffer sounds, queues, streams
std::vector<std::string> g_names;
std::unordered_map<std::string, int32_t> g_nameMap;

struct GroupTable {
    int32_t nextId = 0;
    std::map<int32_t, AudioGroup*> groups;
    std::deque<int32_t> loaded;
    std::deque<void*> released;
};
GroupTable g_groups;

const char* kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

uint32_t NoAsset() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio asset\n"); }
uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }
uint32_t NoGroup() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio group\n"); }

uint32_t BlockSize(const uint8_t* block) {
    uint32_t n;
    std::memcpy(&n, block, 4);
    return n;
}

void SetState(AudioGroup* g, int32_t state) {
    if (g->state == state) return;
    g->state = state;
    Log(5, "Audio group %d -> %s\n", g->id, kStateNames[state & 3]);
    if (state == 2) {
        g->loader.Reset();
        g_groups.loaded.push_back(g->id);
    }
}

void LoaderBody(void* argument) {
    auto* g = static_cast<AudioGroup*>(argument);
    for (AudioAsset* a : g->sounds) Asset_Prepare(a);
    g->done.store(true);
}

bool NoiseOfGroupPlaying(int32_t group) {
    for (AudioNoise* n : g_voices) {
        if (!n || !n->active) continue;
        AudioAsset* a = Asset_Find(int32_t(n->soundId));
        if (a && a->groupId == group) return true;
    }
    return false;
}

void DestroyAsset(AudioAsset* a) {
    Asset_FreeBuffer(a);
    if (a->queueVoice) a->queueVoice = nullptr;
    delete a;
}

}  // namespace

bool Asset_IsQueueId(int32_t id) { return id >= kQueueBase && id < kStreamBase; }

AudioAsset* Asset_Find(int32_t id) {
    if (id < 0 || id >= kVoiceBase) return nullptr;
    const int32_t quotient = id / 100000;
    const int32_t slot = id % 100000;
    auto& table = g_tables[quotient >= 1 && quotient <= 3 ? quotient : 0];
    return size_t(slot) < table.size() ? table[size_t(slot)] : nullptr;
}

void Asset_FreeBuffer(AudioAsset* a) {
    if (a->bufferName > 0 && Al_IsBuffer(uint32_t(a->bufferName))) {
        const uint32_t id = uint32_t(a->bufferName);
        Al_DeleteBuffers(1, &id);
        ZZAL_CHECK("Deleting buffer");
        a->bufferName = -1;
    }
}

void Asset_Prepare(AudioAsset* a) {
    if (!a->data || a->streamed) return;
    const uint8_t* bytes = a->data + 4;
    const uint32_t size = BlockSize(a->data);
    if (a->decodeOnLoad) {
        a->memoryStream = bytes;
        a->memoryStreamSize = size;
        Log(4, "Decoding %s...\n", a->name.c_str());
        uint32_t id = 0;
        Al_GenBuffers(1, &id);
        ZZAL_CHECK("Generating buffer");
        StreamBuffer* decoded = nullptr;
        if (g_decodeWhole && g_decodeWhole(bytes, size, &decoded) && decoded) {
            Al_BufferData(id, decoded->Format(), decoded->Data(), int64_t(decoded->Filled()), decoded->SampleRate());
            if (ZZAL_CHECK("Buffering data")) {
                // Refused (a layout the device layer does not take): the
                // decoded block has no owner.
                Free(decoded->Data());
                delete decoded;
                Al_DeleteBuffers(1, &id);
                a->bufferName = 0;
                return;
            }
            Al_BufferMarkOwning(id);
            ZZAL_CHECK("Flagging buffer");
            delete decoded;
            a->bufferName = int32_t(id);
        } else {
            Al_DeleteBuffers(1, &id);
            a->bufferName = 0;
        }
        return;
    }
    if (a->compressed) {
        a->memoryStream = bytes;
        a->memoryStreamSize = size;
        return;
    }
    const uint32_t id = CreateBufferFromWavImage(bytes, size);
    if (ZZAL_CHECK("Creating buffer from image") || id == 0) {
        Log(2, "Error: Failed to create AL buffer from file image\n");
        return;
    }
    a->bufferName = int32_t(id);
}

int32_t Asset_Insert(int32_t table, AudioAsset* a) {
    auto& t = g_tables[table];
    size_t slot = 0;
    while (slot < t.size() && t[slot]) ++slot;
    if (slot == t.size()) t.push_back(nullptr);
    t[slot] = a;
    return table * 100000 + int32_t(slot);
}

void Asset_Delete(int32_t id) {
    if (!Asset_Find(id)) return;
    auto& slot = g_tables[id / 100000][size_t(id % 100000)];
    DestroyAsset(slot);
    slot = nullptr;
}

int32_t Asset_TableSize(int32_t table) { return int32_t(g_tables[table].size()); }

void Assets_DestroyAll() {
    for (auto& table : g_tables) {
        for (AudioAsset* a : table)
            if (a) DestroyAsset(a);
        table.clear();
    }
    g_names.clear();
    g_nameMap.clear();
}

// ---- groups ------------------------------------------------------------------------------

AudioGroup* Group_Find(int32_t id) {
    auto it = g_groups.groups.find(id);
    return it == g_groups.groups.end() ? nullptr : it->second;
}

bool Group_IsLoaded(int32_t id) {
    if (id == 0) return true;
    AudioGroup* g = Group_Find(id);
    return g && g->state == 2;
}

int32_t Groups_Count() { return int32_t(g_groups.groups.size()); }

void Groups_AddSound(AudioAsset* a) {
    AudioGroup* g = Group_Find(a->groupId);
    if (!g) return;
    g->sounds.push_back(a);
    if (g->state == 1 || g->state == 2) Asset_Prepare(a);
}

void Groups_Tick(int64_t) {
    for (auto& [id, g] : g_groups.groups) {
        if (id == 0) continue;
        if (g->state == 3) {
            if (NoiseOfGroupPlaying(id)) continue;
            for (AudioAsset* a : g->sounds) Asset_FreeBuffer(a);
            if (g->data) g_groups.released.push_back(g->data);
            g->data = nullptr;
            SetState(g, 0);
        } else if (g->state == 1 && g->done.load()) {
            SetState(g, 2);
        }
    }
}

void Groups_JoinLoaders() {
    for (auto& [id, g] : g_groups.groups) g->loader.Reset();
}

void Groups_DestroyAll() {
    for (auto& [id, g] : g_groups.groups) {
        g->loader.Reset();
        if (g->data) {
            for (AudioAsset* a : g->sounds) Asset_FreeBuffer(a);
            g_groups.released.push_back(g->data);
        }
        delete g;
    }
    g_groups.groups.clear();
    g_groups.loaded.clear();
    g_groups.nextId = 0;
}

}  // namespace zzal

using namespace zzal;

// ---- assets ---------------------------------------------------------------------------------

uint32_t ZZAL_AudioCreate(const ZZAL_AudioAssetDesc* d, int32_t* slot) {
    if (!d || !slot) return NullPointer();
    auto* a = new AudioAsset;
    a->name = d->name ? d->name : "";
    a->fileName = d->fileName ? d->fileName : "";
    a->gain.Init(d->gain);
    a->indexInGroup = uint32_t(d->indexInGroup);
    a->groupId = d->groupId;
    a->duration = d->duration;
    const int32_t kind = d->kind;
    if (kind < 100) {
        a->streamed = a->compressed = kind > 0;
    } else if (kind == 100) {
        a->streamed = a->compressed = true;
    } else if (kind == 102) {
        a->compressed = true;
    } else if (kind == 103) {
        a->decodeOnLoad = true;
    } else if (kind == 104) {
        a->placeholder = true;
    }
    auto& table = g_tables[0];
    int32_t at = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i]) continue;
        if (i < g_names.size() && !g_names[i].empty()) {
            delete a;
            return Fail(ZZAL_FAILED, "Audio index already contains asset data\n");
        }
        at = int32_t(i);
        table[i] = a;
        break;
    }
    if (at < 0) {
        at = int32_t(table.size());
        table.push_back(a);
    }
    if (g_names.size() <= size_t(at)) g_names.resize(size_t(at) + 1);
    g_names[size_t(at)] = a->name;
    g_nameMap.emplace(a->name, at);  // the first slot under a name stays
    Groups_AddSound(a);
    *slot = at;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetCount(int32_t* count) {
    if (!count) return NullPointer();
    int32_t n = 0;
    for (AudioAsset* a : g_tables[0]) n += a && !a->placeholder;
    for (int t = 1; t < 4; ++t)
        for (AudioAsset* a : g_tables[t]) n += a != nullptr;
    *count = n;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioList(int32_t* ids) {
    if (!ids) return NullPointer();
    for (size_t i = 0; i < g_tables[0].size(); ++i)
        if (g_tables[0][i] && !g_tables[0][i]->placeholder) *ids++ = int32_t(i);
    for (int t = 1; t < 4; ++t)
        for (size_t i = 0; i < g_tables[t].size(); ++i)
            if (g_tables[t][i]) *ids++ = t * 100000 + int32_t(i);
    return ZZAL_OK;
}

// The asset of an id: a voice id answers its voice's asset.
static uint32_t ResolveAsset(int32_t id, AudioAsset** out) {
    if (id >= kVoiceBase) {
        AudioNoise* n = Voice_Find(id);
        if (!n) return Fail(ZZAL_NO_VOICE, "Index did not map to an existing sound instance\n");
        *out = Asset_Find(int32_t(n->soundId));
        if (!*out) return Fail(ZZAL_FAILED, "Sound instance did not map to a valid audio asset\n");
        return ZZAL_OK;
    }
    *out = Asset_Find(id);
    return *out ? ZZAL_OK : NoAsset();
}

uint32_t ZZAL_AudioGetDuration(int32_t id, float* seconds) {
    if (!seconds) return NullPointer();
    AudioAsset* a = nullptr;
    if (uint32_t r = ResolveAsset(id, &a)) return r;
    *seconds = float(a->duration);
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetFileName(int32_t id, const char** text) {
    if (!text) return NullPointer();
    AudioAsset* a = Asset_Find(id);
    if (!a) return NoAsset();
    *text = a->fileName.empty() ? nullptr : a->fileName.c_str();
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetGroupId(int32_t id, int32_t* group) {
    if (!group) return NullPointer();
    AudioAsset* a = nullptr;
    if (uint32_t r = ResolveAsset(id, &a)) return r;
    *group = a->groupId;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioFind(const char* name, int32_t* slot) {
    if (!name || !slot) return NullPointer();
    auto it = g_nameMap.find(name);
    if (it == g_nameMap.end()) return Fail(ZZAL_OUT_OF_RANGE, "Name did not map to an existing audio asset\n");
    *slot = it->second;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetName(int32_t id, const char** text) {
    if (!text) return NullPointer();
    if (id >= kVoiceBase) {
        AudioNoise* n = Voice_Find(id);
        if (!n) return Fail(ZZAL_NO_VOICE, "Index did not map to an existing sound instance\n");
        id = int32_t(n->soundId);
    }
    *text = id >= 0 && size_t(id) < g_names.size() && !g_names[size_t(id)].empty() ? g_names[size_t(id)].c_str()
                                                                                   : nullptr;
    return ZZAL_OK;
}

uint32_t ZZAL_AudioGetType(int32_t id, int32_t* streamed) {
    if (!streamed) return NullPointer();
    AudioAsset* a = Asset_Find(id);
    if (!a) return NoAsset();
    *streamed = a->streamed ? 1 : 0;
    return ZZAL_OK;
}

uint32_t ZZAL_StreamCreate(const char* path, int32_t compressed, int32_t* id) {
    if (!id || !path) return NullPointer();
    // A file that cannot be read as a stream makes no stream: a sound that
    // exists and plays would only fail later, as a voice the script holds.
    StreamInfo info;
    std::string error;
    if (!Stream_InfoFromFile(path, compressed != 0, &info, &error)) return Fail(ZZAL_FAILED, "%s", error.c_str());
    auto& table = g_tables[3];
    size_t slot = 0;
    while (slot < table.size() && table[slot]) ++slot;
    if (slot == table.size()) table.push_back(nullptr);
    auto* a = new AudioAsset;
    a->streamed = true;
    a->compressed = compressed != 0;
    a->name = a->fileName = path;
    a->duration = info.duration;
    a->sampleRate = uint32_t(info.rate);
    a->channelCount = info.channels;
    table[slot] = a;
    *id = kStreamBase + int32_t(slot);
    return ZZAL_OK;
}

uint32_t ZZAL_StreamFree(int32_t id) {
    if (id < kStreamBase || id >= kVoiceBase || !Asset_Find(id))
        return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio stream\n");
    for (AudioNoise* n : g_voices)
        if (n && n->soundId == uint32_t(id)) Voice_Stop(n, true);
    auto& slot = g_tables[3][size_t(id - kStreamBase)];
    DestroyAsset(slot);
    slot = nullptr;
    return ZZAL_OK;
}

// ---- groups --------------------------------------------------------------------------------

uint32_t ZZAL_GroupCreate(const char* name, const char* fileName, int32_t* id) {
    if (!id) return NullPointer();
    const int32_t next = g_groups.nextId;
    if (g_groups.groups.count(next)) return Fail(ZZAL_FAILED, "Failed to create audio group\n");
    auto* g = new AudioGroup;
    g->id = next;
    g->name = name ? name : "";
    g->fileName = fileName ? fileName : "";
    g_groups.groups[next] = g;
    ++g_groups.nextId;
    for (AudioAsset* a : g_tables[0])
        if (a && a->groupId == next) Groups_AddSound(a);
    *id = next;
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetCount(int32_t* count) {
    if (!count) return NullPointer();
    *count = Groups_Count();
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetNumAssets(int32_t group, int32_t* count) {
    if (!count) return NullPointer();
    AudioGroup* g = Group_Find(group);
    if (!g) return NoGroup();
    *count = int32_t(g->sounds.size());
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetAssetIds(int32_t group, int64_t* ids) {
    if (!ids) return NullPointer();
    if (!Group_Find(group)) return NoGroup();
    for (size_t i = 0; i < g_tables[0].size(); ++i)
        if (g_tables[0][i] && g_tables[0][i]->groupId == group) *ids++ = int64_t(i);
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetState(int32_t group, int32_t* state) {
    if (!state) return NullPointer();
    AudioGroup* g = Group_Find(group);
    if (!g) return NoGroup();
    *state = g->state;
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetName(int32_t group, const char** text) {
    if (!text) return NullPointer();
    AudioGroup* g = Group_Find(group);
    *text = g ? g->name.c_str() : "";
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetFileName(int32_t group, const char** text) {
    if (!text) return NullPointer();
    AudioGroup* g = Group_Find(group);
    *text = g ? g->fileName.c_str() : "";
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetLoadProgress(int32_t group, double* progress) {
    if (!progress) return NullPointer();
    AudioGroup* g = Group_Find(group);
    if (group == 0) *progress = 100.0;
    else if (!g) *progress = 0.0;
    else if (g->state == 1) *progress = double(g->progress.load());
    else *progress = g->state == 2 ? 100.0 : 0.0;
    return ZZAL_OK;
}

uint32_t ZZAL_GroupGetGain(int32_t group, float* gain) {
    if (!gain) return NullPointer();
    AudioGroup* g = Group_Find(group);
    if (!g) return NoGroup();
    *gain = g->gain.value;
    return ZZAL_OK;
}

uint32_t ZZAL_GroupSetGain(int32_t group, float gain, int32_t milliseconds) {
    AudioGroup* g = Group_Find(group);
    if (!g) return NoGroup();
    g->gain.Set(gain >= 0.0f ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
    return ZZAL_OK;
}

uint32_t ZZAL_GroupSetAssetData(int32_t group, int32_t index, const uint8_t* block) {
    for (AudioAsset* a : g_tables[0]) {
        if (!a || a->groupId != group || a->indexInGroup != uint32_t(index)) continue;
        Asset_FreeBuffer(a);
        a->data = block;
        return ZZAL_OK;
    }
    return Fail(ZZAL_NO_OBJECT, "An audio asset from the given audio group with the given index could not be found\n");
}

uint32_t ZZAL_GroupLoad(int32_t group, void* data) {
    AudioGroup* g = Group_Find(group);
    if (!g || g->sounds.empty() || g->state != 0) return Fail(ZZAL_NOT_ALLOWED, "Failed to load audio group\n");
    SetState(g, 1);
    g->data = data;
    g->progress.store(0);
    g->done.store(false);
    g->loader.Start(LoaderBody, g);
    if (!g->loader.Running()) {
        // No thread: the sounds are prepared here, so the group still loads.
        LoaderBody(g);
    }
    return ZZAL_OK;
}

uint32_t ZZAL_GroupUnload(int32_t group) {
    AudioGroup* g = Group_Find(group);
    if (group == 0 || !g || g->state != 2) return Fail(ZZAL_NOT_ALLOWED, "Failed to unload audio group\n");
    SetState(g, 3);
    ZZAL_GroupStopAll(group);
    return ZZAL_OK;
}

uint32_t ZZAL_GroupStopAll(int32_t group) {
    for (AudioNoise* n : g_voices) {
        if (!n || !n->active) continue;
        AudioAsset* a = Asset_Find(int32_t(n->soundId));
        if (a && a->groupId == group) Voice_Stop(n, false);
    }
    return ZZAL_OK;
}

uint32_t ZZAL_GroupPopLoaded(int32_t* group) {
    if (!group) return NullPointer();
    if (g_groups.loaded.empty()) return ZZAL_NOTHING;
    *group = g_groups.loaded.front();
    g_groups.loaded.pop_front();
    return ZZAL_OK;
}

uint32_t ZZAL_GroupPopReleased(void** data) {
    if (!data) return NullPointer();
    if (g_groups.released.empty()) return ZZAL_NOTHING;
    *data = g_groups.released.front();
    g_groups.released.pop_front();
    return ZZAL_OK;
}
