// The watchdog over the packet stream, as scripted timelines of packets and
// once-a-second polls.

#include "driver/processing/KX5_AutoReset.h"
#include "platform/fake/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace tavrel {
namespace {

std::string Rep(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The driver form's values.
void FormValues(TKX5_AutoReset& r)
{
    r.SetThreshold(10.0);
    r.SetLossPeriod(4000);
    r.SetQuickPeriod(60000);
    r.SetQuickHoldPeriod(120000);
    r.SetXYSkewPeriod(2000);
}

// Script: d a packet with nothing touched, x only X above the threshold, y
// only Y, b both, z a zero-length packet, '.' one poll. The result has a '.'
// per poll, each followed by the events it fired: L loss, Q quick, S skew.
std::string RunScript(TKX5_AutoReset& r, const std::string& script)
{
    std::string out;
    r.OnLossReset = [&](TObject* sender) {
        EXPECT_EQ(sender, &r);
        out += 'L';
    };
    r.OnQuickReset = [&](TObject*) { out += 'Q'; };
    r.OnSkewReset = [&](TObject*) { out += 'S'; };
    for (char c : script) {
        switch (c) {
        case '.':
            out += '.';
            r.DoPoll(nullptr);
            break;
        case 'd': r.Input(nullptr, 32, 0.0, 0.0); break;
        case 'x': r.Input(nullptr, 32, 50.0, 0.0); break;
        case 'y': r.Input(nullptr, 32, 0.0, 50.0); break;
        case 'b': r.Input(nullptr, 32, 50.0, 50.0); break;
        case 'z': r.Input(nullptr, 0, 0.0, 0.0); break;
        default: ADD_FAILURE() << "bad script character " << c;
        }
    }
    r.OnLossReset = nullptr;
    r.OnQuickReset = nullptr;
    r.OnSkewReset = nullptr;
    return out;
}

TEST(AutoReset, ScriptedTimelines)
{
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        {"silent from the start: the fifth poll, then every fifth", Rep(".", 15), Rep(".....L", 3)},
        {"a packet with data every 4 s", Rep("d....", 12), Rep("....", 12)},
        // The poll after the last packet is the first silent one.
        {"the link falls silent", Rep("d.", 3) + Rep(".", 11), Rep(".", 6) + ".L" + Rep(".", 4) + ".L" + ".."},
        {"zero-length packets alone do not stop the loss", Rep("z.", 10), Rep(".....L", 2)},
        {"nothing touched: quick every 61 s", Rep("d.", 122), Rep(".", 60) + ".Q" + Rep(".", 60) + ".Q"},
        {"held touch: quick after 121 s", Rep("b.", 125), Rep(".", 120) + ".Q" + Rep(".", 4)},
        {"a touch at the last packet postpones the quick reset", Rep("d.", 60) + "b.d.", Rep(".", 61) + ".Q"},
        {"a zero-length packet restarts the quick timer", Rep("d.", 50) + "z." + Rep("d.", 61),
         Rep(".", 110) + ".Q" + "."},
        {"only X above: skew at the third poll, then again", Rep("x.", 7), "...S...S."},
        {"only Y above", Rep("y.", 3), "...S"},
        {"both above between breaks the skew", "x.x.b.x.x.x.", "......S"},
        {"a zero-length packet clears the skew", "x.x.z.x.x.x.", "......S"},
        {"a zero-length packet keeps the loss timer", "d...z..", ".....L"},
    };
    platform::ManualExecutor executor;
    for (const Case& c : cases) {
        TKX5_AutoReset r(executor);
        FormValues(r);
        EXPECT_EQ(RunScript(r, c.script), c.expected) << c.name;
    }
}

TEST(AutoReset, ConstructorDefaultsAndStrictThreshold)
{
    platform::ManualExecutor executor;
    TKX5_AutoReset r(executor);
    EXPECT_EQ(r.GetThreshold(), 10.0);
    EXPECT_EQ(r.GetLossPeriod(), 4000);
    EXPECT_EQ(r.GetQuickPeriod(), 30000);
    EXPECT_EQ(r.GetQuickHoldPeriod(), 90000);
    EXPECT_EQ(r.GetXYSkewPeriod(), 2000);
    EXPECT_EQ(r.GetPollInterval(), 1000u);
    EXPECT_TRUE(r.PollRunning());

    r.SetThreshold(0.9 * 29.0);  // as the fusion sets it from the shipped touch level
    r.Input(nullptr, 32, 0.9 * 29.0, 26.2);
    EXPECT_FALSE(r.GetAboveX());
    EXPECT_TRUE(r.GetAboveY());
    r.Input(nullptr, 0, 100.0, 100.0);
    EXPECT_FALSE(r.GetAboveY());
}

// Timers that keep growing under periods too long to ever fire hold at their
// largest value instead of wrapping to a negative one.
TEST(AutoReset, TimersSaturate)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    platform::ManualExecutor executor;
    TKX5_AutoReset r(executor);
    r.SetLossPeriod(kMax);
    r.SetQuickPeriod(kMax);
    r.SetQuickHoldPeriod(kMax);
    r.SetXYSkewPeriod(kMax);
    r.SetPollInterval(0xFFFFFFFFu);
    EXPECT_EQ(RunScript(r, "x..."), "...");
    EXPECT_EQ(r.GetLossTimer(), kMax);
    EXPECT_EQ(r.GetQuickTimer(), kMax);
    EXPECT_EQ(r.GetSkewTimerX(), kMax);
}

// The real poll thread hands the poll to the main thread.
TEST(AutoReset, PollThreadDrivesTheWatchdog)
{
    platform::ManualExecutor executor;
    int losses = 0;
    {
        TKX5_AutoReset r(executor);
        r.SetLossPeriod(40);
        r.SetPollInterval(10);  // the loss at every fifth poll of 10 ms
        r.OnLossReset = [&](TObject*) { ++losses; };
        const auto kTimeout = std::chrono::seconds(20);
        EXPECT_TRUE(executor.PumpUntil([&] { return losses >= 2; }, kTimeout));
        EXPECT_EQ(r.GetLossTimer() % 10, 0);
    }
    // Destroyed: no poll that was handed over runs any more.
    const int before = losses;
    executor.RunPending();
    EXPECT_EQ(losses, before);
}

}  // namespace
}  // namespace tavrel
