// Sources: the playing end of the device layer, their state machine, the
// streaming feed and the period step that moves them on.
#include <algorithm>
#include <cmath>

#include "zzal/zzal_internal.h"
#include "zzal/zzal_mix.h"
#include "zzal/zzal_voices.h"

namespace zzal {

AudioContext* g_context = nullptr;

AudioContext::~AudioContext() {
    for (ALsource* s : sources) delete s;
    for (ALsource* s : freeSources) delete s;
    for (ALbuffer* b : buffers) {
        if (b->ownsData) Free(const_cast<uint8_t*>(b->data));
        delete b;
    }
}

ALsource* Al_FindSource(uint32_t id) {
    if (!g_context || id >= g_context->byId.size()) return nullptr;
    return g_context->byId[id];
}

namespace {

// The source of `id` under the held lock, or null with 0xA001.
ALsource* Named(uint32_t id) {
    ALsource* s = Al_FindSource(id);
    if (!s) SetError(kInvalidName);
    return s;
}

void LeavePlaying(ALsource* s) { g_context->playing.erase(s); }

void Start(ALsource* s) {
    s->state = s->pendingState;
    s->pendingState = 0;
    if (s->state == kStatePlaying) g_context->playing.insert(s);
}

void Hold(ALsource* s) {
    if (s->state == kStatePlaying || s->state == kStatePaused) {
        LeavePlaying(s);
        s->pendingState = s->state;
        s->state = kStatePending;
    }
}

void SyncStart(ALsource* master) {
    bool ready = master->current != nullptr;
    for (ALsource* m : master->members) ready = ready && m->current != nullptr;
    auto startPending = [](ALsource* s) {
        if (s->state == kStatePending) Start(s);
    };
    if (ready) {
        startPending(master);
        for (ALsource* m : master->members) startPending(m);
        return;
    }
    Hold(master);
    for (ALsource* m : master->members) Hold(m);
}

void LeaveMaster(ALsource* s) {
    if (s->master) s->master->members.erase(s);
    s->master = nullptr;
}

void UnqueueProcessed(ALsource* s) {
    while (s->processed > 0 && !s->queue.empty()) {
        ALbuffer* head = s->queue.front();
        s->queue.pop_front();
        if (s->current == head) s->current = nullptr;
        --s->processed;
        if (s->feed) s->feed->ReturnBuffer(head->id);
        if (s->notifications) g_context->processedBuffers[s->id].push_back(head->id);
    }
    s->processed = std::max(s->processed, 0);
}

bool FeedEnded(ALsource* s) { return s->feed && (s->feed->Flags() & 3u) != 0; }

template <typename F>
void WithSource(uint32_t id, F&& f) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (ALsource* s = Named(id)) f(s);
}

}  // namespace

void Al_StopRoutine(ALsource* s) {
    if (s->type == kTypeStreaming) {
        s->processed = s->Queued();
        UnqueueProcessed(s);
        if (s->feed) s->feed->Release();
        s->feed = nullptr;
    } else {
        s->current = nullptr;
    }
    s->state = kStateStopped;
    s->pendingState = 0;
    s->playOffset = s->offsetFraction = 0;
    s->type = kTypeUndetermined;
    s->bus = nullptr;
    LeaveMaster(s);
    for (ALsource* m : s->members) m->master = nullptr;
    s->members.clear();
    LeavePlaying(s);
    g_context->stopped.push_back({s->id, s->playTag});
}

void Al_GenSources(int32_t n, uint32_t* ids) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s;
        if (!g_context->freeSources.empty()) {
            s = g_context->freeSources.back();
            g_context->freeSources.pop_back();
        } else {
            s = new ALsource;
            s->id = g_context->nextSourceId++;
        }
        g_context->sources.push_back(s);
        if (g_context->byId.size() <= s->id) g_context->byId.resize(size_t(s->id) + 1, nullptr);
        g_context->byId[s->id] = s;
        ids[i] = s->id;
    }
}

void Al_DeleteSources(int32_t n, const uint32_t* ids) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    auto& live = g_context->sources;
    int32_t moved = 0;
    for (size_t i = 0; i < live.size() && moved < n;) {
        ALsource* s = live[i];
        if (std::find(ids, ids + n, s->id) == ids + n) {
            ++i;
            continue;
        }
        // A deleted source stops: the mixer must never walk a record that sits
        // on the free list.
        if (s->state == kStatePlaying || s->state == kStatePaused || s->state == kStatePending ||
            s->state == kStateStopping)
            Al_StopRoutine(s);
        LeavePlaying(s);
        live.erase(live.begin() + std::ptrdiff_t(i));
        g_context->byId[s->id] = nullptr;
        g_context->freeSources.push_back(s);
        ++moved;
    }
}

static double SecondsOffset(const ALsource* s) {
    const ALbuffer* b = s->current;
    if (!b || b->frequency <= 0 || s->state == kStateInitial || s->state == kStateStopped ||
        s->state == kStateStopping)
        return 0.0;
    if (s->type != kTypeStatic && b->chunks && !b->chunks->empty()) {
        const auto& marks = *b->chunks;
        size_t k = marks.size();
        while (k > 1 && marks[k - 1].frameOffset > s->playOffset) --k;
        const ChunkMark& m = marks[k - 1];
        return (double(m.streamPosition) + double(s->playOffset) - double(m.frameOffset)) / b->frequency;
    }
    return double(s->playOffset) / b->frequency;
}

static uint32_t FrameOffset(const ALsource* s) {
    return (s->state == kStatePlaying || s->state == kStatePaused) ? s->playOffset : 0;
}

void Al_GetSourcef(uint32_t id, uint32_t code, float* out) {
    WithSource(id, [&](ALsource* s) {
        if (!out) return SetError(kInvalidValue);
        switch (code) {
            case 0x1001: *out = s->coneInner; break;
            case 0x1002: *out = s->coneOuter; break;
            case 0x1003: *out = s->pitch; break;
            case 0x100A: *out = s->currentGain; break;
            case 0x100D: *out = s->minGain; break;
            case 0x100E: *out = s->maxGain; break;
            case 0x1020: *out = s->referenceDistance; break;
            case 0x1021: *out = s->rolloff; break;
            case 0x1022: *out = s->coneOuterGain; break;
            case 0x1023: *out = s->maxDistance; break;
            case 0x1024: *out = float(SecondsOffset(s)); break;
            case 0x1025: *out = float(FrameOffset(s)); break;
            case 0x1026: *out = 0.0f; break;
            case 0xC000: *out = s->doppler; break;
            default: SetError(kInvalidEnum);
        }
    });
}

void Al_GetSourcei(uint32_t id, uint32_t code, int32_t* out) {
    WithSource(id, [&](ALsource* s) {
        if (!out) return SetError(kInvalidValue);
        switch (code) {
            case 0x202: *out = s->headRelative; break;
            case 0x1001: *out = int32_t(s->coneInner); break;
            case 0x1002: *out = int32_t(s->coneOuter); break;
            case 0x1007: *out = s->looping; break;
            case 0x1009: *out = s->current ? 1 : 0; break;
            case 0x1010: *out = int32_t(s->state); break;
            case 0x1015: *out = s->Queued(); break;
            case 0x1016: *out = s->processed; break;
            case 0x101C: *out = int32_t(s->pendingState); break;
            case 0x1020: *out = int32_t(s->referenceDistance); break;
            case 0x1021: *out = int32_t(s->rolloff); break;
            case 0x1023: *out = s->maxDistance >= 2147483647.0f ? INT32_MAX : int32_t(s->maxDistance); break;
            case 0x1024: *out = int32_t(SecondsOffset(s)); break;
            case 0x1025: *out = int32_t(FrameOffset(s)); break;
            case 0x1026: *out = 0; break;
            case 0x1027: *out = int32_t(s->type); break;
            case 0x102C: *out = s->master ? int32_t(s->master->id) : -1; break;
            case 0x102D: *out = s->notifications; break;
            case 0xC000: *out = int32_t(s->doppler); break;
            case 0xD000: *out = int32_t(s->distanceModel); break;
            default: SetError(kInvalidEnum);
        }
    });
}

void Al_Sourcef(uint32_t id, uint32_t code, float x) {
    WithSource(id, [&](ALsource* s) {
        const bool nonNegative = x >= 0.0f;
        const bool unit = x >= 0.0f && x <= 1.0f;
        switch (code) {
            case 0x1001:
            case 0x1002:
                if (!(x >= 0.0f && x <= 360.0f)) return SetError(kInvalidValue);
                (code == 0x1001 ? s->coneInner : s->coneOuter) = x;
                return;
            case 0x1003:
            case 0x1020:
            case 0x1021:
            case 0x1023:
                if (!nonNegative) return SetError(kInvalidValue);
                (code == 0x1003 ? s->pitch : code == 0x1020 ? s->referenceDistance : code == 0x1021 ? s->rolloff
                                                                                                      : s->maxDistance) = x;
                return;
            case 0x100A:
                if (!nonNegative) return SetError(kInvalidValue);
                if (s->state != kStateStopping) s->targetGain = x;
                return;
            case 0x100D:
            case 0x100E:
            case 0x1022:
            case 0xC000:
                if (!unit) return SetError(kInvalidValue);
                (code == 0x100D ? s->minGain : code == 0x100E ? s->maxGain : code == 0x1022 ? s->coneOuterGain
                                                                                            : s->doppler) = x;
                return;
            case 0x1024:
                if (!nonNegative) return SetError(kInvalidValue);
                if (s->current) {
                    const double f = double(s->current->frequency) * double(x);
                    s->playOffset = f >= double(s->current->length) ? s->current->length : uint32_t(f);
                }
                return;
            case 0x1025:
                if (!nonNegative) return SetError(kInvalidValue);
                if (s->current)
                    s->playOffset = double(x) >= double(s->current->length) ? s->current->length : uint32_t(x);
                return;
            case 0x1026:
                if (!nonNegative) SetError(kInvalidValue);
                return;
            default: SetError(kInvalidEnum);
        }
    });
}

void Al_Source3f(uint32_t id, uint32_t code, float x, float y, float z) {
    WithSource(id, [&](ALsource* s) {
        float* v = code == 0x1004 ? s->position : code == 0x1005 ? s->direction : code == 0x1006 ? s->velocity : nullptr;
        if (!v) return SetError(kInvalidEnum);
        v[0] = x;
        v[1] = y;
        v[2] = z;
    });
}

void Al_Sourcei(uint32_t id, uint32_t code, int32_t v) {
    WithSource(id, [&](ALsource* s) {
        switch (code) {
            case 0x202:
            case 0x1007:
            case 0x102D:
                if (v != 0 && v != 1) return SetError(kInvalidValue);
                (code == 0x202 ? s->headRelative : code == 0x1007 ? s->looping : s->notifications) = v != 0;
                return;
            case 0x1009: {
                if (s->state != kStateInitial && s->state != kStateStopped) return SetError(kInvalidValue);
                ALbuffer* b = v ? Al_FindBuffer(uint32_t(v)) : nullptr;
                s->current = b;
                s->playOffset = 0;
                if (!b) s->processed = 0;
                return;
            }
            case 0x1027:
                if (v != int32_t(kTypeStatic) && v != int32_t(kTypeStreaming) && v != int32_t(kTypeUndetermined))
                    return SetError(kInvalidValue);
                s->type = uint32_t(v);
                return;
            case 0x102C: {
                ALsource* m = Al_FindSource(uint32_t(v));
                if (!m) return SetError(kInvalidValue);
                LeaveMaster(s);
                if (m == s) return;
                s->master = m;
                m->members.insert(s);
                return;
            }
            case 0xD000: s->distanceModel = uint32_t(v); return;
            case 0xE000: s->direct = v != 0; return;
            default: SetError(kInvalidEnum);
        }
    });
}

void Al_SourcePointer(uint32_t id, uint32_t code, void* p) {
    WithSource(id, [&](ALsource* s) {
        if (code == 0x102A) s->bus = static_cast<MixBus*>(p);
        else if (code == 0x102B) s->feed = static_cast<SourceFeed*>(p);
        else SetError(kInvalidEnum);
    });
}

void Al_SourceListenerMask(uint32_t id, uint32_t mask) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (ALsource* s = Al_FindSource(id)) s->listenerMask = mask;
}

void Al_SourcePlayTag(uint32_t id, uint32_t tag) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (ALsource* s = Al_FindSource(id)) s->playTag = tag;
}

void Al_SourceLoopPoint(uint32_t id, uint32_t code, double seconds) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (code != 0x1018 && code != 0x1019) return SetError(kInvalidEnum);
    ALsource* s = Al_FindSource(id);
    if (!s || !s->current) return;
    if (code == 0x1018) Buffer_LoopStartFromSeconds(s->current, seconds);
    else Buffer_LoopEndFromSeconds(s->current, seconds);
}

void Al_SourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids) {
    WithSource(id, [&](ALsource* s) {
        for (int32_t i = 0; i < n; ++i)
            if (ALbuffer* b = ids[i] ? Al_FindBuffer(ids[i]) : nullptr) s->queue.push_back(b);
        if (!s->current && !s->queue.empty()) s->current = s->queue.front();
    });
}

void Al_SourcePlay(uint32_t id) {
    WithSource(id, [&](ALsource* s) {
        switch (s->state) {
            case kStateInitial:
            case kStateStopped:
                s->state = kStatePending;
                s->pendingState = kStatePlaying;
                break;
            case kStatePaused:
                s->state = kStatePlaying;
                g_context->playing.insert(s);
                break;
            case kStatePending: s->pendingState = kStatePlaying; return;
            default: return;
        }
        s->listenerMask = g_context->listenerMask;
        s->startTime = g_context->tickTime;
        s->restart = true;
        s->startFrames = 0;
    });
}

void Al_SourcePause(uint32_t id) {
    WithSource(id, [&](ALsource* s) {
        LeavePlaying(s);
        if (s->state == kStatePlaying) s->state = kStatePaused;
        else if (s->state == kStatePending) s->pendingState = kStatePaused;
    });
}

void Al_SourceStop(uint32_t id) {
    WithSource(id, [&](ALsource* s) {
        LeavePlaying(s);
        if (s->state == kStatePlaying || s->state == kStatePaused || s->state == kStatePending ||
            s->state == kStateStopping)
            Al_StopRoutine(s);
    });
}

void Al_SourceStopWithFade(uint32_t id, int32_t* stoppedAtOnce) {
    WithSource(id, [&](ALsource* s) {
        if (s->state == kStatePlaying && s->currentGain != 0.0f) {
            s->state = kStateStopping;
            s->targetGain = 0.0f;
            if (stoppedAtOnce) *stoppedAtOnce = 0;
        } else if (s->state == kStatePlaying || s->state == kStatePaused || s->state == kStatePending) {
            Al_StopRoutine(s);
            if (stoppedAtOnce) *stoppedAtOnce = 1;
        }
    });
}

void Al_SourceDiscard(uint32_t id) {
    WithSource(id, [](ALsource* s) {
        if (s->state != kStateInitial && s->state != kStateStopped) Al_StopRoutine(s);
        // Never started: nothing reached the mixer, so no end is reported.
        LeavePlaying(s);
        s->processed = s->Queued();
        UnqueueProcessed(s);
        s->current = nullptr;
        s->playOffset = s->offsetFraction = 0;
        if (s->feed) s->feed->Release();
        s->feed = nullptr;
        LeaveMaster(s);
        for (ALsource* m : s->members) m->master = nullptr;
        s->members.clear();
    });
}

void Al_SourceRewindForSeek(uint32_t id) {
    WithSource(id, [&](ALsource* s) {
        if (s->feed) s->feed->RecycleFilled();
        s->processed = s->Queued();
        UnqueueProcessed(s);
        s->current = nullptr;
        s->playOffset = s->offsetFraction = 0;
        if (s->state != kStatePending) {
            LeavePlaying(s);
            s->pendingState = s->state;
            s->state = kStatePending;
        }
    });
}

void Al_DistanceModel(uint32_t model) {
    if (!g_context) return;
    if (model != 0 && (model < 0xD001 || model > 0xD008)) return SetError(kInvalidValue);
    g_context->distanceModel = model;
}

void Al_BufferNewData(ALsource* s) {
    ScopedLock hold(g_context->lock);
    const uint32_t id = s->id;
    while (s->feed) {
        StreamBuffer* sb = s->feed->TakeFilled();
        if (!sb) break;
        Al_BufferStream(sb);
        ZZAL_CHECK("Buffering data");
        const uint32_t bufferId = uint32_t(sb->BufferId());
        Al_SourceQueueBuffers(id, 1, &bufferId);
        ZZAL_CHECK("Queueing buffer");
    }
    if (s->master) return SyncStart(s->master);
    if (!s->members.empty()) return SyncStart(s);
    if (s->state != kStatePending) return;
    if (s->current) Start(s);
    else if (FeedEnded(s)) Al_StopRoutine(s);
}

void AdvanceSources(OutputDevice* d, int32_t frames) {
    if (!g_context || !d) return;
    std::vector<SourceStop> ended;
    {
        ScopedLock hold(g_context->lock);
        for (ALsource* s : g_context->sources) {
            if (s->state == kStateStopping) {
                // The fade of the last period reached silence.
                if (s->currentGain == 0.0f) Al_StopRoutine(s);
                continue;
            }
            if (s->state != kStatePlaying || !s->current) continue;
            const int64_t m = s->startFrames > 0 ? s->startFrames : frames;
            const uint64_t inc = uint64_t(m) * MixStep(*s, *s->current, d->frequency) + s->offsetFraction;
            const int64_t whole = int64_t(inc >> 14);
            int64_t offset = int64_t(s->playOffset) + whole;
            s->offsetFraction = uint32_t(inc & 16383u);
            bool stopped = false;
            for (;;) {
                const ALbuffer* b = s->current;
                const int64_t loopEnd = int64_t(b->loopEnd);
                const bool crossed = offset >= loopEnd && offset - whole < loopEnd;
                if (s->looping && crossed && b->LoopLength() > 0) {
                    offset = (offset - loopEnd) % int64_t(b->LoopLength()) + int64_t(b->loopStart);
                    if (offset < int64_t(b->length)) break;
                }
                if (offset < int64_t(b->length)) break;
                if (s->type != kTypeStreaming) {
                    Al_StopRoutine(s);
                    stopped = true;
                    break;
                }
                offset -= int64_t(b->length);
                ALbuffer* next = nullptr;
                for (size_t i = 0; i + 1 < s->queue.size(); ++i)
                    if (s->queue[i] == b) next = s->queue[i + 1];
                s->current = next;
                if (next) {
                    ++s->processed;
                    UnqueueProcessed(s);
                    continue;
                }
                if (!s->feed || FeedEnded(s)) {
                    Al_StopRoutine(s);
                    stopped = true;
                    break;
                }
                ++s->processed;
                UnqueueProcessed(s);
                Hold(s);
                offset = 0;
                break;
            }
            if (!stopped) s->playOffset = uint32_t(std::max<int64_t>(offset, 0));
        }
        ended.swap(g_context->stopped);
    }
    EndQueue_Ended(ended);
}

}  // namespace zzal
