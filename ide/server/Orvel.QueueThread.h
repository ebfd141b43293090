// Worker threads that repeat one loop step until stopped, and a variant that
// runs actions other threads hand to it. The debugger's worker and the
// websocket dispatch thread are built on them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zodBase.h"

namespace orvel {

// Manual-reset event: stays signalled until reset.
class TEvent {
public:
    void Set();
    void Reset();
    // True when signalled within the time (negative: no limit).
    bool WaitFor(int timeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    bool FSet = false;
};

class TBaseQueueThread : public zod::TObject {
    ZOD_CLASS(TBaseQueueThread, zod::TObject)
public:
    // Receives "thread class | exception class : message" for every failure the
    // loop survives; without one the text goes to the debug output.
    using TExceptionEvent = std::function<void(TBaseQueueThread* sender, const std::string& text)>;

    TBaseQueueThread() = default;
    TBaseQueueThread(const TBaseQueueThread&) = delete;
    TBaseQueueThread& operator=(const TBaseQueueThread&) = delete;
    // Terminates and waits. A class whose DoWork or DoEvent uses members of its
    // own calls TerminateAndWait in its destructor, before those members go.
    ~TBaseQueueThread() override;

    // Starts the loop; called once, after construction is complete.
    void Start();
    // Asks the loop to end; it notices at its next step.
    virtual void Terminate();
    bool Terminated() const noexcept { return FTerminated.load(); }
    // Blocks until the thread has ended (at once when it never started).
    void WaitFor();
    void TerminateAndWait() { Terminate(); WaitFor(); }

    // Set before Start.
    void SetOnException(TExceptionEvent handler) { FOnException = std::move(handler); }

protected:
    // One loop step.
    virtual void DoWork() {}
    // The wake-up event was found signalled.
    virtual void DoEvent() { FEvent.Reset(); }

    // Waits for the wake-up event at most timeoutMs; when it is signalled, calls DoEvent.
    bool WaitForEvent(int timeoutMs);
    void SignalEvent() { FEvent.Set(); }
    // Reports a failure that the thread survives.
    void ReportException(const std::exception& e) noexcept;

private:
    void Execute();

    TEvent FEvent;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
    TExceptionEvent FOnException;
};

class TBaseActionQueueThread : public TBaseQueueThread {
    ZOD_CLASS(TBaseActionQueueThread, TBaseQueueThread)
public:
    using TThreadMethod = std::function<void()>;

    struct TThreadAction {
        TThreadMethod Method;
        std::function<void()> Proc;
    };

    // waitMs: how long one loop step waits for queued work.
    explicit TBaseActionQueueThread(int waitMs = 250) : FWaitTime(waitMs) {}
    ~TBaseActionQueueThread() override;

    // From any thread; the action runs on this thread, after those queued before it.
    void QueueMethod(TThreadMethod method);
    template <class T> void QueueMethod(T* object, void (T::*method)()) {
        QueueMethod([object, method] { (object->*method)(); });
    }
    void QueueProc(std::function<void()> proc);
    // Ends the loop after the wait in progress; pending actions are dropped.
    void Stop() { Terminate(); }

    int WaitTime() const noexcept { return FWaitTime; }

protected:
    void DoWork() override { WaitForEvent(FWaitTime); }
    void DoEvent() override;
    // Whether a new action is taken into the queue.
    virtual bool AcceptsActions() const { return true; }

private:
    void Enqueue(TThreadAction action);

    int FWaitTime;
    std::mutex FPendingLock;
    std::vector<TThreadAction> FPending;
};

// The class name of an exception: the engine's own name for its exceptions,
// the demangled C++ name for the others.
std::string ExceptionClassName(const std::exception& e);

} // namespace orvel
