#include "driver/processing/KX5_HistoryB.h"
#include "tests/processing/HistoryBReference.h"
#include "tests/processing/StageProbe.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ProfileProbe;

struct Stage {
    std::unique_ptr<TKX5_HistoryB> history = std::make_unique<TKX5_HistoryB>();
    ProfileProbe probe;

    Stage(float scaler = 2.0f)
    {
        history->SetScaler(scaler);
        history->SetRate(44);
        history->SetHistoryTime(60);
        history->OnOutput = probe.Handler();
    }
    const std::vector<float>& Feed(const Bytes& bytes)
    {
        history->Input(nullptr, static_cast<int>(bytes.size()), bytes.data());
        return probe.values;
    }
    void FeedSteady(const Bytes& bytes, int packets)
    {
        for (int i = 0; i < packets; ++i) {
            Feed(bytes);
        }
    }
    void NoData() { history->Input(nullptr, 0, nullptr); }
};

// A steady axis whose bytes wrap: 250..255, 0, 5.
const Bytes kWrapping = {250, 251, 252, 253, 254, 255, 0, 5};

Bytes WithBump(Bytes b, int channel, int amount)
{
    b[channel] = static_cast<uint8_t>(b[channel] + amount);
    return b;
}

TEST(HistoryB, LearningTakesTwentySevenPacketsAgainAfterANoDataNotice)
{
    // Occupancy needs 17 samples, then 11 baseline entries: the 27th packet is
    // the first with differences.
    struct Case { int bumpPacket; float expected; };
    for (const Case& c : {Case{26, 0.0f}, Case{27, 60.0f}}) {
        for (bool afterNotice : {false, true}) {
            Stage s;
            if (afterNotice) {
                s.FeedSteady(kWrapping, 40);
                s.NoData();
                EXPECT_EQ(s.probe.length, 0);
                EXPECT_EQ(s.history->GetLength(), 0);
            }
            s.FeedSteady(kWrapping, c.bumpPacket - 1);
            const std::vector<float> out = s.Feed(WithBump(kWrapping, 5, 30));
            ASSERT_EQ(out.size(), 8u);
            EXPECT_EQ(out[5], c.expected) << "packet " << c.bumpPacket << (afterNotice ? " after a notice" : "");
            EXPECT_EQ(s.history->BaselineEntryCount(), c.bumpPacket - 16);
        }
    }
}

TEST(HistoryB, SteadyWrappingInputGivesZerosAndABumpShowsScaled)
{
    Stage s;
    s.FeedSteady(kWrapping, 60);
    for (float v : s.probe.values) {
        EXPECT_EQ(v, 0.0f);
    }
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(s.history->Baseline(c), kWrapping[c]) << c;
    }
    // Channel 5 (255) wraps to 29 under the bump and still reads +30, x2.
    const std::vector<float> out = s.Feed(WithBump(kWrapping, 5, 30));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 0, 60, 0, 0}));
    // 210 above the baseline reads as 46 below it.
    const std::vector<float> below = s.Feed(WithBump(kWrapping, 2, 210));
    EXPECT_EQ(below[2], -92.0f);
}

TEST(HistoryB, ConstantOffsetModulo256LeavesTheOutputUnchanged)
{
    // Steady channels with a touch that comes and goes; the touch wraps some
    // bytes past 255.
    auto packet = [](int t, int offset) {
        Bytes b(12);
        for (int c = 0; c < 12; ++c) {
            int v = 20 * c + 7 + ((t * 7 + c * 3) % 5 == 0 ? 1 : 0);
            const int touch = (t % 60 > 40) ? (c == 6 ? 40 : c == 5 || c == 7 ? 20 : 0) : 0;
            b[c] = static_cast<uint8_t>(v + touch + offset);
        }
        return b;
    };
    Stage reference;
    std::vector<std::vector<float>> expected;
    for (int t = 0; t < 400; ++t) {
        expected.push_back(reference.Feed(packet(t, 0)));
    }
    bool sawTouch = false;
    for (const std::vector<float>& out : expected) {
        sawTouch = sawTouch || out[6] == 80.0f;
    }
    EXPECT_TRUE(sawTouch);
    for (int offset : {1, 37, 100, 200, 255}) {
        Stage shifted;
        for (int t = 0; t < 400; ++t) {
            ASSERT_EQ(shifted.Feed(packet(t, offset)), expected[t]) << "offset " << offset << " packet " << t;
        }
    }
}

TEST(HistoryB, NoisyChannelFreezesTheBaseline)
{
    Stage s;
    const Bytes steady = {40, 60, 80, 100, 120, 140};
    s.FeedSteady(steady, 40);
    const int entries = s.history->BaselineEntryCount();
    EXPECT_EQ(entries, 24);
    // Channel 2 jumps between two values half the circle apart: once both
    // clusters are occupied no gap above 128 is left on it.
    for (int t = 0; t < 100; ++t) {
        s.Feed(WithBump(steady, 2, (t % 2) * 128));
    }
    const int frozen = s.history->BaselineEntryCount();
    EXPECT_LT(frozen, entries + 40);
    for (int t = 0; t < 100; ++t) {
        s.Feed(WithBump(steady, 2, (t % 2) * 128));
    }
    EXPECT_EQ(s.history->BaselineEntryCount(), frozen);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(s.history->Baseline(c), steady[c]) << c;
    }
}

TEST(HistoryB, NeighboursHalfACircleApartZeroTheProfile)
{
    Stage s;
    const Bytes steady = {10, 10, 10, 10, 10, 10};
    s.FeedSteady(steady, 30);
    Bytes b = steady;
    b[3] = static_cast<uint8_t>(10 + 128);
    for (float v : s.Feed(b)) {
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(HistoryB, WrapFunctions)
{
    struct Case { int a; int b; int asym; int sym; };
    for (const Case& c : {Case{10, 10, 0, 0}, Case{220, 10, -46, -46}, Case{209, 10, 199, -57}, Case{5, 250, 11, 11},
                          Case{137, 10, 127, 127}, Case{138, 10, 128, -128}, Case{0, 56, -56, -56}}) {
        EXPECT_EQ(TKX5_HistoryB::AsymDiff(c.a, c.b), c.asym) << c.a << " " << c.b;
        EXPECT_EQ(TKX5_HistoryB::SymDiff(c.a, c.b), c.sym) << c.a << " " << c.b;
    }
}

TEST(HistoryB, SettingsAreClamped)
{
    TKX5_HistoryB h;
    EXPECT_EQ(h.TargetLength(), 3000);
    h.SetRate(0);
    EXPECT_EQ(h.GetRate(), 10);
    EXPECT_EQ(h.TargetLength(), 600);
    h.SetHistoryTime(100);
    EXPECT_EQ(h.GetHistoryTime(), 60);
    h.SetRate(99);
    EXPECT_EQ(h.TargetLength(), 3000);
    struct Case { float in; float out; };
    for (const Case& c : {Case{0.05f, 0.1f}, Case{20.0f, 10.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.1f},
                          Case{2.0f, 2.0f}}) {
        h.SetScaler(c.in);
        EXPECT_EQ(h.GetScaler(), c.out);
    }
    EXPECT_FALSE(h.IsMoreThanRatioFull(std::numeric_limits<float>::quiet_NaN()));
}

TEST(HistoryB, ShorterTargetShedsTwoAndGainsOnePerPacket)
{
    Stage s;
    s.history->SetRate(50);
    s.history->SetHistoryTime(60);
    s.FeedSteady(kWrapping, 310);
    EXPECT_EQ(s.history->SampleCount(), 310);
    EXPECT_TRUE(s.history->IsMoreThanRatioFull(0.1f));
    s.history->SetRate(10);
    s.history->SetHistoryTime(30);
    EXPECT_EQ(s.history->TargetLength(), 300);
    s.Feed(kWrapping);
    EXPECT_EQ(s.history->SampleCount(), 309);
    s.FeedSteady(kWrapping, 20);
    EXPECT_EQ(s.history->SampleCount(), 300);
}

TEST(HistoryB, OddLengthsReadOnlyWhatTheyGetAndGiveZeros)
{
    struct Case { int n; int expectedLength; };
    for (const Case& c : {Case{1, 4}, Case{3, 4}, Case{65, 64}, Case{100, 64}}) {
        Stage s;
        for (int t = 0; t < 40; ++t) {
            // An exactly sized heap copy, so the sanitizer catches any read past it.
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.n]);
            for (int i = 0; i < c.n; ++i) {
                bytes[i] = static_cast<uint8_t>(50 + i + (t % 2) * 40);
            }
            s.history->Input(nullptr, c.n, bytes.get());
        }
        EXPECT_EQ(s.probe.length, c.expectedLength) << c.n;
        EXPECT_EQ(s.history->BaselineEntryCount(), 0) << c.n;
        for (float v : s.probe.values) {
            EXPECT_EQ(v, 0.0f) << c.n;
        }
    }
}

TEST(HistoryB, NoDataKeepsTheOldValuesInTheBuffer)
{
    Stage s;
    s.FeedSteady(kWrapping, 40);
    s.Feed(WithBump(kWrapping, 1, 10));
    s.history->Input(nullptr, 0, kWrapping.data());
    EXPECT_EQ(s.probe.length, 0);
    EXPECT_EQ(s.probe.data, s.history->GetData());
    EXPECT_EQ(s.history->GetData()[1], 20.0f);
}

// A channel learnt at a finger's level, the finger then gone: a scan more
// than the reset depth below, and a next one still more than half of it
// below, start a low run of the axis, and kLowScans scans after its start
// every channel takes the lowest of its bytes in the run as its baseline,
// whether the history is full or still filling, and even when the finger is
// back on it by then. A channel touched throughout the run keeps its
// baseline. A dip for one scan, a shallower one, or no depth, leave the
// finger's level as the baseline. The finger put back shows where the
// baseline is.
TEST(HistoryB, AChannelLongBelowItsBaselineTakesItsReadingAsBaseline)
{
    constexpr int kChannel = 3;
    constexpr int kResting = 1;      // a channel at rest throughout
    constexpr int kTouched = 6;      // a channel touched from the dip on
    constexpr int kFinger = 30;      // counts above rest
    constexpr float kDepth = 14.5f;  // output units: 7.25 counts at Scaler 2
    constexpr int n = TKX5_HistoryB::kLowScans;
    struct Case {
        const char* name;
        float depth;
        int historyTime;  // 10: 100 samples, full during the finger; 60: still filling
        int below;        // counts below the finger's level once it has gone
        int dipScans;     // scans before the finger is back
        bool reset;
    };
    const Case cases[] = {
        {"the finger gone", kDepth, 10, kFinger, 20, true},
        {"gone for the scans of the run", kDepth, 10, kFinger, n, true},
        {"back after two scans", kDepth, 10, kFinger, 2, true},
        {"back after one scan", kDepth, 10, kFinger, 1, false},
        {"no depth", 0.0f, 10, kFinger, 20, false},
        {"a dip shallower than the depth", kDepth, 10, 5, 20, false},
        {"a history still filling", kDepth, 60, kFinger, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s;
        s.history->SetRate(10);
        s.history->SetHistoryTime(c.historyTime);
        s.history->SetLowResetDepth(c.depth);
        uint32_t seed = 7;
        // Every channel at rest with a count of noise either way, kChannel
        // `raised` counts above and kTouched `touched` counts above.
        auto scan = [&](int raised, int touched) {
            Bytes b(8);
            for (int ch = 0; ch < 8; ++ch) {
                seed = seed * 1664525u + 1013904223u;
                b[ch] = static_cast<uint8_t>(100 + 10 * ch + static_cast<int>((seed >> 16) % 3) - 1);
            }
            b[kChannel] = static_cast<uint8_t>(b[kChannel] + raised);
            b[kTouched] = static_cast<uint8_t>(b[kTouched] + touched);
            return b;
        };
        for (int p = 0; p < 20; ++p) s.Feed(scan(0, 0));
        for (int p = 0; p < 150; ++p) s.Feed(scan(kFinger, 0));
        const int learnt = s.history->Baseline(kChannel);
        const int touchedLearnt = s.history->Baseline(kTouched);
        ASSERT_NEAR(learnt, 130 + kFinger - 1, 1) << "the finger learnt as the resting level";

        int lowest = 255;
        int restingLowest = 255;
        for (int p = 0; p < std::max(c.dipScans, n); ++p) {
            const Bytes b = scan(p < c.dipScans ? kFinger - c.below : kFinger, 20);
            if (p < n) {
                lowest = std::min(lowest, static_cast<int>(b[kChannel]));
                restingLowest = std::min(restingLowest, static_cast<int>(b[kResting]));
            }
            s.Feed(b);
        }
        if (c.reset) {
            EXPECT_EQ(s.history->Baseline(kChannel), lowest) << "learnt " << learnt;
            EXPECT_EQ(s.history->Baseline(kResting), restingLowest) << "the channel at rest";
        } else {
            EXPECT_EQ(s.history->Baseline(kChannel), learnt);
        }
        EXPECT_EQ(s.history->Baseline(kTouched), touchedLearnt) << "the channel touched throughout";
        const std::vector<float> back = s.Feed(scan(kFinger, 20));
        EXPECT_NEAR(back[kChannel], c.reset ? 2.0f * (kFinger + 1) : 0.0f, 4.0f) << "the finger back";
    }
}

// After the reset the channel stays at rest: the finger's samples, which
// would still fill the history for a while, do not bring its level back as
// the baseline. Whatever the noise, the channel never again falls below the
// reset depth.
TEST(HistoryB, AfterALowResetTheFingersLevelDoesNotComeBack)
{
    constexpr int kChannel = 5;
    for (int noise : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "noise " << noise);
        Stage s;
        s.history->SetRate(40);
        s.history->SetHistoryTime(10);
        s.history->SetLowResetDepth(14.5f);
        uint32_t seed = 11;
        auto scan = [&](int raised) {
            Bytes b(8);
            for (int ch = 0; ch < 8; ++ch) {
                // Two draws: small noise more often than large.
                seed = seed * 1664525u + 1013904223u;
                const int a = static_cast<int>((seed >> 16) % static_cast<uint32_t>(noise + 1));
                seed = seed * 1664525u + 1013904223u;
                const int d = static_cast<int>((seed >> 16) % static_cast<uint32_t>(noise + 1));
                b[ch] = static_cast<uint8_t>(60 + 20 * ch + a - d);
            }
            b[kChannel] = static_cast<uint8_t>(b[kChannel] + raised);
            return b;
        };
        for (int p = 0; p < 400; ++p) s.Feed(scan(0));
        for (int p = 0; p < 800; ++p) s.Feed(scan(12));  // a weak finger, within 32 counts of rest
        float lowest = 0.0f;
        for (int p = 0; p < 800; ++p) {
            const std::vector<float> out = s.Feed(scan(0));
            if (p >= TKX5_HistoryB::kLowScans) lowest = std::min(lowest, out[kChannel]);
        }
        EXPECT_GE(lowest, -14.5f);
    }
}

// On a sensor that nobody leaves a finger on, the reset never acts: random
// touches of up to 1.5 s, noise and drift, with full histories of 10 and 30
// s, give every output and baseline bit for bit as without it. The sensor
// rests for a whole period of its drift first (a finger already down when
// the history starts is learnt as the resting level, which the reset is
// for).
TEST(HistoryB, OrdinaryTouchesNeverResetABaseline)
{
    struct Case {
        int channels;  // an axis
        float noise;
        int historyTime;
    };
    for (const Case& c : {Case{16, 1.5f, 10}, Case{32, 1.5f, 10}, Case{16, 3.0f, 10}, Case{16, 1.5f, 30}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, noise " << c.noise << ", history "
                                        << c.historyTime << " s");
        sim::SensorDescription d;
        d.xChannels = d.yChannels = c.channels;
        d.noise = c.noise;
        d.randomTouches = true;
        d.seed = 21;
        sim::SensorModel model(d);
        Stage plain;
        Stage resetting;
        for (Stage* s : {&plain, &resetting}) {
            s->history->SetRate(40);
            s->history->SetHistoryTime(c.historyTime);
        }
        resetting.history->SetLowResetDepth(14.5f);
        int differing = 0;
        int touched = 0;
        sim::SensorDescription rest = d;
        rest.randomTouches = false;
        sim::SensorModel resting(rest);
        for (uint32_t t = 0; t < 240000 + d.driftPeriodMs; t += 25) {
            const std::vector<uint8_t> scan =
                t < d.driftPeriodMs ? resting.NextScan(t) : model.NextScan(t - d.driftPeriodMs);
            const Bytes x(scan.begin(), scan.begin() + c.channels);
            const std::vector<float> a = plain.Feed(x);
            const std::vector<float> b = resetting.Feed(x);
            touched += *std::max_element(a.begin(), a.end()) > 60.0f ? 1 : 0;
            bool same = a == b;
            for (int ch = 0; ch < c.channels; ++ch)
                same = same && plain.history->Baseline(ch) == resetting.history->Baseline(ch);
            differing += same ? 0 : 1;
        }
        EXPECT_GT(touched, 1000) << "scans with a touch";
        EXPECT_EQ(differing, 0) << "scans that differ";
    }
}

// Shapes of a channel's history that the gap and edge search must get right,
// each held packet by packet to the plain reference version: clusters that
// straddle 255 and 0, gaps whose run counts on across occupied bins, bins that
// are occupied but not yet an edge, a history spread over the whole circle,
// bytes either side of the last one whose ten bins do not wrap, and the rules
// at their bounds: a gap of 128 bins against 129, a dense bin 31, 32 and 33
// bins after the gap's end. Each runs as the stage is specified and again
// with the low-baseline reset at the depth the driver sets: a history that
// fills, then shapes whose readings fall far below the baseline for a scan at
// a time, none of them a learnt finger, so the reset never acts and the
// outcome is the reference's.
TEST(HistoryB, GapAndEdgeSearchMatchTheReference)
{
    struct Case {
        const char* name;
        std::function<int(int packet, int channel, uint32_t noise)> byte;
        // Where the shape is simple enough to work out by hand: every
        // channel's baseline and the baseline entries after the 400 packets.
        int baseline = -1;
        int entries = -1;
    };
    const std::vector<Case> cases = {
        {"steady next to 255", [](int, int c, uint32_t r) { return 250 + c + static_cast<int>(r % 3); }},
        {"either side of 246", [](int p, int c, uint32_t) { return 245 + (p + c) % 3; }},
        {"two clusters", [](int p, int c, uint32_t) { return (p % 3 == 0) ? 60 + c : 10 + c; }},
        {"three clusters, gaps 30, 50 and 146",
         [](int p, int c, uint32_t) { return (p % 3 == 0) ? c : (p % 3 == 1) ? 40 + c : 100 + c; }},
        // Gaps of 70, 60 and 70 bins: the widest single gap is 70, but the run
        // counts on across the cluster after the 60 and reaches 130.
        {"a run that counts on across a cluster",
         [](int p, int, uint32_t) { return (p % 4 == 0) ? 0 : (p % 4 == 1) ? 80 : (p % 4 == 2) ? 150 : 230; }},
        {"a thin tail below the cluster", [](int p, int c, uint32_t) { return (p % 5 == 0) ? 90 + c : 100 + c; }},
        {"a tail wrapping past 0", [](int p, int c, uint32_t) { return (p % 4 == 0) ? 250 : 4 + c; }},
        {"the whole circle, then steady", [](int p, int c, uint32_t) { return p < 150 ? (p * 37 + c * 11) % 256 : 70; }},
        {"drifting through 0", [](int p, int c, uint32_t r) { return (240 + p / 8 + c + static_cast<int>(r % 2)) & 0xFF; }},
        // Two clusters 118 apart: bins 20..29 and 138..147 leave 108 sparse
        // bins between them and 128 from 148 round through 255 to 19. A gap
        // of exactly 128 is too short: the one entry is that of the packet at
        // which only the first cluster was occupied (its 17th sample, the
        // other's 16th). At 117 apart the wrapped gap is 129: every packet
        // makes an entry.
        {"a wrapped gap of exactly 128", [](int p, int, uint32_t) { return (p % 2 == 0) ? 20 : 138; }, 20, 1},
        {"a wrapped gap of 129", [](int p, int, uint32_t) { return (p % 2 == 0) ? 20 : 137; }, 20, 100},
        // A thin tail (a quarter of the samples: 17 to 32 counts) at 100 and
        // the cluster above it. The edge is the first dense bin within the 32
        // bins from the tail's start, 100..131: a cluster at 131 is the edge,
        // one at 132 or 133 lies outside and the tail's start is the edge.
        {"a thin tail 31 bins below the cluster", [](int p, int, uint32_t) { return (p % 4 == 0) ? 100 : 131; }, 131, 100},
        {"a thin tail 32 bins below the cluster", [](int p, int, uint32_t) { return (p % 4 == 0) ? 100 : 132; }, 100, 100},
        {"a thin tail 33 bins below the cluster", [](int p, int, uint32_t) { return (p % 4 == 0) ? 100 : 133; }, 100, 100},
        // The same with the 32 bins running past 255: tail at 240, cluster at 16.
        {"a thin tail 32 bins below, across 0", [](int p, int, uint32_t) { return (p % 4 == 0) ? 240 : 16; }, 240, 100},
        {"a thin tail 31 bins below, across 0", [](int p, int, uint32_t) { return (p % 4 == 0) ? 240 : 15; }, 15, 100},
    };
    for (size_t run = 0; run < 2 * cases.size(); ++run) {
        const Case& c = cases[run / 2];
        const float depth = run % 2 == 0 ? 0.0f : 14.5f;
        SCOPED_TRACE(testing::Message() << c.name << ", reset depth " << depth);
        auto stage = std::make_unique<TKX5_HistoryB>();
        auto reference = std::make_unique<test::HistoryBReference>();
        stage->SetLowResetDepth(depth);
        stage->SetScaler(2.0f);
        reference->SetScaler(2.0f);
        stage->SetRate(10);  // a history of 100 samples, full after 100 packets
        stage->SetHistoryTime(10);
        reference->SetRate(10);
        reference->SetHistoryTime(10);
        uint32_t seed = 99;
        int mismatches = 0;
        for (int p = 0; p < 400; ++p) {
            uint8_t bytes[6];
            for (int ch = 0; ch < 6; ++ch) {
                seed = seed * 1664525u + 1013904223u;
                bytes[ch] = static_cast<uint8_t>(c.byte(p, ch, seed >> 16) & 0xFF);
            }
            stage->Input(nullptr, 6, bytes);
            reference->Input(6, bytes);
            bool same = std::memcmp(stage->GetData(), reference->GetData(), sizeof(float) * 6) == 0;
            for (int ch = 0; ch < 6; ++ch) {
                same = same && stage->Baseline(ch) == reference->Baseline(ch);
            }
            same = same && stage->BaselineEntryCount() == reference->BaselineEntryCount();
            mismatches += same ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0);
        for (int ch = 0; ch < 6 && c.baseline >= 0; ++ch) {
            EXPECT_EQ(stage->Baseline(ch), c.baseline) << ch;
        }
        if (c.entries >= 0) {
            EXPECT_EQ(stage->BaselineEntryCount(), c.entries);
        }
    }
}

}  // namespace
}  // namespace tavrel
