// Buffer queues and their pool, decoding tasks on the workers, the core and
// its output tap.
//
// Locks: a worker's lock guards its lists and mail and is never held while a
// task runs; a queue's lock guards its two lists; the pool's lock guards its
// lists. The mixer reaches a queue holding the context lock, and a queue
// reaches the pool when both sides let it go: no queue or context lock is
// ever taken while the pool's lock is held by a path that could wait on them.
#include "zzal/zzal_decoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "zzal/zzal_voices.h"

namespace zzal {

AudioCore* g_core = nullptr;
bool g_decoderThreads = true;

// ---- buffer queues ------------------------------------------------------------------------------

BufferQueue::BufferQueue(BufferQueuePool* pool) : m_pool(pool), m_block(static_cast<uint8_t*>(Alloc(2 * kHalf))) {
    uint32_t ids[2] = {};
    Al_GenBuffers(2, ids);
    ZZAL_CHECK("Generating buffers");
    for (int i = 0; i < 2; ++i) {
        m_halves[i] = new StreamBuffer(m_block + i * kHalf, m_block ? kHalf : 0, int32_t(ids[i]));
        m_free.push_back(m_halves[i]);
    }
}

BufferQueue::~BufferQueue() {
    uint32_t ids[2];
    for (int i = 0; i < 2; ++i) ids[i] = uint32_t(m_halves[i]->BufferId());
    Al_DeleteBuffers(2, ids);
    for (StreamBuffer* h : m_halves) delete h;
    Free(m_block);
}

StreamBuffer* BufferQueue::TakeFree() {
    ScopedLock hold(m_lock);
    if ((m_flags.load() & (kQueueDecoderDone | kQueueSourceDone)) || m_free.empty()) return nullptr;
    StreamBuffer* b = m_free.front();
    m_free.pop_front();
    return b;
}

void BufferQueue::HandBackFilled(StreamBuffer* b) {
    ScopedLock hold(m_lock);
    if (m_flags.load() & (kQueueDecoderDone | kQueueSourceDone)) {
        b->Reset();
        m_free.push_back(b);
        return;
    }
    m_filled.push_back(b);
}

void BufferQueue::HandBackEmpty(StreamBuffer* b) {
    ScopedLock hold(m_lock);
    b->Reset();
    m_free.push_back(b);
}

StreamBuffer* BufferQueue::TakeFilled() {
    ScopedLock hold(m_lock);
    if (m_filled.empty()) return nullptr;
    StreamBuffer* b = m_filled.front();
    m_filled.pop_front();
    return b;
}

void BufferQueue::ReturnBuffer(uint32_t bufferId) {
    ScopedLock hold(m_lock);
    for (StreamBuffer* h : m_halves) {
        if (uint32_t(h->BufferId()) != bufferId) continue;
        if (std::find(m_free.begin(), m_free.end(), h) != m_free.end()) return;
        m_filled.erase(std::remove(m_filled.begin(), m_filled.end(), h), m_filled.end());
        h->Reset();
        m_free.push_back(h);
    }
}

void BufferQueue::RecycleFilled() {
    ScopedLock hold(m_lock);
    for (StreamBuffer* b : m_filled) {
        b->Reset();
        m_free.push_back(b);
    }
    m_filled.clear();
}

void BufferQueue::Label(const char* name) {
    for (StreamBuffer* h : m_halves) {
        Al_BufferSetName(uint32_t(h->BufferId()), name);
        ZZAL_CHECK("Setting buffer name");
    }
}

void BufferQueue::SetFlags(uint32_t bits) {
    constexpr uint32_t kBoth = kQueueDecoderDone | kQueueSourceDone;
    const uint32_t old = m_flags.fetch_or(bits);
    // Whichever side sets the second bit recycles, exactly once.
    if (((old | bits) & kBoth) == kBoth && (old & kBoth) != kBoth) {
        Reset();
        m_pool->GiveBack(this);
    }
}

void BufferQueue::Reset() {
    ScopedLock hold(m_lock);
    m_free.clear();
    m_filled.clear();
    for (StreamBuffer* h : m_halves) {
        h->Reset();
        m_free.push_back(h);
    }
    m_flags.store(0);
}

size_t BufferQueue::FilledCount() {
    ScopedLock hold(m_lock);
    return m_filled.size();
}

BufferQueuePool::BufferQueuePool(size_t count) {
    for (size_t i = 0; i < count; ++i) m_all.push_back(new BufferQueue(this));
    m_available.assign(m_all.begin(), m_all.end());
}

BufferQueuePool::~BufferQueuePool() {
    for (BufferQueue* q : m_all) delete q;
}

BufferQueue* BufferQueuePool::Acquire() {
    {
        ScopedLock hold(m_lock);
        if (!m_available.empty()) {
            BufferQueue* q = m_available.front();
            m_available.pop_front();
            return q;
        }
    }
    // Made outside the pool's lock: making one takes the context's.
    auto* q = new BufferQueue(this);
    ScopedLock hold(m_lock);
    m_all.push_back(q);
    return q;
}

void BufferQueuePool::Resize(size_t count) {
    std::vector<BufferQueue*> dropped;
    size_t missing = 0;
    {
        ScopedLock hold(m_lock);
        m_available.clear();
        while (m_all.size() > count) {
            dropped.push_back(m_all.back());
            m_all.pop_back();
        }
        missing = count - m_all.size();
    }
    for (BufferQueue* q : dropped) delete q;
    std::vector<BufferQueue*> made;
    for (size_t i = 0; i < missing; ++i) made.push_back(new BufferQueue(this));
    ScopedLock hold(m_lock);
    m_all.insert(m_all.end(), made.begin(), made.end());
    for (BufferQueue* q : m_all) q->Reset();
    m_available.assign(m_all.begin(), m_all.end());
}

void BufferQueuePool::GiveBack(BufferQueue* q) {
    ScopedLock hold(m_lock);
    m_available.push_back(q);
}

size_t BufferQueuePool::Size() {
    ScopedLock hold(m_lock);
    return m_all.size();
}

size_t BufferQueuePool::Available() {
    ScopedLock hold(m_lock);
    return m_available.size();
}

// ---- decoding tasks --------------------------------------------------------------------------

void DecodingTask::Apply(const TaskMessage& m) {
    switch (m.kind) {
        case kMessageLoop: stream->SetLoop(m.value != 0.0); break;
        case kMessageLoopStart: stream->SetLoopStart(m.value); break;
        case kMessageLoopEnd: stream->SetLoopEnd(m.value); break;
        case kMessageSeek: stream->Seek(m.value); break;
        case kMessageClose: stream->Close(); break;
        default: break;
    }
}

void DecodingTask::Step() {
    if (state == kTaskNew) {
        state = kTaskOpening;
        stream->Open();
    }
    if (state == kTaskOpening) {
        if (stream->State() == kStreamDecoding) {
            state = kTaskRunning;
        } else if (stream->State() == kStreamFailed) {
            queue->SetFlags(kQueueDecoderDone);
            state = kTaskFailed;
        }
    }
    if (state == kTaskRunning) Run();
}

void DecodingTask::Run() {
    while (!messages.empty() && stream->IsOpen()) {
        Apply(messages.front());
        messages.pop_front();
    }
    if (stream->IsOpen() && (queue->Flags() & kQueueSourceDone)) stream->Close();
    switch (stream->State()) {
        case kStreamClosed:
            queue->SetFlags(kQueueDecoderDone);
            state = kTaskFinished;
            return;
        case kStreamOpening: return;
        case kStreamDecoding:
            queue->ClearEndOfStream();
            while (StreamBuffer* b = queue->TakeFree()) {
                stream->Fill(b);
                const int32_t s = stream->State();
                if (s == kStreamDecoding) {
                    queue->ClearEndOfStream();
                    queue->HandBackFilled(b);
                    continue;
                }
                if (s == kStreamEnded) {
                    if (b->Filled() >= 1) queue->HandBackFilled(b);
                    else queue->HandBackEmpty(b);
                    queue->SetFlags(kQueueEndOfData);
                    return;
                }
                queue->HandBackEmpty(b);
                if (s == kStreamFailed) {
                    queue->SetFlags(kQueueDecoderDone);
                    state = kTaskFailed;
                }
                return;
            }
            return;
        case kStreamEnded: queue->SetFlags(kQueueEndOfData); return;
        default:
            queue->SetFlags(kQueueDecoderDone);
            state = kTaskFailed;
            return;
    }
}

// ---- workers and the pool ------------------------------------------------------------------------

DecoderWorker::~DecoderWorker() {
    m_thread.Reset();
    for (auto* list : {&m_active, &m_new, &m_finished})
        for (DecodingTask* t : *list) delete t;
}

void DecoderWorker::Start() {
    if (g_decoderThreads) m_thread.Start(&DecoderWorker::Loop, this);
}

void DecoderWorker::Loop(void* self) {
    auto* w = static_cast<DecoderWorker*>(self);
    while (!w->m_pool->Stopping()) {
        const int64_t deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count() +
                                 DecoderPool::kCadenceNanos;
        const uint64_t submitted = w->m_pool->Submitted();
        w->Pass();
        // A worker without tasks has nothing to pass over until one comes.
        if (w->Count() == 0) w->m_pool->WaitForTask(submitted);
        else w->m_pool->WaitUntil(deadline);
    }
}

void DecoderWorker::Pass() {
    {
        ScopedLock hold(m_lock);
        m_active.splice(m_active.end(), m_new);
        for (auto& [id, message] : m_mail)
            for (DecodingTask* t : m_active)
                if (t->noiseId == id) {
                    t->messages.push_back(message);
                    break;
                }
        m_mail.clear();
    }
    // Only this thread changes the active list; tasks run without the lock.
    for (auto it = m_active.begin(); it != m_active.end();) {
        DecodingTask* t = *it;
        t->Step();
        if (t->state == kTaskFinished || t->state == kTaskFailed) {
            ScopedLock hold(m_lock);
            auto next = std::next(it);
            m_finished.splice(m_finished.end(), m_active, it);
            it = next;
        } else {
            ++it;
        }
    }
}

size_t DecoderWorker::Count() {
    ScopedLock hold(m_lock);
    return m_active.size() + m_new.size();
}

int32_t DecoderWorker::Post(uint32_t noiseId, const TaskMessage& m) {
    ScopedLock hold(m_lock);
    auto has = [&](const std::list<DecodingTask*>& l) {
        return std::any_of(l.begin(), l.end(), [&](DecodingTask* t) { return t->noiseId == noiseId; });
    };
    if (has(m_active) || has(m_new)) {
        m_mail.emplace_back(noiseId, m);
        return 1;
    }
    return has(m_finished) ? 0 : -1;
}

void DecoderWorker::Add(DecodingTask* t) {
    ScopedLock hold(m_lock);
    m_new.push_back(t);
}

void DecoderWorker::TakeFinished(std::vector<DecodingTask*>& out) {
    ScopedLock hold(m_lock);
    out.insert(out.end(), m_finished.begin(), m_finished.end());
    m_finished.clear();
}

DecoderPool::DecoderPool() {
    for (int32_t i = 0; i < kWorkers; ++i) m_workers.push_back(new DecoderWorker(this));
    for (DecoderWorker* w : m_workers) w->Start();
}

DecoderPool::~DecoderPool() {
    {
        ScopedLock hold(m_lock);
        m_stopping.store(true);
    }
    m_wake.notify_all();
    for (DecoderWorker* w : m_workers) delete w;
}

namespace {
// The pool's host mutex as the condition variable's lock.
struct LockOf {
    HostMutex& m;
    void lock() { m.Lock(); }
    void unlock() { m.Unlock(); }
};
}  // namespace

void DecoderPool::WaitUntil(int64_t deadline) {
    LockOf lock{m_lock};
    lock.lock();
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
    // A wake-up before the deadline waits again unless the pool stops.
    m_wake.wait_until(lock, until, [&] { return m_stopping.load(); });
    lock.unlock();
}

uint64_t DecoderPool::Submitted() {
    ScopedLock hold(m_lock);
    return m_submitted;
}

void DecoderPool::WaitForTask(uint64_t submitted) {
    LockOf lock{m_lock};
    lock.lock();
    m_wake.wait(lock, [&] { return m_stopping.load() || m_submitted != submitted; });
    lock.unlock();
}

void DecoderPool::Submit(DecodingTask* t) {
    DecoderWorker* least = nullptr;
    size_t fewest = 0;
    for (DecoderWorker* w : m_workers) {
        const size_t n = w->Count();
        if (!least || n < fewest) {
            least = w;
            fewest = n;
        }
    }
    least->Add(t);
    {
        ScopedLock hold(m_lock);
        ++m_submitted;
    }
    m_wake.notify_all();
}

void DecoderPool::Post(uint32_t noiseId, const TaskMessage& m) {
    for (DecoderWorker* w : m_workers) {
        const int32_t r = w->Post(noiseId, m);
        if (r == 1) return;
        if (r == 0) {
            Log(3, "Warning: Message for sound with id %d was rejected as it has finished and is waiting to deinitialise\n",
                int32_t(noiseId));
            return;
        }
    }
    Log(2, "Error: Could not find decoding task for sound with id %d\n", int32_t(noiseId));
}

void DecoderPool::CollectFinished(std::vector<DecodingTask*>& out) {
    for (DecoderWorker* w : m_workers) w->TakeFinished(out);
}

void DecoderPool::PassAll() {
    for (DecoderWorker* w : m_workers) w->Pass();
}

// ---- the output tap ----------------------------------------------------------------------------

void OutputTap::Write(const float* samples, int32_t channels, int32_t frames) {
    if (!samples || channels < 1 || frames < 1) return;
    // Only this thread changes the write index; a reader holds the other buffer.
    AudioBuffer& b = m_buffers[m_write];
    b.Resize(channels, frames);
    if (b.Data()) std::memcpy(b.Data(), samples, sizeof(float) * size_t(channels) * size_t(frames));
    ScopedLock hold(m_lock);
    if (m_read == -1) m_write ^= 1;
}

AudioBuffer* OutputTap::BeginRead() {
    ScopedLock hold(m_lock);
    m_read = m_write ^ 1;
    return &m_buffers[m_read];
}

void OutputTap::EndRead() {
    ScopedLock hold(m_lock);
    m_read = -1;
}

// ---- the core ----------------------------------------------------------------------------------

AudioCore::AudioCore() : queues(64), decoders(new DecoderPool) {}

AudioCore::~AudioCore() {
    // Workers first: their tasks hold queues of the pool.
    delete decoders;
}

void Core_Create() {
    if (!g_core) g_core = new AudioCore;
}

void Core_Destroy() {
    delete g_core;
    g_core = nullptr;
}

size_t Core_QueuesForVoices(int32_t voices) {
    if (voices >= 64) return size_t(voices / 2);
    if (voices <= 32) return size_t(std::max(voices, 0));
    return 32;
}

void Core_SetVoiceCount(int32_t voices) {
    if (!g_core) return;
    delete g_core->decoders;
    g_core->decoders = nullptr;
    g_core->queues.Resize(Core_QueuesForVoices(voices));
    g_core->decoders = new DecoderPool;
}

void Core_DecodePass() {
    if (g_core && g_core->decoders) g_core->decoders->PassAll();
}

void Decoding_CreateTask(AudioNoise* n, AudioAsset* a) {
    if (!g_core || !g_core->decoders) return;
    BufferQueue* q = g_core->queues.Acquire();
    q->Label(a->name.c_str());
    CompressedAudioStream* stream;
    if (!a->streamed) stream = NewVorbisMemoryStream(a->memoryStream, a->memoryStreamSize);
    else if (a->compressed) stream = NewVorbisFileStream(a->fileName.c_str());
    else stream = NewWavFileStream(a->fileName.c_str());
    Al_SourcePointer(Noise_Source(n), 0x102B, static_cast<SourceFeed*>(q));
    ZZAL_CHECK("Setting source buffer queue");
    auto* t = new DecodingTask(stream, q, n->noiseId);
    t->messages.push_back({kMessageLoop, n->loop ? 1.0 : 0.0});
    t->messages.push_back({kMessageLoopStart, n->loopStart});
    t->messages.push_back({kMessageLoopEnd, n->loopEnd});
    if (n->offset == -1.0f && a->startPosition > 0.0f) t->messages.push_back({kMessageSeek, double(a->startPosition)});
    else if (n->offset > 0.0f) t->messages.push_back({kMessageSeek, double(n->offset)});
    g_core->decoders->Submit(t);
}

void Decoding_Post(uint32_t noiseId, int32_t kind, double value) {
    if (g_core && g_core->decoders) g_core->decoders->Post(noiseId, TaskMessage{kind, value});
}

void Decoding_HandleFinished() {
    if (!g_core || !g_core->decoders) return;
    std::vector<DecodingTask*> done;
    g_core->decoders->CollectFinished(done);
    for (DecodingTask* t : done) {
        if (t->state == kTaskFailed) {
            Log(2, "Error: %s", t->stream->ErrorText().c_str());
            for (AudioNoise* n : g_voices) {
                if (!n || !n->active || n->fading || n->noiseId != t->noiseId) continue;
                const uint32_t source = Noise_Source(n);
                EndQueue_MarkStopped(n->noiseId);
                Al_SourceStop(source);
                ZZAL_CHECK("Stopping source");
                Voice_Release(n);
                break;
            }
        }
        delete t;
    }
}

}  // namespace zzal
