// The two spare first stages of an axis: their arithmetic on small cases, and
// both fed the golden run's seeded scans through the packet splitter, every
// profile they pass on compared bit for bit with their own golden files.
//
// To rewrite those files after an intended change of the numbers:
//   TAVREL_REGENERATE_GOLDEN=1 build/tests-bin/processing_history_stages_test
// and review the difference before committing it.

#include "driver/processing/KX5_History.h"
#include "driver/processing/KX5_HistoryA.h"
#include "driver/processing/KX5_PacketSplitter.h"
#include "tests/processing/GoldenRun.h"
#include "tests/processing/ShareTestSupport.h"
#include "tests/processing/StageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ProfileProbe;

// Lengths of every profile a stage passes on, in order.
struct LengthLog {
    std::vector<int> lengths;
    // The handler keeps a pointer to this log, so the log must stay in place for as long as the
    // stage can still call it. Resets show up as entries of 0, since they are outputs of length 0.
    TProfileEvent Handler()
    {
        return [this](TObject*, int n, const float*) { lengths.push_back(n); };
    }
};

// ------------------------------------------------------------ TKX5_History

TEST(History, DiffWrapsModulo512)
{
    // Differences land in -112 to 399, a range of 512 values that leans to the positive side. 399
    // stays while 400 becomes -112, and 0 - 113 becomes 399 while 0 - 112 stays. 10 - 500 is -490,
    // plus 512 gives 22.
    struct Case { int a, b, diff; };
    const Case cases[] = {
        {10, 500, 22}, {500, 10, -22}, {0, 0, 0},      {399, 0, 399},
        {400, 0, -112}, {0, 112, -112}, {0, 113, 399}, {510, 0, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(TKX5_History::Diff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}

TEST(History, ByteValuesWithAndWithoutAdjustOne)
{
    // A byte counts double, so 2 gives 4 and 255 gives 510. With the adjustment on, byte 1 is the
    // exception among these: it stays 1 instead of becoming 2.
    struct Case { bool adjustOne; int base0, base1, base2; };
    const Case cases[] = {{true, 1, 4, 510}, {false, 2, 4, 510}};
    for (const Case& c : cases) {
        TKX5_History h;
        h.SetAdjustOne(c.adjustOne);
        const Bytes b = {1, 2, 255, 9};
        h.Input(nullptr, 4, b.data());  // a warm-up packet: the base is the value
        EXPECT_EQ(h.Base(0), c.base0);
        EXPECT_EQ(h.Base(1), c.base1);
        EXPECT_EQ(h.Base(2), c.base2);
    }
}

// Ten warm-up packets at byte 100 (value 200), then the packets given.
struct WarmHistory {
    // Both handlers are hooked up before the first packet, so a reset reported during warm-up
    // would be counted too. The tests that later expect 0 or 1 resets therefore also show that the
    // first packet's change of length raises no OnReset while the warm-up is pending. The handlers
    // hold pointers into this object, so it must not be copied or moved.
    WarmHistory()
    {
        h.OnOutput = probe.Handler();
        h.OnReset = [this](TObject* s) {
            EXPECT_EQ(s, &h);
            ++resets;
        };
        for (int i = 0; i < 10; ++i) Feed(Bytes(8, 100));
    }
    void Feed(const Bytes& b) { h.Input(nullptr, static_cast<int>(b.size()), b.data()); }
    TKX5_History h;
    ProfileProbe probe;
    int resets = 0;
};

TEST(History, AChannelLowerThanItsBaseIsRelearntOnItsOwn)
{
    WarmHistory w;
    ASSERT_EQ(w.h.WarmUp(), 0);
    // Byte 90 is value 180 against a base of 200, a difference of -20. The fast average takes half
    // of each new difference, the slow one a tenth: after one packet they stand at -10 and -2. The
    // limit is strict, so -10 does not trigger yet; the second packet gives (-10 - 20) / 2 = -15
    // and does.
    Bytes low(8, 100);
    low[3] = 90;  // 20 below the base
    w.Feed(low);
    EXPECT_EQ(w.probe.values[3], -20.0f);
    EXPECT_EQ(w.h.Fast(3), -10.0f) << "not below -10 yet";
    EXPECT_EQ(w.h.Slow(3), -2.0f);
    w.Feed(low);
    EXPECT_EQ(w.h.Base(3), 180) << "fast -15: re-learnt";
    // The packet that triggers the re-learning already goes out against the new base, so the
    // channel reads 0 and not -20. Its fast average restarts from 0 as well, otherwise the old -15
    // would trigger again on the next packet.
    EXPECT_EQ(w.probe.values[3], 0.0f);
    EXPECT_EQ(w.h.Fast(3), 0.0f);
    // One channel alone leaves the other bases in place: no reset is reported and no warm-up is
    // armed.
    EXPECT_EQ(w.resets, 0);
    EXPECT_EQ(w.h.WarmUp(), 0);
}

TEST(History, TwoChannelsRelearntTogetherResetEveryBase)
{
    WarmHistory w;
    Bytes low(8, 100);
    // Both fast averages reach -15 on the second packet. Two channels at once count as a change of
    // the whole profile, so there is one common reset with a warm-up of two packets.
    low[2] = 90;  // both 20 below: re-learnt in the same packet
    low[5] = 90;
    w.Feed(low);
    w.Feed(low);
    EXPECT_EQ(w.resets, 1);
    EXPECT_EQ(w.h.WarmUp(), 2);
    // The next two packets are taken as the base too.
    Bytes other(8, 120);
    w.Feed(other);
    w.Feed(other);
    EXPECT_EQ(w.h.Base(0), 240);
    for (float v : w.probe.values) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(w.h.WarmUp(), 0);
    // The warm-up is used up, so this packet is compared again: 250 against the base of 240 learnt
    // from byte 120 gives 10.
    w.Feed(Bytes(8, 125));
    EXPECT_EQ(w.probe.values[0], 10.0f);
}

TEST(History, ASlowAverageBelowTheLargeThresholdResetsAll)
{
    WarmHistory w;
    // Without this the fast average would be at -50 after the first packet and the channel would
    // be re-learnt before its slow average could get anywhere near the large threshold.
    w.h.SetSmallNegThreshold(-1000.0f);  // no channel is re-learnt on its own
    Bytes low(8, 100);
    low[1] = 50;  // -100
    // Each step keeps nine tenths of the slow average and adds a tenth of -100: -10, then -9 - 10
    // = -19, then -17.1 - 10 = -27.1. The default threshold is -30, so the reset comes only with
    // the fourth packet, at -34.39.
    const float slows[] = {-10.0f, -19.0f, -27.1f};
    for (float s : slows) {
        w.Feed(low);
        EXPECT_FLOAT_EQ(w.h.Slow(1), s);
        EXPECT_EQ(w.resets, 0);
    }
    w.Feed(low);  // -34.39
    EXPECT_EQ(w.resets, 1);
    EXPECT_EQ(w.h.WarmUp(), 2);
    // The packet that causes the reset becomes the base itself: byte 50 is value 100.
    EXPECT_EQ(w.h.Base(1), 100);
}

TEST(History, LargeNegThresholdIsClampedAndPublished)
{
    struct Case { float set, stored; };
    // The stored value is kept within -100 to -10. NaN has no order, so a plain comparison would
    // let it through; it must end at -100. Infinity ends at the upper bound, -10.
    const Case cases[] = {{-5.0f, -10.0f}, {-500.0f, -100.0f}, {-50.0f, -50.0f},
                          {std::numeric_limits<float>::quiet_NaN(), -100.0f},
                          {std::numeric_limits<float>::infinity(), -10.0f}};
    TKX5_History h;
    // The variable is looked up after the stage is constructed, under channel 0, where a new stage
    // publishes until SetChannel moves it.
    TShareVarBase* var = test::FindVar("History0", "NegativeThreshold");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->ValueFloat(), -30.0f);
    EXPECT_TRUE(var->Saveable());
    for (const Case& c : cases) {
        h.SetLargeNegThreshold(c.set);
        EXPECT_EQ(h.GetLargeNegThreshold(), c.stored) << c.set;
        EXPECT_EQ(var->ValueFloat(), c.stored) << c.set;
    }
    // From another process or the settings file: taken clamped, not written back.
    var->SetValueFloatX(-500.0f);
    // The test calls the change handler itself. The stage takes -100 while the variable keeps the
    // -500 it was given, so the two may differ after a change from outside, unlike after
    // SetLargeNegThreshold.
    h.DoHistoryNegativeThresholdChange(var);
    EXPECT_EQ(h.GetLargeNegThreshold(), -100.0f);
    EXPECT_EQ(var->ValueFloat(), -500.0f);
}

TEST(History, PublishesTheSmallestDifferenceUnderItsChannel)
{
    WarmHistory w;
    // The lookups come after the change of channel because both variables must then be found under
    // History1.
    w.h.SetChannel(1);
    TShareVarBase* var = test::FindVar("History1", "NegativeValue");
    ASSERT_NE(var, nullptr);
    EXPECT_NE(test::FindVar("History1", "NegativeThreshold"), nullptr);
    Bytes b(8, 100);
    // Byte 96 gives 192 - 200 = -8 and byte 110 gives +20. The smallest signed difference is
    // published, not the largest in magnitude.
    b[4] = 96;
    b[6] = 110;
    w.Feed(b);
    EXPECT_EQ(var->ValueFloat(), -8.0f);
}

// --------------------------------------------------------------- both stages

template <typename Stage>
void ExpectResetsAroundLengthChanges()
{
    Stage s;
    LengthLog log;
    s.OnOutput = log.Handler();
    // Ten bytes cover the longest length that is sent with data.
    const Bytes b(10, 50);
    s.Input(nullptr, 8, b.data());
    s.Input(nullptr, 8, b.data());
    s.Input(nullptr, 6, b.data());
    s.Input(nullptr, 0, nullptr);
    s.Input(nullptr, 6, nullptr);   // no bytes: nothing but the length
    s.Input(nullptr, 10, nullptr);  // a new length without bytes: only the reset
    // Each first packet of a new length yields two entries, the reset's 0 and then its profile: 0,
    // 8 and later 0, 6. The repeated 8 adds no reset. Of the last three inputs, the packet of
    // length 0 and the change to 10 add a 0 each, the one of length 6 without bytes adds nothing.
    EXPECT_EQ(log.lengths, (std::vector<int>{0, 8, 8, 0, 6, 0, 0}));
}

TEST(HistoryStages, AChangeOfLengthOutputsAResetFirst)
{
    ExpectResetsAroundLengthChanges<TKX5_History>();
    ExpectResetsAroundLengthChanges<TKX5_HistoryA>();
}

// A reset arms a warm-up of two packets only when none is pending.
template <typename Stage>
void ExpectWarmUps()
{
    // The first packet both resets the stage and uses up one warm-up packet, so the count goes
    // from 10 to 9. Were the reset to arm its two packets regardless, the count would fall short
    // here and the base would be learnt from too few scans.
    Stage s;
    const Bytes b(8, 50);
    EXPECT_EQ(s.WarmUp(), 10);
    s.Input(nullptr, 8, b.data());  // the length's reset finds the warm-up pending
    EXPECT_EQ(s.WarmUp(), 9);
    for (int i = 0; i < 9; ++i) s.Input(nullptr, 8, b.data());
    EXPECT_EQ(s.WarmUp(), 0);
    s.Reset(nullptr);
    EXPECT_EQ(s.WarmUp(), 2);
}

TEST(HistoryStages, WarmUpAfterConstructionAndReset)
{
    ExpectWarmUps<TKX5_History>();
    ExpectWarmUps<TKX5_HistoryA>();
}

// ----------------------------------------------------------- TKX5_HistoryA

TEST(HistoryA, TheTwoWrapsOfADifference)
{
    // AsymDiff gives -212 to 299, SymDiff -256 to 255. They part where only one of them wraps: 299
    // stays in the first and becomes 299 - 512 = -213 in the second, and 0 - 256 gives 256 in one
    // and -256 in the other. Fractions pass unchanged.
    struct Case { float a, b, asym, sym; };
    const Case cases[] = {
        {10, 500, 22, 22},     {500, 10, -22, -22},   {0, 0, 0, 0},         {299, 0, 299, -213},
        {300, 0, -212, -212},  {255, 0, 255, 255},    {256, 0, 256, -256},  {0, 256, 256, -256},
        {1, 512, 1, 1},        {0.5f, 0, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TKX5_HistoryA::AsymDiff(c.a, c.b), c.asym) << c.a << " - " << c.b;
        EXPECT_EQ(TKX5_HistoryA::SymDiff(c.a, c.b), c.sym) << c.a << " - " << c.b;
    }
}

// A stage of four channels warmed up on the given bytes: the reference is
// twice each byte.
struct WarmHistoryA {
    explicit WarmHistoryA(const Bytes& reference)
    {
        s.OnOutput = probe.Handler();
        // Each input reads four bytes whatever the vector's size, so a reference needs at least
        // four. Ten packets use up the whole initial warm-up.
        for (int i = 0; i < 10; ++i) s.Input(nullptr, 4, reference.data());
    }
    TKX5_HistoryA s;
    ProfileProbe probe;
};

TEST(HistoryA, ComparesWithTheReferenceAndUnwrapsAcrossChannels)
{
    WarmHistoryA w({250, 100, 100, 100});
    EXPECT_EQ(w.s.Old(0), 500.0f);
    // Channel by channel: 10 - 500 = -490 wraps to 22, 200 - 200 is 0, 510 - 200 = 310 is past 299
    // and wraps to -202, and 490 - 200 = 290 stays. Channels 2 and 3 are close in value but fall
    // on different sides of the wrap, which the step from channel to channel then repairs.
    const Bytes now = {5, 100, 255, 245};  // 10 against 500, 200, 510 and 490 against 200
    w.s.Input(nullptr, 4, now.data());
    const float* diff = w.s.GetDiff();
    EXPECT_EQ(std::vector<float>(diff, diff + 4), (std::vector<float>{22, 0, -202, 290}));
    // The step from -202 to 290 is 492, which wraps to -20.
    EXPECT_EQ(w.probe.values, (std::vector<float>{22, 0, -202, -222}));
    // The output is the stage's own buffer, not a copy, so a receiver sees the same address as
    // GetExtDiff.
    EXPECT_EQ(w.probe.data, w.s.GetExtDiff());
    EXPECT_EQ(w.probe.length, 4);
    const float* extext = w.s.GetExtExtDiff();
    EXPECT_EQ(std::vector<float>(extext, extext + 4), (std::vector<float>{22, 0, -202, -222}));
}

TEST(HistoryA, CalcExtDiffUnwrapsLargeStepsAndFlagsARoughProfile)
{
    WarmHistoryA w({50, 50, 50, 50});
    float out[4] = {};
    // The steps are wrapped and then summed: -250 - 250 = -500 becomes 12, giving 262, and 10 +
    // 250 = 260 becomes -252, giving 10. The sum itself is not wrapped, which is why 262 here and
    // 300 below can stand above 255.
    const float rough[4] = {0, 250, -250, 10};  // steps 250, 12 (wrapped), -252 (wrapped)
    EXPECT_TRUE(w.s.CalcExtDiff(rough, out));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 250, 262, 10}));
    const float smooth[4] = {0, 100, 200, 300};
    EXPECT_FALSE(w.s.CalcExtDiff(smooth, out));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 100, 200, 300}));
}

TEST(HistoryA, HostOperationsMoveTheReference)
{
    struct Case {
        const char* what;
        std::function<void(TKX5_HistoryA&)> op;
        std::vector<float> old;
    };
    // The cases hold these arrays by reference, so they must outlive the loop below. The
    // references start at 200. OldUpdate adds and wraps only beyond the ends: 520 becomes 8 and
    // -10 becomes 502, but 512 stays. For the history update the expected numbers come to 1 off
    // every channel, a further tenth of the value where it is negative (-10), and a ten-thousandth
    // of it where positive (0.01 and 0.005). AdaptToNegativeValues moves channel 0 by a hundredth
    // of -100.
    const float v[4] = {-100.0f, 0.0f, 100.0f, 50.0f};
    const float big[4] = {20000.0f, -20000.0f, 0.0f, 1000.0f};
    const std::vector<Case> cases = {
        {"OldUpdate wraps once either way", [](TKX5_HistoryA& s) { s.OldUpdate(0, 320); s.OldUpdate(1, -210); s.OldUpdate(2, 312); },
         {8, 502, 512, 200}},
        {"feedback of a thousandth", [&](TKX5_HistoryA& s) { s.DoFeedback(nullptr, 4, big); }, {220, 180, 200, 201}},
        {"feedback of another length is ignored", [&](TKX5_HistoryA& s) { s.DoFeedback(nullptr, 3, big); },
         {200, 200, 200, 200}},
        {"feedback without data is ignored", [&](TKX5_HistoryA& s) { s.DoFeedback(nullptr, 4, nullptr); },
         {200, 200, 200, 200}},
        {"history update", [&](TKX5_HistoryA& s) { s.HistoryUpdate(v); }, {189, 199, 199.01f, 199.005f}},
        {"negative values only", [&](TKX5_HistoryA& s) { s.AdaptToNegativeValues(v); }, {199, 200, 200, 200}},
    };
    for (const Case& c : cases) {
        // Every case gets a fresh stage, since the operations change the reference and would
        // otherwise add up.
        WarmHistoryA w({100, 100, 100, 100});
        c.op(w.s);
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(w.s.Old(j), c.old[static_cast<size_t>(j)]) << c.what << " " << j;
    }
}

TEST(HistoryA, FindUnrealisticDiff)
{
    WarmHistoryA w({50, 50, 50, 50});
    float out[4] = {};
    // The limit is strict: 301 is flagged, 300 in either direction is not. One spike marks its own
    // channel and both neighbours with 301, while channel 3, two away, stays 0.
    const float spike[4] = {0, 301, 0, 0};
    EXPECT_TRUE(w.s.FindUnrealisticDiff(spike, out));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{301, 301, 301, 0}));
    const float edge[4] = {0, 300, 0, -300};
    EXPECT_FALSE(w.s.FindUnrealisticDiff(edge, out));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{300, 300, 300, 300}));
    EXPECT_EQ(TKX5_HistoryA::AbsMax(-3, 2), 3.0f);
}

// ------------------------------------------------------------- golden runs

// Every profile and reset the two axes' stages pass on over the golden run,
// one line each: the axis, the length, the values as hex floats; "reset" for
// each OnReset.
template <typename Stage>
std::vector<std::string> RunGolden(const std::vector<test::GoldenRecord>& records)
{
    TKX5_PacketSplitter splitter;
    Stage x;
    Stage y;
    std::vector<std::string> lines;
    // Both axes write into one list in the order the splitter delivers, so the golden file pins
    // the interleaving of X and Y as well as the values. Hex floats keep every bit, so comparing
    // text compares the floats exactly.
    auto record = [&lines](const char* axis) {
        return [&lines, axis](TObject*, int n, const float* d) {
            std::string line = std::string(axis) + ' ' + std::to_string(n);
            for (int i = 0; i < n; ++i) line += ' ' + test::HexFloat(d[i]);
            lines.push_back(line);
        };
    };
    x.OnOutput = record("X");
    y.OnOutput = record("Y");
    x.OnReset = [&lines](TObject*) { lines.push_back("X reset"); };
    y.OnReset = [&lines](TObject*) { lines.push_back("Y reset"); };
    splitter.OnRawX = [&x](TObject* s, int n, const uint8_t* d) { x.Input(s, n, d); };
    splitter.OnRawY = [&y](TObject* s, int n, const uint8_t* d) { y.Input(s, n, d); };
    for (const test::GoldenRecord& r : records) {
        // An empty record is still fed, as length 0 with a null pointer.
        splitter.Input(nullptr, static_cast<int>(r.bytes.size()), r.bytes.empty() ? nullptr : r.bytes.data());
    }
    return lines;
}

template <typename Stage>
void CheckGolden(const std::string& file, const char* header)
{
    const std::vector<test::GoldenRecord> records = test::ReadGoldenRunInput();
    // This comes before the regeneration, so a missing or shortened input can neither pass as a
    // match nor overwrite the golden file.
    ASSERT_GT(records.size(), 600u) << "missing input " << test::GoldenRunInputPath();
    const std::vector<std::string> actual = RunGolden<Stage>(records);
    const std::string path = test::GoldenPath(file);
    if (test::RegenerateGolden()) {
        std::ofstream out(path);
        out << header << '\n';
        for (const std::string& l : actual) out << l << '\n';
        std::printf("regenerated %s\n", path.c_str());
    }
    // A regenerating run reads back what it has just written and goes through the same comparison.
    // The sizes can only agree when the header line is left out of the result, so the index in a
    // failure message counts from 0 at the first line after the header.
    const std::vector<std::string> expected = test::ReadGoldenLines(path);
    ASSERT_EQ(actual.size(), expected.size()) << path;
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << path << " line " << i;
}

TEST(HistoryStagesGolden, HistoryOverTheGoldenRun)
{
    CheckGolden<TKX5_History>("history_run.txt",
                              "# the golden run's scans through TKX5_History, per axis: every output (axis, length,"
                              " values) and every reset");
}

TEST(HistoryStagesGolden, HistoryAOverTheGoldenRun)
{
    CheckGolden<TKX5_HistoryA>("historya_run.txt",
                               "# the golden run's scans through TKX5_HistoryA, per axis: every output (axis, length,"
                               " values)");
}

// The pinned runs must contain what makes them worth pinning: negative
// differences and, for the re-learning stage, channels re-learnt outside the
// warm-up.
TEST(HistoryStagesGolden, PinnedRunsCoverRelearning)
{
    const std::vector<test::GoldenRecord> records = test::ReadGoldenRunInput();
    TKX5_PacketSplitter splitter;
    TKX5_History h;
    int relearnt = 0;
    int resets = 0;
    int negative = 0;
    std::vector<int> bases(TKX5_History::kChannels, 0);
    // Holds the warm-up count as it stood after the previous output. It starts above 0, so the
    // first bases, which differ from the zeros above, are not counted as re-learnt.
    int warmBefore = h.WarmUp();
    h.OnReset = [&](TObject*) { ++resets; };
    h.OnOutput = [&](TObject*, int n, const float* d) {
        for (int i = 0; i < n; ++i) {
            // A base that changes while the count is 0 both before and after the packet was
            // re-learnt on its own. A full reset also changes bases but leaves a warm-up of 2, and
            // the packets that follow start with a count above 0, so neither is counted. An output
            // of length 0 skips the loop and only refreshes the count.
            if (warmBefore == 0 && h.WarmUp() == 0 && h.Base(i) != bases[static_cast<size_t>(i)]) ++relearnt;
            bases[static_cast<size_t>(i)] = h.Base(i);
            negative += d[i] < 0.0f ? 1 : 0;
        }
        warmBefore = h.WarmUp();
    };
    splitter.OnRawX = [&h](TObject* s, int n, const uint8_t* d) { h.Input(s, n, d); };
    for (const test::GoldenRecord& r : records) {
        splitter.Input(nullptr, static_cast<int>(r.bytes.size()), r.bytes.empty() ? nullptr : r.bytes.data());
    }
    // Resets are printed for information only; just the other two counts are required.
    std::printf("negative %d, relearnt %d, resets %d\n", negative, relearnt, resets);
    EXPECT_GT(negative, 100);
    EXPECT_GT(relearnt, 0);
}

}  // namespace
}  // namespace tavrel
