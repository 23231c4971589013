#include "runner/audio/audio_sound_buffers.h"

#include <algorithm>
#include <vector>

#include "runner/audio/audio_interface.h"
#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_map.h"
#include "zzal/zzal.h"

bool Audio_Guard(const char* name);

namespace {

constexpr int32_t kBufferU8 = 1, kBufferS16 = 4;

void LetGo(IBuffer* b) {
    if (b && --b->refCount < 0) SystemConsole.Output("Decrementing buffer ref count to less than zero\n");
}

// The checks a span of a buffer passes before the library sees it; null
// (reported) when one fails.
IBuffer* CheckedSpan(const char* who, int32_t id, int32_t offset, int32_t length, bool sound, int32_t format,
                     int32_t rate, int32_t channels) {
    IBuffer* b = Buffer_Get(id);
    if (!b) return Audio_ReportError("%s: invalid buffer id: %d\n", who, id), nullptr;
    if (b->type == BUFFER_GROW) return Audio_ReportError("%s: unsupported buffer type (buffer_grow)\n", who), nullptr;
    if (b->usedSize == 0) return Audio_ReportError("%s: buffer with index %d is empty\n", who, id), nullptr;
    if (sound && format != kBufferU8 && format != kBufferS16)
        return Audio_ReportError("%s: unsupported format (use buffer_u8 or buffer_s16)\n", who), nullptr;
    if (sound && (rate < 8000 || rate > 48000))
        return Audio_ReportError("%s: unsupported sample rate (use a value between 8kHz and 48kHz)\n", who), nullptr;
    if (offset < 0) return Audio_ReportError("%s: offset cannot be a negative value\n", who), nullptr;
    // In 64 bits: a length near the 32-bit limit cannot wrap past the check.
    if (int64_t(offset) + int64_t(length) > int64_t(b->usedSize)) {
        if (sound)
            Audio_ReportError("%s: not enough data in buffer to create sound with offset %d length %d\n", who, offset,
                              length);
        else
            Audio_ReportError("%s: not enough data in buffer to queue sound with offset %d and length %d\n", who,
                              offset, length);
        return nullptr;
    }
    if (sound && uint32_t(channels) > 2)
        return Audio_ReportError("%s: channels should be audio_mono, audio_stereo, or audio_3d\n", who), nullptr;
    if (length <= 0) return Audio_ReportError("%s: length must be greater than zero\n", who), nullptr;
    return b;
}

void SetInt32(RValue& result, int32_t v) {
    result.i32 = v;
    result.flags = 0;
    result.kind = KIND_INT32;
}

}  // namespace

int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    if (!Audio_Guard("Audio_BufferSoundCreate")) return -1;
    IBuffer* b = CheckedSpan("audio_create_buffer_sound", buffer, offset, length, true, format, rate, channels);
    if (!b) return -1;
    int32_t sound = -1;
    if (Audio_CheckResult(ZZAL_BufferSoundCreate(b->data, buffer, format == kBufferU8 ? 1 : 2, rate, offset, length,
                                                 channels, &sound)) != 0)
        return -1;
    // The sound plays straight from the buffer's memory.
    if (sound != -1) ++b->refCount;
    return sound;
}

bool Audio_BufferSoundFree(int32_t sound) {
    if (!Audio_Guard("Audio_BufferSoundFree")) return false;
    int32_t host = -1;
    if (Audio_CheckResult(ZZAL_BufferSoundFree(sound, &host)) != 0 || host == -1) return false;
    LetGo(Buffer_Get(host));
    return true;
}

int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, int32_t events) {
    if (!Audio_Guard("Audio_QueueCreate")) return -1;
    if (uint32_t(channels) > 2)
        return Audio_ReportError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n"), -1;
    if (rate < 8000 || rate > 48000)
        return Audio_ReportError(
                   "audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n"),
               -1;
    if (format != kBufferU8 && format != kBufferS16)
        return Audio_ReportError("audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)\n"), -1;
    int32_t queue = -1;
    if (Audio_CheckResult(ZZAL_QueueCreate(format == kBufferU8 ? 1 : 2, rate, channels, events, &queue)) != 0) return -1;
    return queue;
}

int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
    if (!Audio_Guard("Audio_QueueBuffer")) return -1;
    IBuffer* b = CheckedSpan("audio_queue_sound", buffer, offset, length, false, 0, 0, 0);
    if (!b) return -1;
    int32_t voice = -1;
    if (Audio_CheckResult(ZZAL_QueueBuffer(queue, b->data, buffer, offset, length, &voice)) != 0) return -1;
    // Let go when the library reports the buffer played (also for queues
    // that post no event).
    if (voice != -1) ++b->refCount;
    return voice;
}

bool Audio_QueueFree(int32_t queue) {
    if (!Audio_Guard("Audio_QueueFree")) return false;
    if (Audio_CheckResult(ZZAL_QueueFree(queue)) != 0) return false;
    // The buffers it still held are reported in this frame.
    Audio_GenerateQueueEvents();
    return true;
}

int32_t Audio_QueueGetNumBuffers(int32_t queue) {
    if (!Audio_Guard("Audio_QueueGetNumBuffers")) return 0;
    int32_t count = 0;
    return Audio_CheckResult(ZZAL_QueueGetNumBuffers(queue, &count)) == 0 ? count : 0;
}

void Audio_GenerateQueueEvents() {
    if (!Audio_Guard("Audio_GenerateQueueEvents")) return;
    int32_t n = 0;
    if (Audio_CheckResult(ZZAL_QueueGetNumEvents(&n)) != 0 || n <= 0) return;
    std::vector<ZZAL_QueueEvent> records(static_cast<size_t>(n));
    if (Audio_CheckResult(ZZAL_QueuePopEvents(records.data())) != 0) return;
    for (const ZZAL_QueueEvent& r : records) {
        IBuffer* b = r.hostBufferId >= 0 ? Buffer_Get(r.hostBufferId) : nullptr;
        if (!b) continue;
        LetGo(b);
        if (!r.notify) continue;
        const DsMapPair pairs[] = {{"queue_id", double(r.queue), nullptr},
                                   {"buffer_id", double(r.hostBufferId), nullptr},
                                   {"queue_shutdown", r.shutdown ? 1.0 : 0.0, nullptr}};
        AsyncEvent_Post(CreateDsMap(3, pairs), 74);
    }
}

int32_t Audio_InputGetCount() {
    if (!Audio_Guard("Audio_InputGetCount")) return 0;
    int32_t count = 0;
    return Audio_CheckResult(ZZAL_InputGetCount(&count)) == 0 ? count : 0;
}

int32_t Audio_InputGetInfo(int32_t index) {
    if (!Audio_Guard("Audio_InputGetInfo")) return -1;
    const char* name = nullptr;
    if (Audio_CheckResult(ZZAL_InputGetName(index, &name)) != 0 || !name) return -1;
    const DsMapPair pairs[] = {{"name", 0, name},
                               {"index", double(index), nullptr},
                               {"data_format", double(kBufferS16), nullptr},
                               {"sample_rate", 16000, nullptr},
                               {"channels", 0, nullptr}};
    return CreateDsMap(5, pairs);
}

int32_t Audio_InputStart(int32_t index) {
    if (!Audio_Guard("Audio_InputStart")) return -1;
    int32_t handle = -1;
    return Audio_CheckResult(ZZAL_InputStart(index, &handle)) == 0 ? handle : -1;
}

int32_t Audio_InputStop(int32_t handle) {
    if (!Audio_Guard("Audio_InputStop")) return -1;
    return Audio_CheckResult(ZZAL_InputStop(handle)) == 0 ? 0 : -1;
}

void Audio_TickInputs() {
    if (!Audio_Guard("Audio_TickInputs")) return;
    int32_t active = 0;
    if (Audio_CheckResult(ZZAL_InputGetNumActive(&active)) != 0) return;
    // Handles are small and reused, but a stopped one leaves a gap: the live
    // ones are found by asking, so a gap is never reported as an error.
    for (int32_t handle = 0, found = 0; found < active && handle < active + 256; ++handle) {
        int32_t n = 0;
        const uint32_t code = ZZAL_InputGetAvailable(handle, &n);
        if (code == ZZAL_NO_OBJECT) continue;
        ++found;
        if (Audio_CheckResult(code) != 0 || n <= 0) continue;
        const int32_t id = Buffer_Create(n, BUFFER_FAST, 0);
        IBuffer* b = Buffer_Get(id);
        if (!b) continue;
        if (Audio_CheckResult(ZZAL_InputRead(handle, b->data, n)) != 0) {
            SystemConsole.Output("Error: Failed to fetch data for audio input handle %d\n", handle);
            Buffer_Free(id);
            return;
        }
        b->usedSize = std::min(uint32_t(n), b->size);
        const DsMapPair pairs[] = {{"buffer_id", double(id), nullptr},
                                   {"channel_index", double(handle), nullptr},
                                   {"data_len", double(n), nullptr}};
        AsyncEvent_PostWithBuffer(CreateDsMap(3, pairs), id, 73);
    }
}

// ---- builtins ----------------------------------------------------------------------------------

void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitRef(&result, REFTYPE_SOUND,
                   Audio_BufferSoundCreate(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3),
                                           ZZGI32(args, 4), ZZGI32(args, 5)));
}
void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, Audio_BufferSoundFree(ZZGI32(args, 0)));
}
void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, Audio_QueueCreate(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), 1));
}
void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, Audio_QueueFree(ZZGI32(args, 0)));
}
void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, Audio_QueueBuffer(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3)));
}
void F_AudioGetRecorderCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetInt32(result, Audio_InputGetCount());
}
void F_AudioGetRecorderInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitRef(&result, REFTYPE_DS_MAP, Audio_InputGetInfo(ZZGI32(args, 0)));
}
void F_AudioStartRecording(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, Audio_InputStart(ZZGI32(args, 0)));
}
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetInt32(result, Audio_InputStop(ZZGI32(args, 0)));
}
