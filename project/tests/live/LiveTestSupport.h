// Shared by the tests of the live project: waiting for the reports of
// folder watchers and worker threads, which arrive on their own time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

#include "OrvelTestSupport.h"

namespace orveltest {

// Runs pump until done answers true, at most the limit; whether it did.
inline bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& pump,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pump();
    return done();
}

// Pumps for a while longer, so that late duplicates would arrive.
inline void pumpFor(const std::function<void()>& pump, std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, pump, time);
}

// A gate a worker waits at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> guard(lock_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
    }
    // Whether a worker waits (or waited) at the gate, within the limit.
    bool reached(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return reached_; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

} // namespace orveltest
