/*
 * Exercises the action queue threads from outside: a test queues closures, lets the worker run
 * them, polls with WaitUntil and then compares what was recorded. The recording is shared between
 * the test thread and the worker, so it sits behind a lock or in atomics. Where the exact order of
 * a log matters, the first actions are queued before Start, which puts them into one batch. The
 * other tests cover how a thread ends and what becomes of work it has not run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IdHTTPWebsocketClient.h"
#include "Orvel.QueueThread.h"
#include "ServerTestSupport.h"

namespace orvel {
namespace {

// Logs every batch it starts, so tests see which actions ran together.
class LoggingQueue : public TBaseActionQueueThread {
public:
    explicit LoggingQueue(int waitMs = 50) : TBaseActionQueueThread(waitMs) {
        // Reports go into the same log as the actions, so their place among the entries shows when
        // a failure was handled.
        SetOnException([this](TBaseQueueThread*, const std::string& text) { Log("report " + text); });
    }
    // The worker calls the DoEvent override and uses FLock and FLog, so it has to end before this
    // part of the object is destroyed.
    ~LoggingQueue() override { TerminateAndWait(); }

    void Log(const std::string& entry) {
        std::lock_guard<std::mutex> guard(FLock);
        FLog.push_back(entry);
    }
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> guard(FLock);
        return FLog;
    }
    std::function<void()> Logs(const std::string& entry) {
        return [this, entry] { Log(entry); };
    }

protected:
    // The marker is logged before the base class runs the actions, so it heads the entries of its
    // batch.
    void DoEvent() override {
        Log("batch");
        TBaseActionQueueThread::DoEvent();
    }

private:
    std::mutex FLock;
    std::vector<std::string> FLog;
};

TEST(QueueThread, ActionsRunInOrderAndLaterOnesInTheNextBatch) {
    LoggingQueue queue;
    struct Target {
        LoggingQueue* q;
        void Run() { q->Log("method"); }
    } target{&queue};
    queue.QueueProc([&] {
        queue.Log("1");
        // Queued while its batch runs: waits for the next one.
        queue.QueueProc(queue.Logs("3"));
    });
    queue.QueueMethod(&target, &Target::Run);
    queue.QueueProc(queue.Logs("2"));
    queue.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return queue.Entries().size() >= 6; }));
    EXPECT_EQ(queue.Entries(), (std::vector<std::string>{"batch", "1", "method", "2", "batch", "3"}));
}

TEST(QueueThread, AFailingActionIsReportedAndItsBatchGoesOn) {
    LoggingQueue queue;
    queue.QueueProc(queue.Logs("1"));
    queue.QueueProc([] { throw zod::EAbort(u"boom"); });
    queue.QueueProc(queue.Logs("2"));
    queue.QueueProc([] { throw std::runtime_error("bang"); });
    queue.QueueProc(queue.Logs("3"));
    queue.Start();
    // Six entries mean that the first batch has got as far as "3". Only then is "later" queued, so
    // it cannot slip into that batch; its own marker and entry make eight.
    ASSERT_TRUE(test::WaitUntil([&] { return queue.Entries().size() >= 6; }));
    queue.QueueProc(queue.Logs("later"));
    ASSERT_TRUE(test::WaitUntil([&] { return queue.Entries().size() >= 8; }));
    EXPECT_EQ(queue.Entries(), (std::vector<std::string>{"batch", "1", "report TBaseActionQueueThread | EAbort : boom", "2",
                                                         "report TBaseActionQueueThread | std::runtime_error : bang", "3",
                                                         "batch", "later"}));
}

TEST(QueueThread, RunsOnItsOwnNamedThread) {
    LoggingQueue queue;
    // Written by the worker and polled here; 0 is no valid thread id and stands for "not run yet".
    std::atomic<pid_t> tid{0};
    queue.QueueProc([&] { tid = ::gettid(); });
    queue.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return tid.load() != 0; }));
    EXPECT_NE(tid.load(), ::gettid());
    std::ifstream comm("/proc/self/task/" + std::to_string(tid.load()) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The system keeps 15 bytes of a thread's name.
    EXPECT_EQ(name, std::string("TBaseActionQueueThread").substr(0, 15));
}

// Counts its loop steps, each a wait for the wake-up event.
class SteppingQueue : public TBaseActionQueueThread {
public:
    // No action is queued in this test, so the loop advances only as its short waits run out.
    SteppingQueue() : TBaseActionQueueThread(20) {}
    ~SteppingQueue() override { TerminateAndWait(); }
    std::atomic<int> Steps{0};

protected:
    // Counted before the wait begins, so a step still waiting when Stop comes is already part of
    // atStop.
    void DoWork() override {
        ++Steps;
        TBaseActionQueueThread::DoWork();
    }
};

TEST(QueueThread, StopEndsTheLoopAfterTheWaitInProgress) {
    SteppingQueue queue;
    queue.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return queue.Steps.load() >= 3; }));
    queue.Stop();
    int atStop = queue.Steps.load();
    queue.WaitFor();
    // At most the step that was about to begin when Stop came.
    EXPECT_LE(queue.Steps.load(), atStop + 1);
}

TEST(QueueThread, PendingActionsAreReleasedUnrunWithTheThread) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        LoggingQueue queue;
        // The queue is never started. One reference is the test's own, the second belongs to the
        // queued closure, and it must go when the queue is destroyed.
        queue.QueueProc([token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(QueueThread, AnUnknownFailureEndsOnlyTheThread) {
    // Throws an int, which a handler for std::exception does not catch.
    class Thrower : public TBaseQueueThread {
    public:
        ~Thrower() override { TerminateAndWait(); }

    protected:
        void DoWork() override { throw 42; }
    } thrower;
    thrower.Start();
    thrower.WaitFor();
    // The loop ended through the exception, not through a request to terminate, so the flag is
    // still unset.
    EXPECT_FALSE(thrower.Terminated());
}

TEST(QueueThread, WebsocketQueueDropsWorkOnceTerminated) {
    TIdWebsocketQueueThread queue;
    std::atomic<int> ran{0};
    queue.Start();
    queue.Queue([&] { ++ran; });
    ASSERT_TRUE(test::WaitUntil([&] { return ran.load() == 1; }));
    queue.TerminateAndWait();
    // The worker has already ended here, so the count can be checked at once, without polling.
    queue.Queue([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
} // namespace orvel
