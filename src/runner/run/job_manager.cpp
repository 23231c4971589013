#include "runner/run/job_manager.h"

#include <cstring>
#include <thread>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/run/frame.h"

JobManager* g_JobManager = nullptr;

namespace {

constexpr int32_t kInitialQueueCapacity = 8;
constexpr int32_t kMaxCandidates = 8;
constexpr int64_t kBlockedSleepMicros = 250;

std::atomic<int64_t> g_nextJobId{0};

// A cheap per-thread generator for picking candidate workers.
uint32_t RandomNext() {
    thread_local uint32_t state = 0;
    if (state == 0) state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state) >> 4) | 1u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

JobWorker* NewWorker(JobManager* manager, int32_t index, bool threaded) {
    auto* w = new JobWorker();
    w->threaded = threaded ? 1 : 0;
    w->thread = nullptr;
    w->capacity = kInitialQueueCapacity;
    w->queue = static_cast<Job**>(KV_ALLOC(sizeof(Job*) * kInitialQueueCapacity, true));
    w->head = 0;
    w->tail = 0;
    w->queued = 0;
    w->index = index;
    w->state = kJobWorkerNoThread;
    Mutex_Create(&w->lock, "JobWorker");
    w->idleSince = -1;
    Mutex_Create(&w->lifeLock, "JobWorkerLife");
    w->manager = manager;
    return w;
}

void FreeJob(Job* job) {
    if (job->dependencies) KV_FREE(job->dependencies);
    KV_FREE(job);
}

void FreeWorker(JobWorker* w) {
    for (int32_t n = 0, i = w->head; n < w->queued; ++n, i = (i + 1) % w->capacity) FreeJob(w->queue[i]);
    KV_FREE(w->queue);
    Mutex_Destroy(&w->lock);
    Mutex_Destroy(&w->lifeLock);
    delete w;
}

void SetStopFlag(Thread* t) {
    Mutex_Lock(&t->stopLock);
    t->stopFlag = 1;
    Mutex_Unlock(&t->stopLock);
}

bool StopRequested(Thread* t) {
    Mutex_Lock(&t->stopLock);
    const bool stop = t->stopFlag != 0;
    Mutex_Unlock(&t->stopLock);
    return stop;
}

// The thread has ended or never started; nobody else holds its lock.
void DestroyThread(Thread* t) {
    t->Join();
    t->Destroy();
    Mutex_Destroy(&t->stopLock);
    delete t;
}

// Runs the job and frees it. The job is freed first so that an exception
// leaving the function (a script error on the main thread) leaks nothing, and
// the token is released on that way out too, or its dependants would wait for
// ever.
void RunJob(JobManager* manager, Job* job) {
    const JobFunction function = job->function;
    void* const argument = job->argument;
    const int32_t token = job->token;
    FreeJob(job);
    try {
        function(argument);
    } catch (...) {
        if (token >= 0) manager->ReleaseTaskToken(token);
        throw;
    }
    if (token >= 0) manager->ReleaseTaskToken(token);
}

enum RunResult { kNothingQueued, kRanOne, kAllBlocked };

// Takes the first runnable job out of the queue and runs it. A blocked job can
// be overtaken; the head job then moves into the overtaker's slot.
RunResult RunOne(JobWorker* w) {
    Mutex_Lock(&w->lock);
    if (w->queued.load() == 0) {
        Mutex_Unlock(&w->lock);
        return kNothingQueued;
    }
    int32_t i = w->head;
    for (;;) {
        const Job* job = w->queue[i];
        if (job->dependencyCount <= 0 || !w->manager->AnyTokenExists(job->dependencies, job->dependencyCount)) break;
        i = (i + 1) % w->capacity;
        if (i == w->tail) {
            Mutex_Unlock(&w->lock);
            return kAllBlocked;
        }
    }
    Job* const job = w->queue[i];
    if (i != w->head) w->queue[i] = w->queue[w->head];
    w->queue[w->head] = nullptr;
    w->head = (w->head + 1) % w->capacity;
    w->queued.fetch_sub(1);
    Mutex_Unlock(&w->lock);
    RunJob(w->manager, job);
    return kRanOne;
}

// One turn of a worker: run a job, or go idle and wait for one. `t` is the
// worker's own thread, null for the main worker.
void WorkerStep(JobWorker* w, Thread* t) {
    if (w->queued.load() > 0) {
        w->state = kJobWorkerRunning;
        if (RunOne(w) == kAllBlocked && t) Timing_Sleep(kBlockedSleepMicros, false);
        return;
    }
    // Look again under the thread's lock: a submitter queues and signals under
    // the same lock, so a job queued after this test finds the thread waiting.
    if (t) t->Lock();
    Mutex_Lock(&w->lock);
    if (w->queued.load() > 0) {
        Mutex_Unlock(&w->lock);
        if (t) t->Unlock();
        return;
    }
    const int64_t now = Timing_GetMicros();
    const int64_t idleTime = w->manager->idleTime;
    if (w->state != kJobWorkerIdle) {
        w->idleSince = now;
        w->state = kJobWorkerIdle;
    } else if (t && now - w->idleSince >= idleTime) {
        w->state = kJobWorkerStopping;
        t->Signal();
        SetStopFlag(t);
        Mutex_Unlock(&w->lock);
        t->Unlock();
        return;
    }
    Mutex_Unlock(&w->lock);
    if (!t) return;
    // A stop asked for under this lock (shutdown) must not wait out the idle time.
    if (StopRequested(t)) {
        t->Unlock();
    } else {
        t->Wait(idleTime);  // releases the thread's lock
    }
}

int WorkerLoop(void* self) {
    auto* t = static_cast<Thread*>(self);
    auto* w = static_cast<JobWorker*>(t->argument);
    while (!StopRequested(t)) WorkerStep(w, t);
    w->state = kJobWorkerEnded;
    return 0;
}

// Under the worker's life lock and worker lock, and the lock of the worker's
// current thread object when there is one (the caller's hold is given up
// here): starts the worker's thread. A thread object left by a failed start is
// discarded first. On failure the new object stays attached (with its error)
// and the worker stays in state 0 for the next try.
void StartWorkerThread(JobWorker* w) {
    if (Thread* old = w->thread) {
        SystemConsole.Output("Job worker thread %d being restarted incorrectly\n", w->index);
        old->Signal();
        SetStopFlag(old);
        old->Unlock();
        DestroyThread(old);
        w->thread = nullptr;
    }
    auto* t = new Thread();
    t->stopFlag = 0;
    t->passSelf = 1;
    Mutex_Create(&t->stopLock, "TermMutex");
    w->thread = t;
    if (t->Start(WorkerLoop, w, "Job Worker Thread", 1)) w->state = kJobWorkerRunning;
}

// Under the worker lock: appends the job, doubling the ring when it is one
// short of full (a wrapped ring has its front part moved after the old end).
void Enqueue(JobWorker* w, Job* job) {
    if (w->queued.load() >= w->capacity - 1) {
        const int32_t old = w->capacity;
        const int32_t grown = old ? old * 2 : 2;
        w->queue = static_cast<Job**>(KV_REALLOC(w->queue, sizeof(Job*) * static_cast<uint64_t>(grown), true));
        if (w->tail < w->head) {
            std::memcpy(w->queue + old, w->queue, sizeof(Job*) * static_cast<size_t>(w->tail));
            w->tail += old;
        }
        w->capacity = grown;
    }
    w->queue[w->tail] = job;
    w->tail = (w->tail + 1) % w->capacity;
    w->queued.fetch_add(1);
}

// Queues the job on the worker and makes sure a thread will run it.
void QueueOnWorker(JobManager* m, JobWorker* w, Job* job) {
    Mutex_Lock(&w->lifeLock);
    // Read under the life lock: shutdown sets it before it visits each worker
    // under the same lock, so any thread started here is one it will stop.
    const bool shuttingDown = m->shuttingDown.load();
    Thread* held = nullptr;
    for (;;) {
        // A stopping thread is about to end without looking at its queue
        // again: wait until it has, then restart it below.
        while (w->state.load() == kJobWorkerStopping) std::this_thread::yield();
        held = w->thread;
        if (held) held->Lock();
        Mutex_Lock(&w->lock);
        if (w->state.load() != kJobWorkerStopping) break;  // only its thread sets 3, under its lock
        Mutex_Unlock(&w->lock);
        if (held) held->Unlock();
    }
    Enqueue(w, job);
    int32_t state = w->state.load();
    if (state == kJobWorkerEnded && held && !shuttingDown) {
        held->Unlock();
        held = nullptr;
        DestroyThread(w->thread);
        w->thread = nullptr;
        w->state = state = kJobWorkerNoThread;
    }
    if (state == kJobWorkerIdle) {
        if (w->thread) w->thread->Signal();
    } else if (state == kJobWorkerNoThread && w->threaded && !shuttingDown) {
        StartWorkerThread(w);
        held = nullptr;
    }
    Mutex_Unlock(&w->lock);
    if (held) held->Unlock();
    Mutex_Unlock(&w->lifeLock);
}

}  // namespace

void JobManager::Init(uint32_t hardwareThreads) {
    const int64_t count = static_cast<int64_t>(hardwareThreads) - 2;
    workerCount = count < 1 ? 1 : static_cast<int32_t>(count);
    workers = static_cast<JobWorker**>(KV_ALLOC(sizeof(JobWorker*) * static_cast<uint64_t>(workerCount), true));
    for (int32_t i = 0; i < workerCount; ++i) workers[i] = NewWorker(this, i, true);
    mainWorker = NewWorker(this, -1, false);
    nextToken = 0;
    tokenMap = new IntIntMap(8);
    Mutex_Create(&lock, "JobManager");
    shuttingDown = false;
}

int64_t JobManager::SubmitJob(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                              int32_t dependencyCount, bool mainThread) {
    JobWorker* target = nullptr;
    if (workerCount == 0 || mainThread) {
        target = mainWorker;
    } else {
        const int32_t n = workerCount < kMaxCandidates ? workerCount : kMaxCandidates;
        int32_t fewest = 0;
        for (int32_t c = 0; c < n; ++c) {
            JobWorker* w = n == workerCount ? workers[c] : workers[RandomNext() % static_cast<uint32_t>(workerCount)];
            const int32_t queued = w->queued.load();
            if (queued == 0 && w->state.load() == kJobWorkerIdle) {
                target = w;
                break;
            }
            if (!target || queued < fewest) {
                target = w;
                fewest = queued;
            }
        }
        if (!target) return -1;
    }
    if (!function) return -1;

    auto* job = static_cast<Job*>(KV_ALLOC(sizeof(Job), true));
    const int64_t id = g_nextJobId.fetch_add(1) + 1;
    job->id = id;
    job->function = function;
    job->argument = argument;
    job->token = -1;
    bool missingToken = false;
    if (token >= 0) {
        Mutex_Lock(&lock);
        if (int32_t* refs = tokenMap->Find(token)) {
            ++*refs;
            job->token = token;
        } else {
            // The job still runs, but holds nothing it would release later.
            missingToken = true;
        }
        Mutex_Unlock(&lock);
    }
    if (dependencies && dependencyCount > 0) {
        job->dependencies = static_cast<int32_t*>(KV_ALLOC(sizeof(int32_t) * static_cast<uint64_t>(dependencyCount), false));
        std::memcpy(job->dependencies, dependencies, sizeof(int32_t) * static_cast<size_t>(dependencyCount));
        job->dependencyCount = dependencyCount;
    }
    QueueOnWorker(this, target, job);
    // Raised with no lock held and the job queued: on the main thread the
    // error may throw.
    if (missingToken) Error_Raise("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    return id;
}

int32_t JobManager::CreateTaskToken() {
    Mutex_Lock(&lock);
    int32_t token;
    do {
        token = nextToken.load();
        nextToken = token == INT32_MAX ? 0 : token + 1;  // wraps to 0, not below
        // After a wrap a long-lived token may still hold the id; its count
        // must not be overwritten.
    } while (tokenMap->Find(token));
    tokenMap->Insert(token, 1);
    Mutex_Unlock(&lock);
    return token;
}

void JobManager::ReleaseTaskToken(int32_t token) {
    Mutex_Lock(&lock);
    int32_t* refs = tokenMap->Find(token);
    const int32_t count = refs ? *refs : 0;
    if (refs) {
        if (count == 1) {
            tokenMap->Remove(token);
        } else if (count > 1) {
            --*refs;
        }
    }
    Mutex_Unlock(&lock);
    // Raised with no lock held: on the main thread the error may throw.
    if (!refs) {
        Error_Raise("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    } else if (count <= 0) {
        Error_Raise("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
                    token, count - 1);
    }
}

bool JobManager::AnyTokenExists(const int32_t* tokens, int32_t count) {
    Mutex_Lock(&lock);
    bool any = false;
    for (int32_t i = 0; i < count && !any; ++i) any = tokenMap->Find(tokens[i]) != nullptr;
    Mutex_Unlock(&lock);
    return any;
}

int64_t JobManager::RunMainJobs(int64_t budgetMicros) {
    KV_ASSERT(Thread_IsMain());
    const int64_t deadline = Timing_GetMicros() + budgetMicros;
    while (mainWorker->queued.load() > 0) {
        WorkerStep(mainWorker, nullptr);
        if (Timing_GetMicros() >= deadline) break;
    }

    // Reap one worker per frame, round robin.
    const int64_t frames = g_TotalFrameCount;
    JobWorker* w = workers[((frames % workerCount) + workerCount) % workerCount];
    Mutex_Lock(&w->lifeLock);
    Thread* t = w->thread;
    if (t) t->Lock();
    Mutex_Lock(&w->lock);
    const int32_t state = w->state.load();
    if (t && state == kJobWorkerEnded) {
        t->Unlock();
        t = nullptr;
        DestroyThread(w->thread);
        w->thread = nullptr;
        w->state = kJobWorkerNoThread;
    } else if (state == kJobWorkerNoThread && w->queued.load() > 0 && !shuttingDown.load()) {
        // A thread that failed to start would otherwise leave its jobs waiting
        // for a later submission that may never pick this worker.
        StartWorkerThread(w);
        t = nullptr;
    }
    Mutex_Unlock(&w->lock);
    if (t) t->Unlock();
    Mutex_Unlock(&w->lifeLock);

    const int64_t left = deadline - Timing_GetMicros();
    return left > 0 ? left : 0;
}

void JobManager::Shutdown() {
    KV_ASSERT(Thread_IsMain());
    shuttingDown = true;  // from now on submissions only queue
    for (int32_t i = 0; i < workerCount; ++i) {
        JobWorker* w = workers[i];
        Mutex_Lock(&w->lifeLock);
        if (Thread* t = w->thread) {
            // Under the thread's lock, so an idle thread either sees the flag
            // before it waits or is waiting when the signal comes.
            t->Lock();
            SetStopFlag(t);
            t->Signal();
            t->Unlock();
        }
        Mutex_Unlock(&w->lifeLock);
    }
    for (int32_t i = 0; i < workerCount; ++i) {
        JobWorker* w = workers[i];
        Mutex_Lock(&w->lifeLock);
        Thread* t = w->thread;
        Mutex_Unlock(&w->lifeLock);
        if (!t) continue;
        // Joined without the life lock: a job finishing on this thread may
        // still submit to its own worker.
        t->Join();
        Mutex_Lock(&w->lifeLock);
        DestroyThread(t);
        w->thread = nullptr;
        w->state = kJobWorkerNoThread;
        Mutex_Unlock(&w->lifeLock);
    }

    // Only this thread is left: run whatever can still run, until a whole
    // pass runs nothing.
    for (bool ran = true; ran;) {
        ran = false;
        for (int32_t i = -1; i < workerCount; ++i) {
            JobWorker* w = i < 0 ? mainWorker : workers[i];
            while (RunOne(w) == kRanOne) ran = true;
        }
    }
}

JobManager* JobManager_Create(uint32_t hardwareThreads) {
    JobManager_Free();
    auto* m = new JobManager();
    m->Init(hardwareThreads);
    g_JobManager = m;
    return m;
}

void JobManager_Free() {
    JobManager* m = g_JobManager;
    if (!m) return;
    m->Shutdown();  // jobs run here may still reach the manager through the global
    g_JobManager = nullptr;
    for (int32_t i = 0; i < m->workerCount; ++i) FreeWorker(m->workers[i]);
    KV_FREE(m->workers);
    FreeWorker(m->mainWorker);
    delete m->tokenMap;
    Mutex_Destroy(&m->lock);
    delete m;
}
