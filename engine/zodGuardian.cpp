// The guardian thread: keeps the deadlines of guarded executions, sorted, and
// asks each execution that passes its deadline to stop.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "zodScriptObjects.h"

namespace zod {

namespace {

// Upper bound on one sleep of the thread. Guard relies on it: a deadline at least this far off is
// noticed at an ordinary wake-up, so only shorter timeouts need a signal.
constexpr int64_t cLongestWaitMs = 2500;

// A node sits either in the deadline list or in the pool, and Next links it in both. Its Execution
// is moved out before it enters the pool, so a pooled node keeps no execution alive.
class TzodGuardedExecution final : public TRefCountedObject {
    ZOD_CLASS(TzodGuardedExecution, TRefCountedObject)
public:
    RefPtr<IzodProgramExecution> Execution;
    int64_t Deadline = 0;
    TzodGuardedExecution* Next = nullptr;

protected:
    ~TzodGuardedExecution() override = default;
};

} // namespace

class TzodGuardianThread {
public:
    TzodGuardianThread() : FThread([this] { Execute(); }) {}
    TzodGuardianThread(const TzodGuardianThread&) = delete;
    TzodGuardianThread& operator=(const TzodGuardianThread&) = delete;

    ~TzodGuardianThread() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FTerminated = true;
        }
        // The flag is already set here, so the woken thread finds it at the top of its loop and
        // returns. Without the signal the join could last a whole sleep.
        Signal();
        if (FThread.joinable()) FThread.join();
        // The executions are released outside the lock: a last release runs
        // the execution's destructor.
        std::vector<RefPtr<IzodProgramExecution>> released;
        {
            std::lock_guard<std::mutex> guard(FLock);
            for (TzodGuardedExecution* n = FHead; n;) {
                TzodGuardedExecution* next = n->Next;
                released.push_back(std::move(n->Execution));
                TRefCountedObject::Free(n);
                n = next;
            }
            FHead = nullptr;
            for (TzodGuardedExecution* n = FPool; n;) {
                TzodGuardedExecution* next = n->Next;
                TRefCountedObject::Free(n);
                n = next;
            }
            FPool = nullptr;
        }
    }

    // Inserts exec at its sorted place, holding a reference until Leave, the deadline or the
    // destructor takes it out. exec must not be null, because Execute calls Stop through it.
    // Guarding the same execution twice makes two nodes.
    void Guard(IzodProgramExecution* exec, int32_t timeoutMilliseconds) {
        int64_t now = MillisecondClock();
        {
            std::lock_guard<std::mutex> guard(FLock);
            TzodGuardedExecution* node = FPool;
            if (node) FPool = node->Next;
            else node = MakeRef<TzodGuardedExecution>().detach();
            node->Execution = RefPtr<IzodProgramExecution>::Share(exec);
            // The sum is done unsigned so that it cannot overflow as signed arithmetic. With now
            // 10000, a timeout of 300 gives 10300, and a timeout of -1 gives 9999, which has
            // expired by the next pass.
            node->Deadline = static_cast<int64_t>(static_cast<uint64_t>(now) + static_cast<uint64_t>(int64_t(timeoutMilliseconds)));
            node->Next = nullptr;
            // The list ascends by deadline, which lets Execute look at the head alone. A node goes
            // in front of others with an equal deadline, here as in the loop below.
            if (!FHead || FHead->Deadline >= node->Deadline) {
                node->Next = FHead;
                FHead = node;
            } else {
                TzodGuardedExecution* p = FHead;
                while (p->Next && p->Next->Deadline < node->Deadline) p = p->Next;
                node->Next = p->Next;
                p->Next = node;
            }
        }
        // The thread may be asleep for a later deadline and has to recompute its wait. Signalling
        // after FLock is released lets it take that lock at once.
        if (timeoutMilliseconds < cLongestWaitMs) Signal();
    }

    // Answers the execution's reference for the caller to release outside
    // every lock.
    RefPtr<IzodProgramExecution> Leave(IzodProgramExecution* exec) {
        // Unlinks the first node that holds exec and answers null if there is none, for instance
        // because the deadline passed and Execute already removed it. A second node for the same
        // execution stays listed.
        std::lock_guard<std::mutex> guard(FLock);
        TzodGuardedExecution** link = &FHead;
        while (*link && (*link)->Execution.get() != exec) link = &(*link)->Next;
        if (!*link) return nullptr;
        TzodGuardedExecution* node = *link;
        *link = node->Next;
        RefPtr<IzodProgramExecution> released = std::move(node->Execution);
        node->Next = FPool;
        FPool = node;
        return released;
    }

    int32_t Count() {
        std::lock_guard<std::mutex> guard(FLock);
        int32_t n = 0;
        for (TzodGuardedExecution* p = FHead; p; p = p->Next) ++n;
        return n;
    }

private:
    // Auto-reset event: one wake-up per signal.
    void Signal() {
        {
            // The flag makes the signal last: if the thread is not waiting yet, its wait finds
            // FSignalled set and ends at once.
            std::lock_guard<std::mutex> guard(FEventLock);
            FSignalled = true;
        }
        FEvent.notify_one();
    }

    void Execute() {
        SetThreadNameForDebugger("ZEVeroru Guardian");
        for (;;) {
            int64_t wait = cLongestWaitMs;
            // Declared outside the locked block so that the references taken from expired nodes
            // are dropped after FLock is released.
            std::vector<RefPtr<IzodProgramExecution>> released;
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (FTerminated) return;
                if (FHead) {
                    int64_t now = MillisecondClock();
                    // Stops at the first deadline still ahead, as those behind it are no earlier.
                    // An expired execution is stopped once and leaves the list.
                    while (FHead && FHead->Deadline <= now) {
                        TzodGuardedExecution* node = FHead;
                        // Stop only writes the state: safe under the lock.
                        node->Execution->Stop();
                        FHead = node->Next;
                        released.push_back(std::move(node->Execution));
                        node->Next = FPool;
                        FPool = node;
                    }
                    if (FHead) wait = FHead->Deadline - now;
                }
            }
            released.clear();
            if (wait > cLongestWaitMs) wait = cLongestWaitMs;
            if (wait < 1) wait = 1;
            std::unique_lock<std::mutex> lock(FEventLock);
            FEvent.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FSignalled; });
            // Reset while FEventLock is still held, so a signal sent from here on counts for the
            // next wait.
            FSignalled = false;
        }
    }

    std::mutex FLock;
    TzodGuardedExecution* FHead = nullptr;
    TzodGuardedExecution* FPool = nullptr;
    bool FTerminated = false;

    std::mutex FEventLock;
    std::condition_variable FEvent;
    bool FSignalled = false;

    std::thread FThread; // last: starts once everything above is built
};

namespace {

std::mutex gGuardianLock;
std::unique_ptr<TzodGuardianThread> gGuardian;

// Stops the thread at process exit, before the globals it uses go.
struct TGuardianShutdown {
    ~TGuardianShutdown() { StopGuardianThreadImpl(); }
    static void StopGuardianThreadImpl() noexcept {
        // The guardian is moved out under the lock but destroyed after it. Its destructor joins
        // the thread and releases executions, which must not happen while other callers are kept
        // waiting on gGuardianLock. A second call finds null and does nothing.
        std::unique_ptr<TzodGuardianThread> g;
        {
            std::lock_guard<std::mutex> guard(gGuardianLock);
            g = std::move(gGuardian);
        }
        g.reset();
    }
};

} // namespace

void StartGuardianThread() {
    static TGuardianShutdown shutdown;
    std::lock_guard<std::mutex> guard(gGuardianLock);
    if (!gGuardian) gGuardian = std::make_unique<TzodGuardianThread>();
}

void StopGuardianThread() noexcept { TGuardianShutdown::StopGuardianThreadImpl(); }

void GuardExecution(IzodProgramExecution* exec, int32_t timeoutMilliseconds) {
    InitializeScriptObjects();
    std::lock_guard<std::mutex> guard(gGuardianLock);
    // The thread is created on demand, so guarding also works before StartGuardianThread or after
    // a stop.
    if (!gGuardian) gGuardian = std::make_unique<TzodGuardianThread>();
    gGuardian->Guard(exec, timeoutMilliseconds);
}

void LeaveGuarded(IzodProgramExecution* exec) {
    // Declared before the lock guard and therefore destroyed after it: a last release runs the
    // execution's destructor with gGuardianLock already free.
    RefPtr<IzodProgramExecution> released;
    std::lock_guard<std::mutex> guard(gGuardianLock);
    if (gGuardian) released = gGuardian->Leave(exec);
}

int32_t GuardedExecutionCount() {
    std::lock_guard<std::mutex> guard(gGuardianLock);
    return gGuardian ? gGuardian->Count() : 0;
}

} // namespace zod
