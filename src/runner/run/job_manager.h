// The job manager: background work (image decodes, texture, file and buffer
// jobs) on a few worker threads, and main-thread work in the spare time of
// each frame.
//
// Invariants:
//  - each threaded worker has its own ring queue and at most one thread, which
//    starts with the worker's first job and ends after `idleTime` without work;
//    the main worker has no thread: the frame loop runs its jobs through
//    RunMainJobs while it waits for the frame's slot;
//  - a ring never fills: it doubles once `queued` reaches capacity - 1, so a
//    non-empty queue always has head != tail;
//  - a job runs once its dependency tokens no longer exist; a token exists
//    while its creator or any queued or running job that holds it has not
//    released it;
//  - lock order: a worker's life lock, its thread's lock, its worker lock, the
//    manager lock. The life lock guards the worker's `thread` pointer: only a
//    holder of it may create, destroy or touch the worker's thread object from
//    outside that thread, so no one locks or signals a thread object that is
//    being destroyed. The worker's own thread never takes it;
//  - a submitter never queues on a worker whose thread is stopping (state 3):
//    it waits for the thread to end, so a job can never be left on a worker
//    with no thread to run it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/thread/thread.h"
#include "runner/base/hashmap.h"

// The return value of a job function is ignored.
using JobFunction = int (*)(void* argument);

struct Job {
    int64_t id;
    JobFunction function;
    void* argument;
    int32_t token;            // the token this job holds, -1 for none
    int32_t* dependencies;    // copied at submission, or null
    int32_t dependencyCount;
};

enum JobWorkerState : int32_t {
    kJobWorkerNoThread = 0,
    kJobWorkerRunning = 1,
    kJobWorkerIdle = 2,
    kJobWorkerStopping = 3,
    kJobWorkerEnded = 4,
};

class JobManager;

struct JobWorker {
    uint8_t threaded;          // 0 for the main worker
    Thread* thread;            // under lifeLock; null without a thread
    Job** queue;               // ring of `capacity` entries
    int32_t head;
    int32_t tail;
    std::atomic<int32_t> queued;
    int32_t capacity;
    int32_t index;             // -1 for the main worker
    std::atomic<int32_t> state;
    MutexHolder lock;          // "JobWorker": the queue and idleSince
    int64_t idleSince;
    MutexHolder lifeLock;      // "JobWorkerLife": the thread object's life
    JobManager* manager;
};

class JobManager {
public:
    // Makes max(1, hardwareThreads - 2) workers, the main worker, the token
    // map and the manager lock. No thread starts before the first job.
    void Init(uint32_t hardwareThreads);

    // Queues function(argument) on a worker (the main worker when mainThread
    // is set). A token of 0 or more is held by the job until it has run; the
    // job runs only once none of its dependency tokens exists. Returns the job
    // id, or -1 for a null function or when no worker could be chosen.
    int64_t SubmitJob(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                      int32_t dependencyCount, bool mainThread);

    // A new token with one reference, held by the caller.
    int32_t CreateTaskToken();
    // Drops one reference; at zero the token stops existing and the jobs that
    // depend on it may run.
    void ReleaseTaskToken(int32_t token);

    // While the frame waits: runs main-worker jobs until the budget is used
    // (at least one when any is queued), reaps the thread of one ended worker,
    // and returns the microseconds left (never below 0). Main thread only.
    int64_t RunMainJobs(int64_t budgetMicros);

    // No thread other than the running jobs may submit from now on. Stops and
    // joins every worker thread, then runs every queued job that can still run
    // on the calling thread (jobs they submit included); jobs whose
    // dependencies can no longer clear are freed without running. Main thread
    // only.
    void Shutdown();

    // Whether one of the dependency tokens still exists.
    bool AnyTokenExists(const int32_t* tokens, int32_t count);

    JobWorker** workers = nullptr;
    int32_t workerCount = 0;
    JobWorker* mainWorker = nullptr;
    std::atomic<int32_t> nextToken{0};
    IntIntMap* tokenMap = nullptr;  // token -> reference count
    MutexHolder lock;               // "JobManager": tokenMap and nextToken
    // How long a worker thread waits for work before it ends. Tests shorten
    // it; set it before the first submission.
    int64_t idleTime = 10000000;
    std::atomic<bool> shuttingDown{false};
};

// The one job manager; null before JobManager_Create and after JobManager_Free.
extern JobManager* g_JobManager;

// Makes the job manager (freeing an existing one first) and returns it.
JobManager* JobManager_Create(uint32_t hardwareThreads = Thread_HardwareConcurrency());
// Shuts the job manager down and frees it.
void JobManager_Free();
