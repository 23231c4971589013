// Sync groups: sounds played as tracks that start on the same sample. Every
// track's source is linked to the first track's, and all of them are started,
// paused and stopped under one hold of the context lock.
#include <cfloat>
#include <vector>

#include "zzal/zzal_decoder.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_routing.h"
#include "zzal/zzal_voices.h"

namespace zzal {
namespace {

enum : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2, kStopping = 3 };

struct SyncTrack {
    int32_t asset = -1;
    AudioNoise* voice = nullptr;
    int32_t voiceId = -1;
};

struct SyncGroup {
    std::vector<SyncTrack> tracks;
    std::vector<uint32_t> sources;
    std::vector<uint8_t> fadeResults;
    int32_t state = kStopped;
    bool loop = false;
};

std::vector<SyncGroup*> g_groups;

uint32_t NullPointer() { return Fail(ZZAL_NULL_POINTER, "A given parameter was nullptr\n"); }

SyncGroup* Find(int32_t index) {
    return index >= 0 && size_t(index) < g_groups.size() ? g_groups[size_t(index)] : nullptr;
}
uint32_t NoGroup() { return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio sync group\n"); }

// One call over all the group's sources: the mixer sees them change together.
template <typename F>
void ForAllSources(SyncGroup& g, F&& f) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    for (size_t i = 0; i < g.sources.size(); ++i) f(g.sources[i], i);
}

void ReleaseVoice(AudioNoise* n) {
    if (!n) return;
    n->active = false;
    n->fading = false;
    if (n->emitter) n->emitter->RemoveNoise(n);
    n->emitter = nullptr;
}

void Clear(SyncGroup& g) {
    for (SyncTrack& t : g.tracks) {
        t.voice = nullptr;
        t.voiceId = -1;
    }
    g.fadeResults.assign(g.fadeResults.size(), 0);
    g.sources.clear();
    g.state = kStopped;
}

void MarkStoppedByRequest(SyncGroup& g) {
    for (const SyncTrack& t : g.tracks)
        if (t.voiceId != -1) EndQueue_MarkStopped(uint32_t(t.voiceId));
}

void ForceStop(SyncGroup& g) {
    if (g.state == kStopped) {
        Log(2, "Error: Cannot force stop a sync group that is already stopped\n");
        return;
    }
    if (g.state == kPlaying || g.state == kPaused) MarkStoppedByRequest(g);
    ForAllSources(g, [](uint32_t s, size_t) { Al_SourceStop(s); });
    ZZAL_CHECK("Stopping sources");
    for (SyncTrack& t : g.tracks) ReleaseVoice(t.voice);
    Clear(g);
}

// Undoes a play that failed part-way: the voices set up so far go back to
// the table instead of keeping the largest priority for ever.
void AbandonPlay(SyncGroup& g) {
    for (SyncTrack& t : g.tracks) {
        if (!t.voice) continue;
        // Never started: a decoded track's task sees its feed let go and ends.
        Al_SourceDiscard(Noise_Source(t.voice));
        TakeError();
        ReleaseVoice(t.voice);
    }
    Clear(g);
}

void Play(SyncGroup& g) {
    if (g.state == kPlaying || g.state == kPaused) {
        Log(2, "Error: Cannot play a sync group that isn't stopped\n");
        return;
    }
    if (g.state == kStopping) ForceStop(g);
    if (g.tracks.empty()) {
        Log(2, "Error: Cannot play a sync group that contains no tracks\n");
        return;
    }
    for (SyncTrack& t : g.tracks) {
        PlayRequest r;
        r.soundId = uint32_t(t.asset);
        r.sound = Asset_Find(t.asset);
        r.priority = FLT_MAX;
        r.loop = g.loop;
        r.maxDistance = 1.0f;
        if (!Noise_Check(r)) {
            Log(2, "Error: Failed to play sync group - playback configuration was invalid\n");
            return AbandonPlay(g);
        }
        AudioNoise* n = Voice_Choose(t.asset, FLT_MAX);
        if (!n) {
            Log(2, "Error: Failed to play sync group - could not acquire voice for channel\n");
            return AbandonPlay(g);
        }
        Noise_Init(n, r);
        const uint32_t s = Noise_Source(n);
        g.sources.push_back(s);
        Al_Sourcei(s, 0x102C, int32_t(g.sources.front()));
        ZZAL_CHECK("Linking source");
        n->streamed = r.sound->DecodedWhilePlaying();
        n->active = true;
        t.voice = n;
        t.voiceId = int32_t(n->noiseId);
        if (n->streamed) {
            // Held with the others until every track has data to start on.
            Decoding_CreateTask(n, r.sound);
        } else if (r.sound->bufferName > 0) {
            Al_BufferSetName(uint32_t(r.sound->bufferName), r.sound->name.c_str());
            ZZAL_CHECK("Setting source buffer name");
        }
    }
    // Registered once every track has a voice: a failed play leaves no end records behind.
    for (SyncTrack& t : g.tracks) EndQueue_Register(uint32_t(t.voiceId), uint32_t(t.asset));
    ForAllSources(g, [](uint32_t s, size_t) { Al_SourcePlay(s); });
    ZZAL_CHECK("Playing sources");
    g.state = kPlaying;
}

void Pause(SyncGroup& g) {
    if (g.state != kPlaying) {
        Log(2, "Error: Cannot pause a sync group that isn't playing\n");
        return;
    }
    ForAllSources(g, [](uint32_t s, size_t) { Al_SourcePause(s); });
    ZZAL_CHECK("Pausing sources");
    g.state = kPaused;
}

void Resume(SyncGroup& g) {
    if (g.state != kPaused) {
        Log(2, "Error: Cannot resume a sync group that isn't paused\n");
        return;
    }
    ForAllSources(g, [](uint32_t s, size_t) { Al_SourcePlay(s); });
    ZZAL_CHECK("Playing sources");
    g.state = kPlaying;
}

void Stop(SyncGroup& g) {
    if (g.state != kPlaying && g.state != kPaused) {
        Log(2, "Error: Cannot stop a sync group that isn't playing\n");
        return;
    }
    MarkStoppedByRequest(g);
    g.fadeResults.assign(g.sources.size(), 0);
    ForAllSources(g, [&g](uint32_t s, size_t i) {
        int32_t atOnce = 0;
        Al_SourceStopWithFade(s, &atOnce);
        g.fadeResults[i] = uint8_t(atOnce);
    });
    ZZAL_CHECK("Fading sources");
    bool all = true;
    for (size_t i = 0; i < g.tracks.size(); ++i) {
        if (i < g.fadeResults.size() && g.fadeResults[i]) ReleaseVoice(g.tracks[i].voice);
        else all = false;
    }
    if (all) Clear(g);
    else g.state = kStopping;
}

bool HasLiveVoice(const SyncGroup& g) {
    for (const SyncTrack& t : g.tracks)
        if (t.voice && t.voice->active && int32_t(t.voice->noiseId) == t.voiceId) return true;
    return false;
}

}  // namespace

void SyncGroups_Tick() {
    for (SyncGroup* g : g_groups)
        if (g && g->state != kStopped && !HasLiveVoice(*g)) Clear(*g);
}

void SyncGroups_PauseAll() {
    for (SyncGroup* g : g_groups)
        if (g && g->state == kPlaying) Pause(*g);
}

void SyncGroups_ResumeAll() {
    for (SyncGroup* g : g_groups)
        if (g && g->state == kPaused) Resume(*g);
}

void SyncGroups_ForgetVoices() {
    for (SyncGroup* g : g_groups)
        if (g) Clear(*g);
}

void SyncGroups_Destroy() {
    for (SyncGroup* g : g_groups) {
        if (g && g->state != kStopped) ForceStop(*g);
        delete g;
    }
    g_groups.clear();
}

}  // namespace zzal

using namespace zzal;

uint32_t ZZAL_SyncGroupCreate(int32_t loop, int32_t* index) {
    if (!index) return NullPointer();
    *index = -1;
    if (!g_context) return ZZAL_OK;
    auto* g = new SyncGroup;
    g->loop = loop != 0;
    size_t i = 0;
    while (i < g_groups.size() && g_groups[i]) ++i;
    if (i == g_groups.size()) g_groups.push_back(g);
    else g_groups[i] = g;
    *index = int32_t(i);
    return ZZAL_OK;
}

uint32_t ZZAL_SyncGroupFree(int32_t index) {
    SyncGroup* g = Find(index);
    if (!g) return NoGroup();
    if (g->state != kStopped) ForceStop(*g);
    delete g;
    g_groups[size_t(index)] = nullptr;
    return ZZAL_OK;
}

uint32_t ZZAL_SyncGroupAddSound(int32_t index, int32_t asset, int32_t* track) {
    if (!track) return NullPointer();
    AudioAsset* a = Asset_Find(asset);
    if (!a) return Fail(ZZAL_NO_OBJECT, "Index did not map to an existing audio asset\n");
    if (!Group_IsLoaded(a->groupId)) return Fail(ZZAL_NOT_ALLOWED, "Audio group for asset has not been loaded\n");
    SyncGroup* g = Find(index);
    if (!g) return NoGroup();
    if (g->state != kStopped && g->state != kStopping) {
        Log(2, "Error: Cannot add assets to a sync group that isn't stopped\n");
        return ZZAL_OK;
    }
    SyncTrack t;
    t.asset = asset;
    g->tracks.push_back(t);
    g->fadeResults.push_back(0);
    *track = int32_t(g->tracks.size()) - 1;
    return ZZAL_OK;
}

#define ZZAL_SYNC_OP(name, op)         \
    uint32_t name(int32_t index) {     \
        SyncGroup* g = Find(index);    \
        if (!g) return NoGroup();      \
        op(*g);                        \
        return ZZAL_OK;                \
    }
ZZAL_SYNC_OP(ZZAL_SyncGroupPlay, Play)
ZZAL_SYNC_OP(ZZAL_SyncGroupPause, Pause)
ZZAL_SYNC_OP(ZZAL_SyncGroupResume, Resume)
ZZAL_SYNC_OP(ZZAL_SyncGroupStop, Stop)
#undef ZZAL_SYNC_OP

uint32_t ZZAL_SyncGroupIsPlaying(int32_t index, int32_t* flag) {
    if (!flag) return NullPointer();
    SyncGroup* g = Find(index);
    if (!g) return NoGroup();
    *flag = g->state == kPlaying || g->state == kPaused;
    return ZZAL_OK;
}

uint32_t ZZAL_SyncGroupIsPaused(int32_t index, int32_t* flag) {
    if (!flag) return NullPointer();
    SyncGroup* g = Find(index);
    if (!g) return NoGroup();
    *flag = g->state == kPaused;
    return ZZAL_OK;
}

uint32_t ZZAL_SyncGroupGetPlaybackPosition(int32_t index, float* seconds) {
    if (!seconds) return NullPointer();
    SyncGroup* g = Find(index);
    if (!g) return NoGroup();
    *seconds = 0.0f;
    if ((g->state == kPlaying || g->state == kPaused) && !g->sources.empty()) {
        Al_GetSourcef(g->sources.front(), 0x1024, seconds);
        ZZAL_CHECK("Getting source offset");
    }
    return ZZAL_OK;
}
