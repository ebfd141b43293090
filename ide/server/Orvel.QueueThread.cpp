/*
 * Runs work on a background thread that loops over DoWork until told to terminate, and passes
 * queued actions to it from other threads. An action is stored under a lock, then the event is
 * signalled; WaitForEvent sees the signal and calls DoEvent, which runs the stored actions in
 * order. Exceptions derived from std::exception are reported and the loop goes on.
 */
#include "Orvel.QueueThread.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "zodXPlatform.h"

namespace orvel {

void TEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FSet = true;
    }
    FSignal.notify_all();
}

void TEvent::Reset() {
    std::lock_guard<std::mutex> guard(FLock);
    FSet = false;
}

// A negative timeout waits without limit, 0 only polls, and false means the time ran out. The
// predicate filters out spurious wakeups.
bool TEvent::WaitFor(int timeoutMs) {
    std::unique_lock<std::mutex> guard(FLock);
    if (timeoutMs < 0) {
        FSignal.wait(guard, [this] { return FSet; });
        return true;
    }
    return FSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
}

std::string ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const zod::Exception*>(&e)) return own->ClassName();
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}

TBaseQueueThread::~TBaseQueueThread() { TerminateAndWait(); }

void TBaseQueueThread::Start() {
    // Assigning to a joinable std::thread ends the process; a finished thread stays joinable until
    // joined.
    ZOD_ASSERT(!FThread.joinable());
    FThread = std::thread([this] { Execute(); });
}

void TBaseQueueThread::Terminate() { FTerminated.store(true); }

void TBaseQueueThread::WaitFor() {
    // A thread cannot join itself, so a call from the worker returns without waiting.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

bool TBaseQueueThread::WaitForEvent(int timeoutMs) {
    if (!FEvent.WaitFor(timeoutMs)) return false;
    DoEvent();
    return true;
}

void TBaseQueueThread::ReportException(const std::exception& e) noexcept {
    try {
        std::string text = std::string(ClassName()) + " | " + ExceptionClassName(e) + " : " + e.what();
        if (FOnException)
            FOnException(this, text);
        else
            zod::OutputDebugText(zod::UnicodeString(text));
    } catch (...) {
    }
}

void TBaseQueueThread::Execute() {
    zod::SetThreadNameForDebugger(ClassName());
    while (!Terminated()) {
        try {
            DoWork();
        } catch (const std::exception& e) {
            ReportException(e);
        } catch (...) {
            // Not an exception object: the loop cannot know what broke, so it ends.
            zod::OutputDebugText(zod::UnicodeString(std::string(ClassName()) + " ended by an unknown failure"));
            return;
        }
    }
}

// The thread must end before this class's part is destroyed, as it may still be running DoEvent.
TBaseActionQueueThread::~TBaseActionQueueThread() { TerminateAndWait(); }

void TBaseActionQueueThread::QueueMethod(TThreadMethod method) { Enqueue({std::move(method), {}}); }

void TBaseActionQueueThread::QueueProc(std::function<void()> proc) { Enqueue({{}, std::move(proc)}); }

void TBaseActionQueueThread::Enqueue(TThreadAction action) {
    // A refused action is dropped silently.
    if (!AcceptsActions()) return;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.push_back(std::move(action));
    }
    SignalEvent();
}

void TBaseActionQueueThread::DoEvent() {
    TBaseQueueThread::DoEvent();
    std::vector<TThreadAction> batch;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        // Swapping keeps the lock short and lets actions queue more: if A in batch A, B queues C,
        // C waits for the next batch.
        batch.swap(FPending);
    }
    // A failing action is reported and the rest of its batch still runs: the
    // actions behind it were queued by callers that know nothing of the failure.
    for (auto& action : batch) {
        try {
            if (action.Method) action.Method();
            if (action.Proc) action.Proc();
        } catch (const std::exception& e) {
            ReportException(e);
        }
        // Frees whatever the action captured before the next one runs.
        action = {};
    }
}

} // namespace orvel
