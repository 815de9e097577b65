/*
 * Checks a repeating timer that queues its polls on an executor, so that OnPoll runs on whichever
 * thread pumps the executor. The gap between queueing and running is what most of these tests are
 * about: a poll may still be waiting, or be in progress, when its timer is stopped or its owner
 * destroyed. Waiting without pumping leaves a poll queued, while PumpUntil and RunPending let it
 * run.
 */
#include "driver/link/KX5_Thread.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using tavrel::TKX5_Thread;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;

namespace {

// An owner as the components are: it owns its thread and polls its own state.
struct Owner {
    explicit Owner(ManualExecutor& exec, unsigned long interval = 1) : thread(exec)
    {
        thread.SetInterval(interval);
        thread.OnPoll = [this](TObject* sender) {
            ++polls;
            lastSender = sender;
            // Must stay the last step: the hook may destroy this Owner, after which no member may
            // be touched.
            if (onPoll) onPoll();
        };
    }
    int polls = 0;
    TObject* lastSender = nullptr;
    std::function<void()> onPoll;
    // Declared last so that it is destroyed first, while the counters and the hook its handler
    // uses still exist.
    TKX5_Thread thread;
};

TEST(KX5Thread, StartsStoppedWithItsDefaults)
{
    ManualExecutor exec;
    TKX5_Thread t(exec);
    EXPECT_FALSE(t.GetRun());
    EXPECT_EQ(t.GetInterval(), 1000ul);
    // Needs 40 bits, so a clamp or a cut to 32 bits would show.
    t.SetInterval(0xFFFFFFFFFFul);
    EXPECT_EQ(t.GetInterval(), 0xFFFFFFFFFFul) << "stored unchanged";
}

TEST(KX5Thread, NeverRunNeverPolls)
{
    ManualExecutor exec;
    {
        Owner o(exec);
        exec.PumpFor(40ms);
        EXPECT_EQ(o.polls, 0);
    }
    // Runs after the owner is gone, to catch anything it might have left in the queue.
    exec.RunPending();
}

TEST(KX5Thread, PollsOnTheMainThreadAndStopsAndRestarts)
{
    ManualExecutor exec;
    Owner o(exec);
    std::thread::id where;
    o.onPoll = [&] { where = std::this_thread::get_id(); };
    o.thread.SetRun(true);
    o.thread.SetRun(true);  // the value it has: nothing changes
    ASSERT_TRUE(exec.PumpUntil([&] { return o.polls >= 3; }, 5s));
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(o.lastSender, &o.thread);

    o.thread.SetRun(false);
    EXPECT_FALSE(o.thread.GetRun());
    exec.RunPending();
    // Taken after the queue is drained, so the 30 ms that follow, room for many polls at a 1 ms
    // interval, must add nothing.
    const int stoppedAt = o.polls;
    exec.PumpFor(30ms);
    EXPECT_EQ(o.polls, stoppedAt);

    o.thread.SetRun(true);
    EXPECT_TRUE(exec.PumpUntil([&] { return o.polls > stoppedAt; }, 5s)) << "a stopped thread runs again";
}

TEST(KX5Thread, StoppingWithAPollQueuedRunsNoHandler)
{
    ManualExecutor exec;
    Owner o(exec);
    o.thread.SetRun(true);
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return exec.Queued() > 0; }, 5s));
    o.thread.SetRun(false);
    exec.RunPending();
    EXPECT_EQ(o.polls, 0);
}

TEST(KX5Thread, DestroyingTheOwnerWithAPollQueuedRunsNoHandler)
{
    ManualExecutor exec;
    auto o = std::make_unique<Owner>(exec);
    o->thread.SetRun(true);
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return exec.Queued() > 0; }, 5s));
    o.reset();  // the queued poll would touch the freed owner
    // Destruction doesn't withdraw the queued entry: at least one still runs, and it must find
    // that its owner is gone.
    EXPECT_GE(exec.RunPending(), 1u);
}

TEST(KX5Thread, AnOwnerDestroyedFromInsideItsOwnPoll)
{
    ManualExecutor exec;
    auto o = std::make_unique<Owner>(exec);
    // reset() empties the pointer before it deletes the Owner, which is what ends the pump below.
    o->onPoll = [&] { o.reset(); };
    o->thread.SetRun(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return o == nullptr; }, 5s));
    exec.PumpFor(20ms);
}

TEST(KX5Thread, AnOwnerDestroyedByAnotherThreadWhileItsPollRuns)
{
    ManualExecutor exec;
    auto o = std::make_unique<Owner>(exec);
    std::atomic<bool> inPoll{false}, destroyerStarted{false};
    o->onPoll = [&] {
        inPoll = true;
        // Hold the poll until the other thread has begun to destroy the owner.
        tavrel::test::WaitUntil([&] { return destroyerStarted.load(); }, 5s);
    };
    o->thread.SetRun(true);
    std::thread destroyer([&] {
        tavrel::test::WaitUntil([&] { return inPoll.load(); }, 5s);
        // Set before reset(), not after: reset() waits for the poll and the poll waits for this
        // flag, so the other order would stall both until the poll's wait times out.
        destroyerStarted = true;
        o.reset();  // waits for the running poll, then frees
    });
    // Watches the atomic flag and not the pointer, which the other thread may be changing at this
    // moment.
    ASSERT_TRUE(exec.PumpUntil([&] { return inPoll.load(); }, 5s));
    // The pointer may be read again only after the join.
    destroyer.join();
    EXPECT_EQ(o, nullptr);
    exec.PumpFor(20ms);
}

}  // namespace
