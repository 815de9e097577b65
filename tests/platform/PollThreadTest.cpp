/*
 * Checks when the handler of a polling thread may run. The thread queues polls on a
 * ManualExecutor, and the handler runs when the test pumps that executor, so the test's own thread
 * stands in for the main thread. Waiting without pumping leaves a poll queued, which lets a test
 * stop or destroy the poller first and then see the poll dropped. The last test holds a
 * MainThreadCall in mid-run to see what Cancel does.
 */
#include "platform/MainThreadCall.h"
#include "platform/PollThread.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using tavrel::platform::MainThreadCall;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PollThread;

namespace {

TEST(PollThread, NeverRunNeverPolls)
{
    ManualExecutor exec;
    int polls = 0;
    {
        PollThread t(exec, [&] { ++polls; }, 1);
        exec.PumpFor(50ms);
    }
    exec.RunPending();
    EXPECT_EQ(polls, 0);
}

TEST(PollThread, PollsOnTheMainThreadWhileRunning)
{
    ManualExecutor exec;
    // A plain int is enough, because the handler runs on this thread, inside the pump.
    int polls = 0;
    std::thread::id pollThread;
    PollThread t(exec, [&] { ++polls; pollThread = std::this_thread::get_id(); }, 5);
    t.SetRun(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return polls >= 3; }, 5s));
    EXPECT_EQ(pollThread, std::this_thread::get_id());

    t.SetRun(false);
    // Drains what was queued before the stop, so that stoppedAt is final; the 40 ms that follow
    // would hold about eight polls at 5 ms.
    exec.RunPending();
    const int stoppedAt = polls;
    exec.PumpFor(40ms);
    EXPECT_EQ(polls, stoppedAt);

    t.SetRun(true);
    EXPECT_TRUE(exec.PumpUntil([&] { return polls > stoppedAt; }, 5s)) << "a stopped poller restarts";
}

TEST(PollThread, StoppingWithAPollQueuedRunsNoHandler)
{
    ManualExecutor exec;
    int polls = 0;
    PollThread t(exec, [&] { ++polls; }, 1);
    t.SetRun(true);
    // Waits without pumping, so the poll stays queued until RunPending, by which time the poller
    // has stopped.
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return exec.Queued() > 0; }, 5s));
    t.SetRun(false);
    exec.RunPending();
    EXPECT_EQ(polls, 0);
}

TEST(PollThread, DestroyedWithAPollQueuedRunsNoHandler)
{
    ManualExecutor exec;
    int polls = 0;
    auto t = std::make_unique<PollThread>(exec, [&] { ++polls; }, 1);
    t->SetRun(true);
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return exec.Queued() > 0; }, 5s));
    t.reset();
    exec.RunPending();
    EXPECT_EQ(polls, 0);
}

TEST(PollThread, DestroyedFromInsideItsOwnPoll)
{
    ManualExecutor exec;
    std::unique_ptr<PollThread> t;
    int polls = 0;
    // The count comes first because the reset may destroy the very lambda that is running.
    t = std::make_unique<PollThread>(exec, [&] { ++polls; t.reset(); }, 1);
    t->SetRun(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return t == nullptr; }, 5s));
    exec.PumpFor(20ms);
    EXPECT_EQ(polls, 1);
}

TEST(PollThread, StoppedFromInsideItsOwnPoll)
{
    ManualExecutor exec;
    PollThread* self = nullptr;
    int polls = 0;
    PollThread t(exec, [&] { ++polls; self->SetRun(false); }, 1);
    self = &t;
    t.SetRun(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return polls == 1; }, 5s));
    exec.PumpFor(30ms);
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(t.Run());
}

TEST(PollThread, HandlerExceptionDoesNotStopPolling)
{
    ManualExecutor exec;
    int polls = 0;
    PollThread t(exec, [&] { if (++polls == 1) throw std::runtime_error("first poll fails"); }, 1,
                 PollThread::Reentry::Skip);
    t.SetRun(true);
    EXPECT_TRUE(exec.PumpUntil([&] { return polls >= 3; }, 5s));
}

TEST(PollThread, SkipReentryWhileAPollRuns)
{
    ManualExecutor exec;
    int depth = 0, maxDepth = 0, polls = 0;
    // At 1 ms per poll, the 30 ms pump inside the first poll gives further polls time to come due;
    // a nested run would make maxDepth 2.
    PollThread t(exec, [&] {
        ++polls;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // A handler that pumps events, as a modal dialog would.
        if (polls == 1) exec.PumpFor(30ms);
        --depth;
    }, 1, PollThread::Reentry::Skip);
    t.SetRun(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return polls >= 3; }, 5s));
    EXPECT_EQ(maxDepth, 1);
}

TEST(MainThreadCall, CancelFromAnotherThreadWaitsForARunningCall)
{
    ManualExecutor exec;
    auto call = std::make_unique<MainThreadCall>(exec);
    std::atomic<bool> inside{false}, release{false}, finished{false};
    std::thread worker([&] { call->Call([&] { inside = true; while (!release) std::this_thread::yield(); finished = true; }); });
    // Pumped off the test thread, which must stay free to set release.
    std::thread mainThread([&] { exec.PumpUntil([&] { return finished.load(); }, 5s); });
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return inside.load(); }, 5s));
    std::thread canceller([&] { call->Cancel(); EXPECT_TRUE(finished.load()) << "Cancel returned while the call ran"; });
    // Gives the canceller time to enter Cancel while the call still spins on release; a Cancel
    // that did not wait would find finished false.
    std::this_thread::sleep_for(20ms);
    release = true;
    canceller.join();
    mainThread.join();
    worker.join();
}

}  // namespace
