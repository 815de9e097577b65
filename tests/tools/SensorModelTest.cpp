/*
 * Checks the simulated sensor's scans and the parsing of its touches. A scan holds the x channels
 * first and the y channels after them, one byte each. Tests that expect particular levels switch
 * noise and drift off through Quiet(), so that a change in a byte comes from a touch alone; the
 * others run many scans on a made-up clock and check bounds.
 */
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using tavrel::sim::ChannelByte;
using tavrel::sim::ParseScript;
using tavrel::sim::ParseTouch;
using tavrel::sim::SensorDescription;
using tavrel::sim::SensorModel;
using tavrel::sim::Touch;

namespace {

// Each channel rests at 100, so a single touch of strength 60 has room to rise without wrapping at
// 256.
SensorDescription Quiet(int x, int y)
{
    SensorDescription d;
    d.xChannels = x;
    d.yChannels = y;
    d.noise = 0.0f;
    d.driftAmplitude = 0.0f;
    d.baseline.assign(x + y, 100);
    return d;
}

// The index counts from `from`, not from the start of the scan, and the first of equal peaks wins.
int ArgMax(const std::vector<uint8_t>& scan, int from, int count)
{
    return static_cast<int>(std::max_element(scan.begin() + from, scan.begin() + from + count) - scan.begin()) - from;
}

TEST(SensorModel, ChannelBytesWrapAtTwoFiftySixAndAreNeverZero)
{
    // Readings wrap modulo 256, and a result of 0 is sent as 1: 300 - 256 = 44, -1 + 256 = 255,
    // while 256 and 257 both give 1.
    struct Case { long reading; int byte; } cases[] = {
        {1, 1}, {255, 255}, {256, 1}, {257, 1}, {300, 44}, {0, 1}, {-1, 255}, {512, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelByte(c.reading), c.byte) << c.reading;

    // A noisy sensor with resting levels at the wrap point never sends a 0.
    SensorDescription d;
    d.xChannels = 20;
    d.yChannels = 20;
    d.baseline.assign(40, 0);
    d.noise = 5.0f;
    d.randomTouches = true;
    SensorModel m(d);
    for (uint32_t t = 0; t < 20000; t += 10)
        for (uint8_t b : m.NextScan(t)) ASSERT_NE(b, 0) << "at " << t << " ms";
}

TEST(SensorModel, TheSameSeedGivesTheSameScans)
{
    SensorDescription d;
    d.randomTouches = true;
    d.seed = 7;
    SensorModel a(d), b(d);
    d.seed = 8;
    SensorModel c(d);
    bool differs = false;
    for (uint32_t t = 0; t < 5000; t += 25) {
        const auto sa = a.NextScan(t);
        ASSERT_EQ(sa, b.NextScan(t));
        ASSERT_EQ(sa.size(), 32u);
        // Once a difference is found, the || no longer asks c for scans; c then falls behind,
        // which is harmless as it is not compared again.
        differs = differs || sa != c.NextScan(t);
    }
    EXPECT_TRUE(differs) << "another seed gives other scans";
}

TEST(SensorModel, ATouchIsABumpAtItsFractionOfEachAxis)
{
    SensorDescription d = Quiet(16, 12);
    d.touches = {Touch{0.25f, 0.75f, 100, 200, 60.0f}};
    SensorModel m(d);

    const auto before = m.NextScan(50);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint8_t b) { return b == 100; }));

    const auto during = m.NextScan(150);
    // 0.25 of 16 channels is the edge between channels 3 and 4; 0.75 of 12 is
    // the edge between 8 and 9.
    const int peakX = ArgMax(during, 0, 16);
    const int peakY = ArgMax(during, 16, 12);
    EXPECT_TRUE(peakX == 3 || peakX == 4) << peakX;
    EXPECT_TRUE(peakY == 8 || peakY == 9) << peakY;
    // 0.25 * 16 = 4.0 lies half a channel from the middles of channels 3 (3.5) and 4 (4.5), so
    // both must rise alike. A model that is off by half a channel would fail here.
    EXPECT_EQ(during[3], during[4]);
    EXPECT_EQ(during[16 + 8], during[16 + 9]);
    EXPECT_GT(during[3], 130);
    EXPECT_EQ(during[15], 100) << "far channels stay at rest";

    // The end is exclusive: the touch lasts from 100 up to, but not including, 200.
    EXPECT_EQ(m.NextScan(200), before) << "the touch ends at toMs";
}

TEST(SensorModel, TwoTouchesGiveTwoBumps)
{
    SensorDescription d = Quiet(20, 20);
    d.touches = {Touch{0.2f, 0.2f, 0, 100, 60.0f}, Touch{0.8f, 0.8f, 0, 100, 60.0f}};
    SensorModel m(d);
    const auto s = m.NextScan(10);
    // 0.2 * 20 = 4 puts one bump between channels 3 and 4, and 0.8 * 20 = 16 the other between 15
    // and 16; channel 9 lies about midway.
    EXPECT_GT(s[3], 140);
    EXPECT_GT(s[15], 140);
    EXPECT_LT(s[9], 110) << "a valley between the fingers";
}

TEST(SensorModel, AStrongTouchWrapsPastTwoFiftyFive)
{
    SensorDescription d = Quiet(8, 8);
    d.baseline.assign(16, 220);
    d.touches = {Touch{0.5f, 0.5f, 0, 100, 60.0f}};
    SensorModel m(d);
    const auto s = m.NextScan(0);
    // 220 + 55 = 275 is sent as 275 - 256 = 19. A reading clamped at 255, or a rise too small to
    // wrap, would stay at 220 or more and fail.
    EXPECT_LT(s[3], 40) << "220 + ~55 wraps to a small count";
    EXPECT_NEAR(s[0], 220, 1) << "the edge barely moves";
}

TEST(SensorModel, NoiseAndDriftStayNearTheRestingLevel)
{
    SensorDescription d;
    d.baseline.assign(32, 128);
    d.noise = 2.0f;
    d.driftAmplitude = 3.0f;
    d.driftPeriodMs = 1000;
    SensorModel m(d);
    int lo = 255, hi = 0;
    for (uint32_t t = 0; t < 3000; t += 10)
        for (uint8_t b : m.NextScan(t)) {
            lo = std::min<int>(lo, b);
            hi = std::max<int>(hi, b);
        }
    // Noise of 2 and drift of 3 may add up, which allows 123 to 133. The run covers three drift
    // periods, so both extremes of the drift get their turn.
    EXPECT_GE(lo, 128 - 5);
    EXPECT_LE(hi, 128 + 5);
    EXPECT_GT(hi - lo, 3) << "the readings do move";
}

TEST(SensorModel, RandomTouchesComeAndGo)
{
    SensorDescription d;
    d.randomTouches = true;
    SensorModel m(d);
    int withTouch = 0, without = 0;
    // This makes 1500 scans; asking for more than 100 of each kind rules out a sensor that is
    // touched all the time or hardly ever.
    for (uint32_t t = 0; t < 30000; t += 20) {
        m.NextScan(t);
        const size_t n = m.TouchesAt(t).size();
        EXPECT_LE(n, 2u);
        (n > 0 ? withTouch : without)++;
    }
    EXPECT_GT(withTouch, 100);
    EXPECT_GT(without, 100);
}

TEST(SensorModel, ParsesTouchesAndScripts)
{
    // The fields are x, y, start, end and strength; without the last, the default of Touch
    // applies.
    auto t = ParseTouch("0.25,0.75,1000,2000,50");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->x, 0.25f);
    EXPECT_EQ(t->y, 0.75f);
    EXPECT_EQ(t->fromMs, 1000u);
    EXPECT_EQ(t->toMs, 2000u);
    EXPECT_EQ(t->strength, 50.0f);
    EXPECT_EQ(ParseTouch("0.5,0.5,0,10")->strength, Touch{}.strength);

    // In turn: nothing, no end time, x above 1, an end before the start, a field too many, words,
    // a NaN, and a negative time.
    for (const char* bad : {"", "0.5,0.5,10", "1.5,0.5,0,10", "0.5,0.5,20,10", "0.5,0.5,0,10,5,6", "a,b,c,d",
                            "nan,0.5,0,10", "0.5,0.5,-1,10"}) {
        // A new string each round, so that a message from the previous input cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(ParseTouch(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }

    // Comment and blank lines yield no touch, and fields are split by spaces here instead of
    // commas.
    std::istringstream script("# a tap, then a press\n\ntouch 0.1 0.2 0 100\ntouch 0.5 0.5 500 1500 80\n");
    auto touches = ParseScript(script);
    ASSERT_TRUE(touches);
    ASSERT_EQ(touches->size(), 2u);
    EXPECT_EQ((*touches)[1].strength, 80.0f);

    // One bad line fails the whole script, even after a good one, and the error counts lines from
    // 1.
    std::istringstream wrong("touch 0.1 0.2 0 100\ntap 0.5 0.5\n");
    std::string error;
    EXPECT_FALSE(ParseScript(wrong, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
