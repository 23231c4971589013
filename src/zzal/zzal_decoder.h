// Decoding while playing: the buffer queues between a decoder and a source,
// their pool, the decoding tasks on four worker threads, and the core that
// owns them with the output tap (the last mixed period, for other threads).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "zzal/zzal_internal.h"
#include "zzal/zzal_stream.h"

namespace zzal {

class BufferQueuePool;

enum : uint32_t { kQueueEndOfData = 1, kQueueDecoderDone = 2, kQueueSourceDone = 4 };

// Two 16 KB halves of one block, each with a sample buffer of its own; the
// decoder fills free halves, the source plays filled ones.
class BufferQueue : public SourceFeed {
public:
    static constexpr uint64_t kHalf = 16384;
    explicit BufferQueue(BufferQueuePool* pool);
    ~BufferQueue() override;

    // Decoder side.
    StreamBuffer* TakeFree();
    void HandBackFilled(StreamBuffer* b);
    void HandBackEmpty(StreamBuffer* b);
    // Source side.
    StreamBuffer* TakeFilled() override;
    void ReturnBuffer(uint32_t bufferId) override;
    uint32_t Flags() override { return m_flags.load(); }
    void Release() override { SetFlags(kQueueSourceDone); }
    void RecycleFilled() override;

    void Label(const char* name);
    // Both done bits set: the queue is reset and goes back to its pool.
    void SetFlags(uint32_t bits);
    void ClearEndOfStream() { m_flags.fetch_and(~kQueueEndOfData); }
    void Reset();
    size_t FilledCount();

private:
    BufferQueuePool* m_pool;
    uint8_t* m_block;
    StreamBuffer* m_halves[2] = {};
    std::deque<StreamBuffer*> m_free, m_filled;
    HostMutex m_lock;
    std::atomic<uint32_t> m_flags{0};
};

class BufferQueuePool {
public:
    explicit BufferQueuePool(size_t count);
    ~BufferQueuePool();
    BufferQueue* Acquire();
    void Resize(size_t count);
    void GiveBack(BufferQueue* q);
    size_t Size();
    size_t Available();

private:
    HostMutex m_lock;
    std::vector<BufferQueue*> m_all;
    std::deque<BufferQueue*> m_available;
};

enum : int32_t { kTaskNew = 0, kTaskOpening = 1, kTaskRunning = 2, kTaskFinished = 3, kTaskFailed = 4 };
enum : int32_t { kMessageLoop = 0, kMessageLoopStart = 1, kMessageLoopEnd = 2, kMessageSeek = 3, kMessageClose = 4 };

struct TaskMessage {
    int32_t kind = 0;
    double value = 0.0;  // seconds, or the loop flag as 0 or 1
};

class DecodingTask {
public:
    DecodingTask(CompressedAudioStream* stream, BufferQueue* queue, uint32_t noiseId)
        : stream(stream), queue(queue), noiseId(noiseId) {}
    ~DecodingTask() { delete stream; }
    // One turn of the worker's pass.
    void Step();
    CompressedAudioStream* stream;
    BufferQueue* queue;
    int32_t state = kTaskNew;
    std::deque<TaskMessage> messages;
    uint32_t noiseId;

private:
    void Run();
    void Apply(const TaskMessage& m);
};

class DecoderPool;

class DecoderWorker {
public:
    explicit DecoderWorker(DecoderPool* pool) : m_pool(pool) {}
    ~DecoderWorker();
    void Start();
    void Pass();
    size_t Count();
    // 1 handed on, 0 held as finished, -1 not held.
    int32_t Post(uint32_t noiseId, const TaskMessage& m);
    void Add(DecodingTask* t);
    void TakeFinished(std::vector<DecodingTask*>& out);

private:
    static void Loop(void* self);
    DecoderPool* m_pool;
    HostThread m_thread;
    HostMutex m_lock;
    std::list<DecodingTask*> m_active, m_new, m_finished;
    std::deque<std::pair<uint32_t, TaskMessage>> m_mail;
};

class DecoderPool {
public:
    static constexpr int32_t kWorkers = 4;
    static constexpr int64_t kCadenceNanos = 16000000;
    DecoderPool();
    ~DecoderPool();
    void Submit(DecodingTask* t);
    void Post(uint32_t noiseId, const TaskMessage& m);
    void CollectFinished(std::vector<DecodingTask*>& out);
    // One pass of every worker on the calling thread (pools without threads).
    void PassAll();
    bool Stopping() const { return m_stopping.load(); }
    // Waits for up to the cadence, or until the pool stops.
    void WaitUntil(int64_t deadline);
    // Tasks submitted so far; an idle worker waits until there are more than
    // it saw before its last pass, or the pool stops.
    uint64_t Submitted();
    void WaitForTask(uint64_t submitted);

private:
    std::vector<DecoderWorker*> m_workers;
    HostMutex m_lock;
    std::condition_variable_any m_wake;
    std::atomic<bool> m_stopping{false};
    uint64_t m_submitted = 0;  // under m_lock
};

// The last mixed period, double-buffered: the mixer writes one buffer while a
// reader holds the other.
class OutputTap {
public:
    void Write(const float* samples, int32_t channels, int32_t frames);
    AudioBuffer* BeginRead();
    void EndRead();

private:
    AudioBuffer m_buffers[2];
    HostMutex m_lock;
    int32_t m_read = -1;
    int32_t m_write = 0;
};

struct AudioCore {
    AudioCore();
    ~AudioCore();
    BufferQueuePool queues;
    DecoderPool* decoders;
    OutputTap tap;
    std::atomic<bool> debugMode{false};
};
extern AudioCore* g_core;
// Whether the decoding pool runs its four threads (tests turn them off and
// drive passes with Core_DecodePass).
extern bool g_decoderThreads;

void Core_Create();
void Core_Destroy();
// The queue count for a voice count: half from 64 up, the count itself up to
// 32, else 32.
size_t Core_QueuesForVoices(int32_t voices);
void Core_SetVoiceCount(int32_t voices);
void Core_DecodePass();

struct AudioAsset;
struct AudioNoise;
// Gives a voice of a sound decoded while playing its decoding task.
void Decoding_CreateTask(AudioNoise* n, AudioAsset* a);
void Decoding_Post(uint32_t noiseId, int32_t kind, double value);
// The tick's step: failed tasks stop their voices; finished tasks go.
void Decoding_HandleFinished();

}  // namespace zzal
