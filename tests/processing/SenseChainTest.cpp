// The levels component fed as the fusion feeds it, from the simulated sensor
// through the real axis chain: the crude-touch detector reads the history
// stages' profiles, the levels the peak finders' outputs.

#include "driver/processing/KX5_AutoThreshold.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/AxisChain.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrel {
namespace {

constexpr uint32_t kScanMs = 23;  // about 44 scans a second
constexpr int kRate = 44;

struct SenseChain {
    platform::ManualTickClock clock;
    test::AxisChain chain;
    TKX5_AutoThreshold levels{clock};
    float lastM = 0.0f;

    SenseChain()
    {
        levels.SetFixed(true);
        levels.SetFixedThreshold(290.0f);
        levels.SetMinThreshold(5.0f);
        levels.SetMaxThreshold(500.0f);
        levels.SetTrackingTimeConstant(0.001f);
        chain.onRaw = [this](int) {
            levels.SetRate(kRate);
            levels.CrudeInput(&chain, chain.x.history->GetLength(), chain.x.history->GetData(),
                              chain.y.history->GetLength(), chain.y.history->GetData());
            const TKX5_ProcDualPeak& xa = chain.x.peaks;
            const TKX5_ProcDualPeak& ya = chain.y.peaks;
            lastM = std::min(xa.GetPeakValue1(), ya.GetPeakValue1());
            levels.Input(&chain, xa.GetPeakAngle1(), ya.GetPeakAngle1(), lastM);
        };
    }
};

sim::SensorDescription Sensor(std::vector<sim::Touch> touches)
{
    sim::SensorDescription d;
    d.xChannels = 16;
    d.yChannels = 16;
    d.seed = 4242;
    d.noise = 1.0f;
    d.driftAmplitude = 2.0f;
    d.touches = std::move(touches);
    return d;
}

TEST(SenseChain, CrudeTouchFollowsASimulatedTouch)
{
    SenseChain s;
    sim::SensorModel sensor(Sensor({{0.5f, 0.5f, 3000, 6000, 60.0f}}));
    int onDuringTouch = 0;
    int touchPackets = 0;
    int onAfter = 0;
    uint32_t firstOn = 0;
    for (uint32_t t = 0; t < 9000; t += kScanMs) {
        const std::vector<uint8_t> scan = sensor.NextScan(t);
        s.chain.Input(static_cast<int>(scan.size()), scan.data());
        const bool on = s.levels.GetCrudeTouch() == 1;
        if (t < 3000) {
            EXPECT_FALSE(on) << t;
        } else if (t < 6000) {
            ++touchPackets;
            onDuringTouch += on ? 1 : 0;
            if (on && firstOn == 0) firstOn = t;
        } else if (t >= 6000 + 4 * kScanMs) {
            onAfter += on ? 1 : 0;
        }
    }
    EXPECT_GT(onDuringTouch, touchPackets * 9 / 10);
    EXPECT_GE(firstOn, 3000u + 3 * kScanMs);  // the fourth passing packet at the earliest
    EXPECT_EQ(onAfter, 0);
    EXPECT_EQ(s.levels.GetNotCrudeTouch(), 1);
}

TEST(SenseChain, ProcedureMeasuresAHeldTouch)
{
    SenseChain s;
    // Held for 12 s from 3 s, then 13 s untouched: each phase needs more
    // than 10 s of accepted packets.
    sim::SensorModel sensor(Sensor({{0.45f, 0.55f, 3000, 15000, 60.0f}}));
    float touchedM = 0.0f;
    float restingM = 1e9f;
    bool started = false;
    for (uint32_t t = 0; t < 29000; t += kScanMs) {
        if (!started && t >= 2000) {
            s.levels.SetState(ats_Start);
            started = true;
        }
        const std::vector<uint8_t> scan = sensor.NextScan(t);
        s.chain.Input(static_cast<int>(scan.size()), scan.data());
        if (t >= 10000 && t < 10000 + kScanMs) {
            EXPECT_EQ(s.levels.GetState(), ats_Touch);
            touchedM = s.lastM;
        }
        if (t >= 20000 && t < 20000 + kScanMs) {
            EXPECT_EQ(s.levels.GetState(), ats_Release);
            restingM = s.lastM;
        }
    }
    ASSERT_EQ(s.levels.GetState(), ats_Idle);
    ASSERT_GT(touchedM, restingM);
    const float t = s.levels.GetTouchSum() / static_cast<float>(s.levels.GetTouchCount());
    const float r = s.levels.GetReleaseSum() / static_cast<float>(s.levels.GetReleaseCount());
    EXPECT_GT(t, r + 10.0f);
    // The fixed level lies as far above the touched mean as the resting one
    // lies below it: 2T - R, held to 10..1000.
    EXPECT_EQ(s.levels.GetFixedThreshold(), std::clamp(2.0f * t - r, 10.0f, 1000.0f));
    // With Fixed the levels land 30 % of the way from resting to touched.
    const float mid = 0.7f * r + 0.3f * t;
    EXPECT_NEAR(s.levels.GetTouchThreshold(), mid, 1e-3f * mid);
    EXPECT_EQ(s.levels.GetTouchThreshold(), s.levels.GetPressThreshold());
    EXPECT_GT(touchedM, s.levels.GetPressThreshold());
    EXPECT_LT(restingM, s.levels.GetPressThreshold());
}

}  // namespace
}  // namespace tavrel
