// What the library's own files share: the host wrappers, logging and failure
// helpers, and the device layer (sample buffers, sources, the context).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "zzal/zzal.h"

namespace zzal {

// ---- host ------------------------------------------------------------------------------

extern ZZAL_AllocatorFunctions g_allocator;
extern ZZAL_FilesystemFunctions g_files;
extern ZZAL_LoggingFunctions g_logging;
extern ZZAL_MutexFunctions g_mutexes;
extern ZZAL_ThreadFunctions g_threads;

void* Alloc(size_t size);
void Free(void* block);

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the last message and answers `code`.
uint32_t Fail(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads and clears the device layer's pending error; logs it when set.
uint32_t Check(const char* action, const char* function, int line);
#define ZZAL_CHECK(action) ::zzal::Check(action, __func__, __LINE__)
const char* ErrorName(uint32_t error);

// Device-layer errors.
enum : uint32_t { kInvalidName = 0xA001, kInvalidEnum = 0xA002, kInvalidValue = 0xA003, kInvalidOperation = 0xA004 };
void SetError(uint32_t error);
uint32_t TakeError();

class HostMutex {
public:
    HostMutex();
    ~HostMutex();
    HostMutex(const HostMutex&) = delete;
    HostMutex& operator=(const HostMutex&) = delete;
    void Lock();
    void Unlock();

private:
    void* m_mutex;
};
class ScopedLock {
public:
    explicit ScopedLock(HostMutex& m) : m_m(m) { m_m.Lock(); }
    ~ScopedLock() { m_m.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    HostMutex& m_m;
};
// A library thread: created through the host, joined on reset or destruction.
class HostThread {
public:
    HostThread() = default;
    ~HostThread() { Reset(); }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;
    void Start(void (*entry)(void*), void* argument);
    void Reset();
    bool StopRequested() const;
    bool Running() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

// Nanoseconds of the platform clock (an injected clock in tests).
int64_t NowNanos();

// ---- sample storage -----------------------------------------------------------------------

// A channels x frames matrix of float samples, interleaved by frame.
class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual void Resize(int32_t channels, int32_t frames);
    float* Data() { return m_data; }
    int32_t Channels() const { return m_channels; }
    int32_t Frames() const { return m_frames; }
    int32_t CapacityChannels() const { return m_capChannels; }
    int32_t CapacityFrames() const { return m_capFrames; }
    float Sample(int32_t channel, int32_t frame) const;
    void SetSample(int32_t channel, int32_t frame, float value);

protected:
    float* m_data = nullptr;
    int32_t m_capChannels = 0, m_capFrames = 0, m_channels = 0, m_frames = 0;
};

struct ChunkMark {
    uint64_t frameOffset;
    uint64_t streamPosition;
};

// Decoded PCM on its way to a sample buffer; the storage is the creator's.
class StreamBuffer {
public:
    StreamBuffer(uint8_t* data, uint64_t capacity, int32_t bufferId)
        : m_data(data), m_capacity(capacity), m_bufferId(bufferId) {}
    void SetFormat(int32_t sampleRate, int32_t channels, int32_t bytesPerSample);
    uint8_t* Data() const { return m_data; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Filled() const { return m_filled; }
    uint64_t FreeBytes() const { return m_capacity - m_filled; }
    uint8_t* WritePosition() const { return m_data + m_filled; }
    int32_t BufferId() const { return m_bufferId; }
    int32_t SampleRate() const { return m_rate; }
    int32_t Format() const { return m_format; }
    const std::vector<ChunkMark>& Marks() const { return m_marks; }
    void AddMark(uint64_t frameOffset, uint64_t streamPosition) { m_marks.push_back({frameOffset, streamPosition}); }
    void Commit(uint64_t bytes) { m_filled += bytes > FreeBytes() ? FreeBytes() : bytes; }
    void Reset() {
        m_filled = 0;
        m_marks.clear();
    }

private:
    uint8_t* m_data;
    uint64_t m_capacity;
    uint64_t m_filled = 0;
    std::vector<ChunkMark> m_marks;
    int32_t m_bufferId;
    int32_t m_rate = 0;
    int32_t m_format = -1;
};

// Channels and bytes per sample of a format code (0, 0 for an unknown code),
// and the code for a channel count and width (-1 when there is none).
void FormatLayout(int32_t format, int32_t* channels, int32_t* bytes);
int32_t FormatFor(int32_t channels, int32_t bytesPerSample);

struct ALbuffer {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t length = 0;
    bool ownsData = false;
    uint32_t id = 0;
    std::string name;
    const std::vector<ChunkMark>* chunks = nullptr;
    uint32_t LoopLength() const { return loopEnd - loopStart; }
};
void Buffer_LoopStartFromSeconds(ALbuffer* b, double seconds);
void Buffer_LoopEndFromSeconds(ALbuffer* b, double seconds);

// ---- sources ---------------------------------------------------------------------------

enum : uint32_t {
    kStateInitial = 0x1011,
    kStatePlaying = 0x1012,
    kStatePaused = 0x1013,
    kStateStopped = 0x1014,
    kStatePending = 0x101A,
    kStateStopping = 0x101B,
    kTypeStatic = 0x1028,
    kTypeStreaming = 0x1029,
    kTypeUndetermined = 0x1030,
};

// What feeds a streaming source its decoded buffers (the play queues and
// decoding tasks implement it).
class SourceFeed {
public:
    virtual ~SourceFeed() = default;
    // A filled stream buffer, or null; it stays the feed's.
    virtual StreamBuffer* TakeFilled() = 0;
    // A played sample buffer's stream buffer goes back to the free list.
    virtual void ReturnBuffer(uint32_t bufferId) = 0;
    // Bit 1: end of data; bit 2: the decoder finished.
    virtual uint32_t Flags() = 0;
    // The source lets the feed go.
    virtual void Release() = 0;
    // Filled buffers not taken yet are dropped (the source seeks).
    virtual void RecycleFilled() {}
};

struct MixBus;
struct OutputDevice;

struct ALsource {
    std::deque<ALbuffer*> queue;
    SourceFeed* feed = nullptr;
    int32_t processed = 0;
    bool notifications = false;
    uint32_t listenerMask = 1;
    uint32_t id = 0;
    uint32_t state = kStateInitial;
    uint32_t pendingState = 0;
    bool restart = false;
    bool direct = false;
    float mixGains[9] = {};
    int64_t startTime = 0;
    int32_t startFrames = 0;
    float pitch = 1.0f;
    float currentGain = 1.0f;
    float targetGain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f, maxGain = 1.0f;
    float coneInner = 360.0f, coneOuter = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloff = 1.0f;
    float position[3] = {}, velocity[3] = {}, direction[3] = {};
    bool headRelative = false;
    bool looping = false;
    uint32_t distanceModel = 0xD002;
    uint32_t playOffset = 0;
    uint32_t offsetFraction = 0;
    float doppler = 1.0f;
    ALbuffer* current = nullptr;
    uint32_t type = kTypeUndetermined;
    float pitchShift = 0.0f;
    MixBus* bus = nullptr;
    ALsource* master = nullptr;
    std::unordered_set<ALsource*> members;
    // The play the source serves (its voice's id): a stop names the play that
    // ended, not whichever play holds the source when the mixer reports it.
    uint32_t playTag = 0;
    int32_t Queued() const { return int32_t(queue.size()); }
};

// A source that stopped during the last period, with the play it served.
struct SourceStop {
    uint32_t source;
    uint32_t playTag;
};

struct AudioContext {
    HostMutex lock;
    float listenerPosition[3] = {}, listenerVelocity[3] = {};
    float listenerAt[3] = {0, 0, -1}, listenerUp[3] = {0, 1, 0};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f, dopplerVelocity = 1.0f, speedOfSound = 343.3f;
    uint32_t listenerMask = 1;
    uint32_t distanceModel = 0xD002;
    std::vector<ALsource*> sources;  // live, in creation order
    std::vector<ALsource*> byId;     // live sources by id (ids are small and dense)
    std::vector<ALsource*> freeSources;
    std::unordered_set<ALsource*> playing;
    std::vector<SourceStop> stopped;
    uint32_t nextSourceId = 1;
    std::unordered_map<uint32_t, std::deque<uint32_t>> processedBuffers;
    std::vector<ALbuffer*> buffers;
    uint32_t nextBufferId = 1;
    uint32_t lastError = 0;
    int64_t tickTime = 0;
    OutputDevice* device = nullptr;
    ~AudioContext();
};
extern AudioContext* g_context;

void Al_GenBuffers(int32_t n, uint32_t* ids);
void Al_DeleteBuffers(int32_t n, const uint32_t* ids);
void Al_BufferData(uint32_t id, int32_t format, const void* data, int64_t size, int32_t frequency);
void Al_BufferStream(StreamBuffer* sb);
void Al_BufferSetName(uint32_t id, const char* name);
void Al_BufferMarkOwning(uint32_t id);
bool Al_IsBuffer(uint32_t id);
ALbuffer* Al_FindBuffer(uint32_t id);

void Al_GenSources(int32_t n, uint32_t* ids);
void Al_DeleteSources(int32_t n, const uint32_t* ids);
void Al_GetSourcef(uint32_t id, uint32_t code, float* out);
void Al_GetSourcei(uint32_t id, uint32_t code, int32_t* out);
void Al_Sourcef(uint32_t id, uint32_t code, float x);
void Al_Source3f(uint32_t id, uint32_t code, float x, float y, float z);
void Al_Sourcei(uint32_t id, uint32_t code, int32_t v);
void Al_SourcePointer(uint32_t id, uint32_t code, void* p);
void Al_SourceListenerMask(uint32_t id, uint32_t mask);
// Names the play the source serves from here on; an unknown id is ignored.
void Al_SourcePlayTag(uint32_t id, uint32_t tag);
void Al_SourceLoopPoint(uint32_t id, uint32_t code, double seconds);
void Al_SourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids);
void Al_SourcePlay(uint32_t id);
void Al_SourcePause(uint32_t id);
void Al_SourceStop(uint32_t id);
// 1 when the source stopped at once, 0 when it fades; untouched otherwise.
void Al_SourceStopWithFade(uint32_t id, int32_t* stoppedAtOnce);
// Stops the source in any state, one never started too: every queued buffer
// counts as processed, its feed is let go and it leaves its sync link.
void Al_SourceDiscard(uint32_t id);
void Al_SourceRewindForSeek(uint32_t id);
void Al_DistanceModel(uint32_t model);
ALsource* Al_FindSource(uint32_t id);
// Feeds a source (context lock held): new stream data, sync starts, pending starts.
void Al_BufferNewData(ALsource* s);
void Al_StopRoutine(ALsource* s);

// ---- gains ----------------------------------------------------------------------------

// A gain with a linear fade in milliseconds. Running fades sit in one
// library-wide list (newest first) that the library tick advances; a fade
// leaves it when it ends or its owner goes.
struct GainFade {
    float value = 1.0f;
    float start = 1.0f;
    float target = 1.0f;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float inverseDuration = 0.0f;
    GainFade() = default;
    GainFade(const GainFade&) = delete;
    GainFade& operator=(const GainFade&) = delete;
    ~GainFade();
    void Init(float v);
    // Fades to `target` over `milliseconds`; 0 or less sets it at once.
    void Set(float target, int32_t milliseconds);
    // False once the fade has reached its target.
    bool Update(int64_t now);
    float Value() const { return value; }
    bool Fading() const;
};
// Advances every running fade; ended ones leave the list.
void Fades_Tick(int64_t now);
void Fades_Clear();

}  // namespace zzal
