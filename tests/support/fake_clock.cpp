#include "support/fake_clock.h"

CFakeClock::CFakeClock(int64_t stepMicros) : source_{ReadNow, DoWait, this}, step_(stepMicros) {
    Timing_SetSource(&source_);  // reads the clock once to restart it
    origin_ = Timing_GetStartStamp();
    reads_.store(0);
}

CFakeClock::~CFakeClock() { Timing_SetSource(nullptr); }

std::vector<int64_t> CFakeClock::Waits() const {
    std::lock_guard<std::mutex> hold(waitsLock_);
    return waits_;
}

void CFakeClock::ClearWaits() {
    std::lock_guard<std::mutex> hold(waitsLock_);
    waits_.clear();
}

int64_t CFakeClock::ReadNow(void* self) {
    auto* clock = static_cast<CFakeClock*>(self);
    clock->reads_.fetch_add(1);
    const int64_t step = clock->step_.load();
    return clock->raw_.fetch_add(step) + step;
}

void CFakeClock::DoWait(void* self, int64_t micros) {
    auto* clock = static_cast<CFakeClock*>(self);
    {
        std::lock_guard<std::mutex> hold(clock->waitsLock_);
        clock->waits_.push_back(micros);
    }
    if (micros > 0) clock->raw_.fetch_add(micros);
}
