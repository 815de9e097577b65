// The spare motion components: speed and displacement of a track, the
// centre sensor's still time, and the load generator.
#include "driver/processing/KX5_CentreSensor.h"
#include "driver/processing/KX5_SpeedVelocity.h"
#include "driver/processing/QZ_DummyLoad.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

struct Results {
    double s, sx, sy, v, vx, vy, d, dx, dy;
};

Results Of(const TKX5_SpeedVelocity& t)
{
    return {t.GetS(), t.GetSX(), t.GetSY(), t.GetV(), t.GetVX(), t.GetVY(), t.GetD(), t.GetDX(), t.GetDY()};
}

void ExpectResults(const TKX5_SpeedVelocity& t, const Results& r, const char* what)
{
    const Results a = Of(t);
    EXPECT_DOUBLE_EQ(a.s, r.s) << what;
    EXPECT_DOUBLE_EQ(a.sx, r.sx) << what;
    EXPECT_DOUBLE_EQ(a.sy, r.sy) << what;
    EXPECT_DOUBLE_EQ(a.v, r.v) << what;
    EXPECT_DOUBLE_EQ(a.vx, r.vx) << what;
    EXPECT_DOUBLE_EQ(a.vy, r.vy) << what;
    EXPECT_DOUBLE_EQ(a.d, r.d) << what;
    EXPECT_DOUBLE_EQ(a.dx, r.dx) << what;
    EXPECT_DOUBLE_EQ(a.dy, r.dy) << what;
}

TEST(SpeedVelocity, TracksOverTheLastLengthSteps)
{
    struct Point { double x, y; };
    struct Case {
        const char* what;
        int length;
        std::vector<Point> points;
        Results after;
    };
    const std::vector<Case> cases = {
        {"length 2, a corner", 2, {{0, 0}, {1, 0}, {1, 1}}, {1, 1, 1, std::sqrt(2.0), 1, 1, 0.5, 0, 0.5}},
        {"length 0", 0, {{0, 0}, {3, 4}, {-7, 2}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Steps of 1 along X: 4 back is 4 away; the mean of the newest four is 1.5 behind.
        {"length 4, a straight line", 4, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, {1, 4, 0, 4, 4, 0, 1.5, 1.5, 0}},
        // Fewer points than the length: the track starts at (0, 0).
        {"length 4, the first point", 4, {{3, 4}}, {1.25, 3, 4, 5, 3, 4, 3.75, 2.25, 3}},
        {"length 10, back and forth", 10, {{0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}},
         {1, 0, 0, 0, 0, 0, 0.5, -0.5, 0}},
    };
    for (const Case& c : cases) {
        TKX5_SpeedVelocity t;
        t.SetLength(c.length);
        for (const Point& p : c.points) {
            t.Input(p.x, p.y);
            if (c.length == 0) ExpectResults(t, c.after, c.what);
        }
        ExpectResults(t, c.after, c.what);
    }
}

TEST(SpeedVelocity, LengthIsClamped)
{
    struct Case { int set, stored; };
    const Case cases[] = {{-3, 0}, {0, 0}, {7, 7}, {10, 10}, {11, 10}};
    TKX5_SpeedVelocity t;
    EXPECT_EQ(t.GetLength(), 4);
    for (const Case& c : cases) {
        t.SetLength(c.set);
        EXPECT_EQ(t.GetLength(), c.stored) << c.set;
    }
}

// ------------------------------------------------------------ centre sensor

struct Centre {
    Centre() : var(test::FindVar("Centre", "StillTime")) {}
    // Feeds n samples at (x, y); the values StillTime was written with.
    void Feed(int n, float x, float y)
    {
        for (int i = 0; i < n; ++i) sensor.Input(nullptr, x, y);
    }
    TKX5_CentreSensor sensor;
    TShareVarBase* var;
};

TEST(CentreSensor, ARestingFingerCountsUpItsStillTime)
{
    Centre c;
    ASSERT_NE(c.var, nullptr);
    EXPECT_FALSE(c.var->Saveable());
    c.Feed(1, 0.1f, 0.1f);
    EXPECT_EQ(c.sensor.StillRun(), 0) << "the first sample is measured against (0, 0)";
    c.Feed(1, 0.1f, 0.1f);
    EXPECT_EQ(c.sensor.StillRun(), 1);
    c.Feed(48, 0.1f, 0.1f);
    EXPECT_EQ(c.sensor.StillRun(), 49);
    EXPECT_EQ(c.var->ValueInt(), 0);
    c.Feed(1, 0.1f, 0.1f);  // the 51st sample publishes
    EXPECT_EQ(c.sensor.StillTime(), 1);
    EXPECT_EQ(c.var->ValueInt(), 1);
    c.Feed(50, 0.1f, 0.1f);
    EXPECT_EQ(c.var->ValueInt(), 1) << "published every 51 samples";
    c.Feed(1, 0.1f, 0.1f);
    EXPECT_EQ(c.var->ValueInt(), 2);
    EXPECT_EQ(c.sensor.Count(), 50);
}

TEST(CentreSensor, TheEdgeOfTheCentreZone)
{
    struct Case { float x, y; bool inside; };
    const Case cases[] = {
        {0.5f, 0.0f, false}, {-0.5f, 0.0f, false}, {0.0f, 0.5f, false}, {0.49f, 0.0f, true},
        {-0.49f, 0.0f, true}, {0.0f, -0.49f, true}, {0.7f, -0.7f, false},
    };
    for (const Case& c : cases) {
        Centre s;
        s.Feed(5, c.x, c.y);
        EXPECT_EQ(s.sensor.StillRun() > 0, c.inside) << c.x << ", " << c.y;
    }
}

// A finger moving steadily one way has a net displacement as long as its
// path: not still. One trembling on the spot has a path far longer: still.
TEST(CentreSensor, MovingAcrossIsNotStillTremblingIs)
{
    Centre moving;
    moving.sensor.SetRate(10);
    int stillWithAPath = 0;
    for (int k = 0; k < 90; ++k) {
        moving.sensor.Input(nullptr, -0.45f + 0.01f * static_cast<float>(k), 0.0f);
        if (k >= 20 && moving.sensor.PathSum() > 0 && moving.sensor.StillRun() > 0) ++stillWithAPath;
    }
    EXPECT_EQ(stillWithAPath, 0);

    Centre trembling;
    trembling.sensor.SetRate(10);
    for (int k = 0; k < 90; ++k) trembling.sensor.Input(nullptr, k % 2 == 0 ? 0.0f : 0.1f, 0.0f);
    EXPECT_GE(trembling.sensor.StillRun(), 80);
    EXPECT_EQ(trembling.sensor.StillTime(), 8);  // the 88th sample published 86 / 10
}

// A trembling finger whose steps are 1, 2 and 3 (0.1 steps) in turn, fed far
// past the 3016 places of the ring, then with the window shortened and
// lengthened. The path sum is the length of the path over the entries held;
// a shorter window sheds two entries and takes one per sample until it holds
// the new length, a longer one fills one per sample.
TEST(CentreSensor, ALongRunKeepsThePathOfTheWindowThroughRateChanges)
{
    Centre c;
    const float xs[] = {0.05f, 0.15f, 0.35f};  // quantised to 0, 1 and 3
    std::vector<int> steps;                    // of every sample so far
    int lastQ = 0;                             // the first is measured from 0
    int mismatches = 0;
    const auto feed = [&](int n, int expectedCount) {
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(steps.size()) % 3;
            const int q = k == 0 ? 0 : k == 1 ? 1 : 3;
            steps.push_back(std::abs(q - lastQ));
            lastQ = q;
            c.sensor.Input(nullptr, xs[k], 0.0f);
        }
        int path = 0;
        for (int i = 0; i < c.sensor.Count(); ++i) path += steps[steps.size() - 1 - static_cast<size_t>(i)];
        if (c.sensor.Count() != expectedCount || c.sensor.PathSum() != path) ++mismatches;
    };
    for (int n = 1; n <= 3100; ++n) feed(1, std::min(n, 50));
    EXPECT_EQ(mismatches, 0) << "at Rate 50, past the end of the ring";
    EXPECT_EQ(c.sensor.PathSum(), 101) << "16 rounds of 2 + 3 + 1, then 2 + 3";

    c.sensor.SetRate(10);
    for (int k = 1; k <= 45; ++k) feed(1, std::max(50 - k, 10));
    EXPECT_EQ(mismatches, 0) << "shortened to 10";
    EXPECT_EQ(c.sensor.Count(), 10);
    EXPECT_EQ(c.sensor.PathSum(), 21) << "3 + 1 + 2 three times, then 3";

    c.sensor.SetRate(30);
    for (int k = 1; k <= 3100; ++k) feed(1, std::min(10 + k, 30));
    EXPECT_EQ(mismatches, 0) << "lengthened to 30, round the ring again";
    EXPECT_EQ(c.sensor.PathSum(), 60) << "ten rounds of 1 + 2 + 3";
    // Only the second and third samples were not still: 1 and 3 steps from
    // (0, 0) after a path of just 1 and 3.
    EXPECT_EQ(c.sensor.StillRun(), static_cast<int>(steps.size()) - 3);
}

TEST(CentreSensor, RateIsClampedAndInitClears)
{
    struct Case { int set, stored; };
    const Case cases[] = {{5, 10}, {10, 10}, {33, 33}, {50, 50}, {60, 50}};
    Centre c;
    EXPECT_EQ(c.sensor.GetRate(), 50);
    for (const Case& k : cases) {
        c.sensor.SetRate(k.set);
        EXPECT_EQ(c.sensor.GetRate(), k.stored) << k.set;
    }
    c.sensor.SetRate(10);
    c.Feed(30, 0.0f, 0.2f);
    EXPECT_GT(c.sensor.StillRun(), 0);
    c.sensor.Init();
    EXPECT_EQ(c.sensor.StillRun(), 0);
    EXPECT_EQ(c.sensor.Count(), 0);
    EXPECT_EQ(c.sensor.PathSum(), 0);
    c.Feed(1, 0.0f, 0.2f);
    EXPECT_EQ(c.sensor.PathSum(), 2) << "measured against (0, 0) again";
}

// ------------------------------------------------------------ dummy load

TEST(DummyLoad, SumsItsLoadWrappingAt32Bits)
{
    struct Case { long set, stored; uint32_t sum; };
    const auto wrapped = [](uint64_t n) { return static_cast<uint32_t>(n * (n - 1) / 2 % (uint64_t{1} << 32)); };
    const Case cases[] = {
        {5, 10, 45},
        {10, 10, 45},
        {1000000, 1000000, wrapped(1000000)},
        {20000000, 10000000, wrapped(10000000)},
        {-7, 10, 45},
    };
    platform::ManualExecutor exec;
    TQZ_DummyLoad load(exec);
    EXPECT_EQ(load.GetLoad(), 1000000);
    for (const Case& c : cases) {
        load.SetLoad(c.set);
        EXPECT_EQ(load.GetLoad(), c.stored) << c.set;
        load.DoPoll(nullptr);
        EXPECT_EQ(load.LastSum(), c.sum) << c.set;
    }
}

// Idle until Active; then its thread has the main thread run the load.
TEST(DummyLoad, RunsOnTheMainThreadWhileActive)
{
    platform::ManualExecutor exec;
    auto load = std::make_unique<TQZ_DummyLoad>(exec);
    load->SetLoad(100);
    EXPECT_FALSE(load->GetActive());
    load->SetActive(true);
    EXPECT_TRUE(load->GetActive());
    EXPECT_TRUE(exec.PumpUntil([&] { return load->LastSum() == 4950u; }, 10s));
    load->SetActive(false);
    EXPECT_FALSE(load->GetActive());
    load->SetActive(true);
    load.reset();  // destroyed while running: its thread ends with it
    exec.RunPending();
}

}  // namespace
}  // namespace tavrel
