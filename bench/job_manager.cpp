// 10^5 empty jobs through the job manager against a minimal std::thread pool
// (one mutex-guarded queue, the same number of workers), each measured from
// the first submission until the last job has run. The ratio is job manager
// time / pool time.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "runner/run/job_manager.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kJobs = 100000;
std::atomic<int> g_done{0};

int EmptyJob(void*) {
    g_done.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

class MinimalPool {
public:
    explicit MinimalPool(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Loop(); });
    }
    ~MinimalPool() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void Submit(int (*fn)(void*), void* arg) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back({fn, arg});
        }
        cv_.notify_one();
    }

private:
    struct Item {
        int (*fn)(void*);
        void* arg;
    };
    void Loop() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> hold(lock_);
                cv_.wait(hold, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;
                item = queue_.front();
                queue_.pop_front();
            }
            item.fn(item.arg);
        }
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void BM_EmptyJobs_JobManager(benchmark::State& state) {
    JobManager* m = JobManager_Create();
    for (auto _ : state) {
        g_done = 0;
        for (int i = 0; i < kJobs; ++i) m->SubmitJob(EmptyJob, nullptr, -1, nullptr, 0, false);
        while (g_done.load() < kJobs) std::this_thread::yield();
    }
    state.counters["workers"] = m->workerCount;
    JobManager_Free();
}
BENCHMARK(BM_EmptyJobs_JobManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyJobs_StdPool(benchmark::State& state) {
    const uint32_t hw = Thread_HardwareConcurrency();
    MinimalPool pool(hw > 3 ? int(hw) - 2 : 1);
    for (auto _ : state) {
        g_done = 0;
        for (int i = 0; i < kJobs; ++i) pool.Submit(EmptyJob, nullptr);
        while (g_done.load() < kJobs) std::this_thread::yield();
    }
}
BENCHMARK(BM_EmptyJobs_StdPool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("JobManager", "StdPool", "job manager / std::thread pool");
    return RunRatioBenchmarks(argc, argv, reporter);
}
