// A pretend Espruino board at the far end of a pseudo-terminal pair, and a
// main-thread queue the tests pump.
#pragma once

#include <pty.h>
#include <pthread.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace espruinotest {

using Clock = std::chrono::steady_clock;

// Records each read with its time and answers each line it gets: with its
// echo, "Uncaught Error: ..." for a line holding "MARK_ERROR", and for
// "process.env;" with Env. A silent board answers nothing.
class FakeBoard {
public:
    struct Read {
        Clock::time_point At;
        std::string Bytes;
    };
    explicit FakeBoard(std::string env = {}, bool silent = false, std::string marker = "MARK_ERROR")
        : env_(std::move(env)), marker_(std::move(marker)), silent_(silent) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        device_ = name;
        ::pipe(stop_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeBoard() {
        if (thread_.joinable()) {
            char c = 0;
            [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
            thread_.join();
            ::close(stop_[0]);
            ::close(stop_[1]);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& Device() const { return device_; }
    std::vector<Read> Reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    std::string Received() {
        std::string all;
        for (const Read& r : Reads()) all += r.Bytes;
        return all;
    }
    // Waits (up to the time) until the board has received that much.
    bool WaitFor(size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return received_ >= bytes; });
    }

private:
    void Run() {
        // The board's clock should be the sender's pauses, not this
        // thread's turn on a busy machine: ask for a real-time turn (root
        // may have it; without it the normal one serves).
        sched_param p{};
        p.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
        char buffer[256];
        std::string line;
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // Never spin on a real-time turn: that would starve the machine's core.
            if (::poll(fds, 2, -1) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (fds[1].revents) return;
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            auto at = Clock::now();
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                reads_.push_back({at, std::string(buffer, static_cast<size_t>(n))});
                received_ += static_cast<size_t>(n);
            }
            changed_.notify_all();
            if (silent_) continue;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                std::string answer = line + "\r\n";
                if (line.find(marker_) != std::string::npos) answer += "Uncaught Error: Marked line\r\n";
                else if (line == "process.env;" && !env_.empty()) answer += "=" + env_ + "\r\n";
                else answer += "=undefined\r\n";
                answer += ">";
                [[maybe_unused]] ssize_t w = ::write(master_, answer.data(), answer.size());
                line.clear();
            }
        }
    }

    int master_ = -1, slave_ = -1;
    int stop_[2] = {-1, -1};
    std::string device_;
    std::string env_;
    std::string marker_;
    bool silent_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Read> reads_;
    size_t received_ = 0;
};

// The calls other threads hand to "the main thread": the test's own thread,
// which runs them in Pump.
class MainQueue {
public:
    void Post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }
    std::function<void(std::function<void()>)> Queue() {
        return [this](std::function<void()> call) { Post(std::move(call)); };
    }
    // Runs queued calls until done() holds; false after the time.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto end = Clock::now() + limit;
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock, std::min(end, Clock::now() + std::chrono::milliseconds(10)),
                                         [&] { return !calls_.empty(); })) {
                    if (Clock::now() >= end) return false;
                    if (Tick) Tick();
                    continue;
                }
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
            if (Tick) Tick();
        }
        return true;
    }
    // Called on every turn of PumpUntil (timers of the tests).
    std::function<void()> Tick;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> calls_;
};

} // namespace espruinotest
