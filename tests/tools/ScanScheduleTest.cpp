// The simulated sensor's schedule on a clock the test drives: a sender that
// wakes late keeps its rate, and one that was stopped for long starts again
// without a burst.

#include "tools/simsensor/ScanSchedule.h"

#include <gtest/gtest.h>

#include <cmath>

using tavrel::sim::ScanSchedule;

namespace {

// A sender that sleeps until its next deadline and wakes up to `lateMs` after
// it (a busy machine), for `spanMs`; the scans it sends.
uint64_t SendWakingLate(ScanSchedule& s, double spanMs, double lateMs)
{
    uint64_t sent = 0;
    unsigned seed = 7;
    for (double now = 0.0; now < spanMs;) {
        while (s.Due(now)) ++sent;
        seed = seed * 1103515245u + 12345u;
        now = s.NextDeadlineMs() + lateMs * static_cast<double>((seed >> 8) % 1000u) / 999.0;
    }
    return sent;
}

TEST(ScanSchedule, ASenderWakingLateKeepsItsRate)
{
    struct Case {
        double periodMs;
        double lateMs;  // at most, each wake-up
    } cases[] = {{10.0, 0.0}, {10.0, 9.0}, {10.0, 30.0}, {34.375, 20.0}, {25.0, 400.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.periodMs << " ms, late by up to " << c.lateMs << " ms");
        ScanSchedule s(c.periodMs);
        s.Start(0.0);
        const double span = 20000.0;
        const uint64_t sent = SendWakingLate(s, span, c.lateMs);
        // Every deadline up to the last wake-up, which is at most the
        // largest lateness before the span's end.
        EXPECT_GE(sent, static_cast<uint64_t>(std::floor((span - c.lateMs) / c.periodMs)));
        EXPECT_LE(sent, static_cast<uint64_t>(std::floor(span / c.periodMs)) + 1);
        EXPECT_EQ(s.Skipped(), 0u);
    }
}

TEST(ScanSchedule, AStopCatchesUpWithinTheLargestLagAndLeavesOutTheScansOfALongerOne)
{
    struct Case {
        double stopMs;
        uint64_t dueAtOnce;  // scans due at the first wake-up after the stop
        uint64_t skipped;
    } cases[] = {
        {0.0, 1, 0},
        {95.0, 10, 0},     // the deadlines 100 to 190
        {500.0, 51, 0},    // at the largest lag: caught up, 100 to 600
        {2000.0, 1, 200},  // past it: one scan now, the 200 missed left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stopped for " << c.stopMs << " ms");
        ScanSchedule s(10.0, 500.0);
        s.Start(0.0);
        for (double t = 0.0; t < 100.0; t += 10.0) ASSERT_TRUE(s.Due(t));
        ASSERT_FALSE(s.Due(99.0));
        // The deadline at 100 is missed by the stop.
        const double woke = 100.0 + c.stopMs;
        uint64_t atOnce = 0;
        while (s.Due(woke)) ++atOnce;
        EXPECT_EQ(atOnce, c.dueAtOnce);
        EXPECT_EQ(s.Skipped(), c.skipped);
        // Sent and left out: every deadline of the rate passed, none twice.
        EXPECT_EQ(s.Sent() + s.Skipped(), static_cast<uint64_t>(std::floor(woke / 10.0)) + 1);
        EXPECT_GT(s.NextDeadlineMs(), woke);
        EXPECT_LE(s.NextDeadlineMs(), woke + 10.0);
        // And then the rate again, from the deadline.
        const double next = s.NextDeadlineMs();
        EXPECT_FALSE(s.Due(next - 0.5));
        EXPECT_TRUE(s.Due(next + 3.0));
        EXPECT_DOUBLE_EQ(s.LastDeadlineMs(), next);
        EXPECT_DOUBLE_EQ(s.NextDeadlineMs(), next + 10.0);
    }
}

TEST(ScanSchedule, ANewPeriodCountsFromTheDeadlineAlreadySet)
{
    ScanSchedule s(10.0);
    s.Start(5.0);
    ASSERT_TRUE(s.Due(5.0));
    ASSERT_TRUE(s.Due(17.0));  // the one at 15, late
    s.SetPeriod(40.0);
    EXPECT_DOUBLE_EQ(s.NextDeadlineMs(), 25.0);
    ASSERT_TRUE(s.Due(25.0));
    EXPECT_DOUBLE_EQ(s.NextDeadlineMs(), 65.0);
    EXPECT_FALSE(s.Due(64.0));
}

}  // namespace
