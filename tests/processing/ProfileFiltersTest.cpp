/*
 * Checks the profile filters that reshape a row of channel values: averaging over time, spreading
 * to neighbours, removing a slope, convolving, weighting edges and normalising. Most tests
 * activate a stage, set it up and send profiles through Pass, which captures the one output the
 * stage emits and returns it for comparison. Stages are reused within a test where state carried
 * between calls matters, as with the averaging ring or the convolution matrix, and built anew
 * where it would disturb the result. Expected values are mostly exact for simple inputs and within
 * a tolerance where rounding builds up.
 */
#include "driver/processing/KX5_ConvolveExp.h"
#include "driver/processing/KX5_Deslope.h"
#include "driver/processing/KX5_EdgeSensitize.h"
#include "driver/processing/KX5_Normalise.h"
#include "driver/processing/KX5_Spread.h"
#include "driver/processing/KX5_TimeSpread.h"
#include "tests/processing/StageProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace tavrel {
namespace {

using test::ProfileProbe;

// Relies on the stage calling OnOutput before Input returns. The handler fills a probe that lives
// only for this call, so a stage must get a new handler before it is fed by other means. The
// checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::vector<float> Pass(TKX5_ProfileStage& stage, const std::vector<float>& in)
{
    ProfileProbe probe;
    stage.OnOutput = probe.Handler();
    stage.Input(nullptr, static_cast<int>(in.size()), in.data());
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.sender, &stage);
    EXPECT_EQ(probe.length, static_cast<int>(in.size()));
    return probe.values;
}

// Takes its argument by value, so the caller's profile keeps its order.
std::vector<float> Mirrored(std::vector<float> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// An asymmetric, touch-like profile of 16 channels.
const std::vector<float> kBump = {1, 0, 2, 1, 3, 9, 30, 52, 41, 18, 6, 2, 1, 0, 1, 2};

TEST(TimeSpread, AveragesTheLastHistoryProfiles)
{
    TKX5_TimeSpread stage;
    stage.SetActive(true);
    stage.SetHistory(1);
    EXPECT_EQ(Pass(stage, kBump), kBump);

    // A new stage is needed because the first one's ring already holds kBump.
    TKX5_TimeSpread fresh;
    fresh.SetActive(true);
    fresh.SetHistory(2);
    // The ring starts at zero: the first output is half the input.
    const std::vector<float> first = Pass(fresh, {4, 8, 2});
    EXPECT_EQ(first, (std::vector<float>{2, 4, 1}));
    // Each output is the mean of this profile and the one before: (4 + 6) / 2 = 5, (8 + 0) / 2 =
    // 4, (2 + 2) / 2 = 2. A shorter profile does not clear the ring, so the next call averages {2,
    // 2} with the leading 6 and 0 to give {4, 1}.
    EXPECT_EQ(Pass(fresh, {6, 0, 2}), (std::vector<float>{5, 4, 2}));
    // Length 2 is averaged too (the minimum here is 1).
    EXPECT_EQ(Pass(fresh, {2, 2}), (std::vector<float>{4, 1}));
}

TEST(TimeSpread, FlatInputSettlesToItselfAndHistoryIsClamped)
{
    TKX5_TimeSpread stage;
    stage.SetActive(true);
    stage.SetHistory(4);
    const std::vector<float> flat(12, 7.5f);
    std::vector<float> out;
    // Four calls fill the ring of four. The sum is always divided by the history length, so
    // stopping after one call would give 7.5 / 4 = 1.875.
    for (int i = 0; i < 4; ++i) {
        out = Pass(stage, flat);
    }
    EXPECT_EQ(out, flat);

    stage.SetHistory(0);
    EXPECT_EQ(stage.GetHistory(), 1);
    stage.SetHistory(12);
    EXPECT_EQ(stage.GetHistory(), 10);
}

TEST(Spread, FlatLeavesScaledAndMirrorIsKept)
{
    TKX5_Spread stage;
    stage.SetActive(true);
    stage.SetSpread(0.3f);
    const std::vector<float> flat(10, 5.0f);
    // A channel keeps its own value and gains the spread share from both sides, so 5 becomes 5 x
    // 1.6 = 8. The ends must reach the same factor although they have one neighbour only.
    for (float v : Pass(stage, flat)) {
        EXPECT_FLOAT_EQ(v, 5.0f * (1.0f + 2.0f * 0.3f));
    }
    const std::vector<float> out = Pass(stage, kBump);
    // Exact equality requires the arithmetic to treat left and right alike, and nothing of the
    // previous profile to linger in the stage.
    EXPECT_EQ(Pass(stage, Mirrored(kBump)), Mirrored(out));

    stage.SetSpread(0.0f);
    EXPECT_EQ(Pass(stage, kBump), kBump);
    stage.SetSpread(0.5f);
    // An end channel takes 0.75 of its single neighbour at spread 0.5, more than the setting
    // itself, while the middle stays at 1 because both its neighbours are 0.
    EXPECT_EQ(Pass(stage, {0, 1, 0}), (std::vector<float>{0.75f, 1.0f, 0.75f}));
}

TEST(Spread, SettingIsClamped)
{
    TKX5_Spread stage;
    EXPECT_EQ(stage.GetSpread(), 0.2f);
    struct Case { float in; float out; };
    for (const Case& c : {Case{-1.0f, 0.0f}, Case{2.0f, 1.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          Case{0.3f, 0.3f}}) {
        stage.SetSpread(c.in);
        EXPECT_EQ(stage.GetSpread(), c.out) << c.in;
    }
}

TEST(Deslope, RemovesAnyStraightLine)
{
    TKX5_Deslope stage;
    stage.SetActive(true);
    struct Case { int n; float slope; float intercept; };
    for (const Case& c : {Case{3, 1.0f, 0.0f}, Case{16, -2.5f, 40.0f}, Case{32, 0.75f, -3.0f}, Case{64, 3.0f, 100.0f}}) {
        std::vector<float> line(c.n);
        for (int i = 0; i < c.n; ++i) {
            line[i] = c.intercept + c.slope * static_cast<float>(i);
        }
        // Rounding error grows with the size of the values, so the tolerance does too: for 16
        // channels, slope -2.5 and intercept 40 the scale is 80 and the limit 3.2e-4.
        const float scale = std::fabs(c.intercept) + std::fabs(c.slope) * static_cast<float>(c.n);
        for (float v : Pass(stage, line)) {
            EXPECT_NEAR(v, 0.0f, scale * 4e-6f) << c.n;
        }
    }
}

TEST(Deslope, SymmetricProfileLosesOnlyItsMean)
{
    TKX5_Deslope stage;
    stage.SetActive(true);
    const std::vector<float> sym = {1, 3, 8, 20, 8, 3, 1};
    // A symmetric profile has no slope, so the line taken away is level at the mean, here 44 / 7
    // or about 6.29.
    const float mean = std::accumulate(sym.begin(), sym.end(), 0.0f) / 7.0f;
    const std::vector<float> out = Pass(stage, sym);
    for (size_t i = 0; i < sym.size(); ++i) {
        EXPECT_NEAR(out[i], sym[i] - mean, 1e-5f);
    }
    // A mirrored profile gives the mirrored result.
    const std::vector<float> a = Pass(stage, kBump);
    const std::vector<float> b = Mirrored(Pass(stage, Mirrored(kBump)));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-4f);
    }
}

// Each output is the sum over the whole row, zero weights included, so an
// infinite channel makes every row outside its reach NaN (0 x inf), not 0.
TEST(ConvolveExp, AnInfiniteChannelReachesEveryRowThroughItsZeroWeights)
{
    TKX5_ConvolveExp c;
    c.SetActive(true);
    test::ProfileProbe probe;
    c.OnOutput = probe.Handler();
    std::vector<float> v(16, 1.0f);
    v[7] = std::numeric_limits<float>::infinity();
    c.Input(nullptr, 16, v.data());
    ASSERT_EQ(probe.length, 16);
    for (int i = 0; i < 16; ++i) {
        // Sums one row directly, using the matrix that the Input call above built for length 16,
        // as the reference for the stage's output.
        const float full = c.ConvolveStep(16, i, v.data());
        // NaN never equals itself, so NaN rows are matched by kind first and only the others by
        // value.
        EXPECT_EQ(std::isnan(probe.values[i]), std::isnan(full)) << i;
        if (!std::isnan(full)) {
            EXPECT_EQ(probe.values[i], full) << i;
        }
    }
    EXPECT_TRUE(std::isnan(probe.values[0]));
    // Row 7 weighs the infinite channel with a non-zero centre weight, so its sum is infinite and
    // not NaN.
    EXPECT_TRUE(std::isinf(probe.values[7]));
}

TEST(ConvolveExp, ImpulseGivesTheColumnOfTheWeightTable)
{
    TKX5_ConvolveExp stage;
    stage.SetActive(true);
    std::vector<float> impulse(8, 0.0f);
    // A single 1 at channel 4 makes output i equal to the weight in row i, column 4.
    impulse[4] = 1.0f;
    const std::vector<float> out = Pass(stage, impulse);
    // Rows 2..6 of column 4: full rows weigh it -0.9820, 0.1091, 1.7457, 0.1091;
    // row 6 (second from the end, taps 1 3 6 3) weighs it -1.2603.
    const float expected[8] = {0, 0, -0.9820f, 0.1091f, 1.7457f, 0.1091f, -1.2603f, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(out[i], expected[i], 5e-5f) << i;
    }
}

TEST(ConvolveExp, WeightRowsMatchTheTable)
{
    // The weights listed start at firstColumn; the rest of the row is expected to be 0.
    struct Case { int n; int row; std::vector<float> weights; int firstColumn; };
    // A row is the taps 1 3 6 3 1 cut off at the profile's ends, less their mean, divided by their
    // standard deviation. Row 0 keeps 6 3 1: mean 3.333, deviation 2.055, so its first weight is
    // 2.667 / 2.055 = 1.2978. Cutting comes before centring, which is why the end rows have
    // weights of their own.
    const std::vector<Case> cases = {
        {8, 0, {1.2978f, -0.1622f, -1.1355f}, 0},
        {8, 1, {-0.1400f, 1.5403f, -0.1400f, -1.2603f}, 0},
        {8, 3, {-0.9820f, 0.1091f, 1.7457f, 0.1091f, -0.9820f}, 1},
        {8, 6, {-1.2603f, -0.1400f, 1.5403f, -0.1400f}, 4},
        {8, 7, {-1.1355f, -0.1622f, 1.2978f}, 5},
        {3, 1, {-0.7071f, 1.4142f, -0.7071f}, 0},
        {4, 1, {-0.1400f, 1.5403f, -0.1400f, -1.2603f}, 0},
        {4, 2, {-1.2603f, -0.1400f, 1.5403f, -0.1400f}, 0},
    };
    for (const Case& c : cases) {
        TKX5_ConvolveExp stage;
        stage.ConvolveInit(c.n);
        for (int j = 0; j < c.n; ++j) {
            // Index into the listed weights: with firstColumn 1, column 1 gives t = 0 and column 0
            // gives -1, which expects 0.
            const int t = j - c.firstColumn;
            const float want = (t >= 0 && t < static_cast<int>(c.weights.size())) ? c.weights[t] : 0.0f;
            EXPECT_NEAR(stage.Weight(c.row, j), want, 5e-5f) << "n " << c.n << " row " << c.row << " col " << j;
        }
    }
}

TEST(ConvolveExp, FlatAndLineVanishMirrorIsKept)
{
    TKX5_ConvolveExp stage;
    stage.SetActive(true);
    // Each row sums to zero, the cut ones included, so a flat profile vanishes at the ends as
    // well.
    for (float v : Pass(stage, std::vector<float>(20, 37.0f))) {
        EXPECT_NEAR(v, 0.0f, 37.0f * 1e-5f);
    }
    // Full rows are symmetric and zero-mean: a line vanishes away from the ends.
    std::vector<float> line(20);
    for (int i = 0; i < 20; ++i) {
        line[i] = 5.0f + 2.0f * static_cast<float>(i);
    }
    const std::vector<float> out = Pass(stage, line);
    // Channels 0, 1, 18 and 19 are left out because their cut rows are lopsided. Row 0 turns slope
    // 2 into 2 x (-0.1622 - 2 x 1.1355), about -4.87.
    for (int i = 2; i < 18; ++i) {
        EXPECT_NEAR(out[i], 0.0f, 1e-4f) << i;
    }
    const std::vector<float> a = Pass(stage, kBump);
    const std::vector<float> b = Mirrored(Pass(stage, Mirrored(kBump)));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-4f) << i;
    }
}

TEST(ConvolveExp, MatrixIsRebuiltOnlyOnALengthChange)
{
    TKX5_ConvolveExp stage;
    stage.SetActive(true);
    // Nothing is built until the first profile arrives, since the length is not known before that.
    EXPECT_EQ(stage.BuiltLength(), 0);
    Pass(stage, std::vector<float>(32, 1.0f));
    EXPECT_EQ(stage.BuiltLength(), 32);
    const float w32 = stage.Weight(31, 31);
    Pass(stage, std::vector<float>(16, 1.0f));
    EXPECT_EQ(stage.BuiltLength(), 16);
    EXPECT_EQ(stage.Weight(15, 15), w32);  // the last row of any length is the same
    Pass(stage, std::vector<float>(32, 1.0f));
    EXPECT_EQ(stage.BuiltLength(), 32);
    // Row 15 was the last row at length 16, with a cut set of taps. Back at 32 it must be an
    // ordinary inner row again, so a matrix left over from 16 would fail here.
    EXPECT_EQ(stage.Weight(15, 15), stage.Weight(3, 3));  // a full row again
}

TEST(EdgeSensitize, RemovesTheMeanAndWeightsTheFirstEightChannels)
{
    TKX5_EdgeSensitize stage;
    stage.SetActive(true);
    for (float v : Pass(stage, std::vector<float>(8, 9.0f))) {
        EXPECT_EQ(v, 0.0f);
    }
    std::vector<float> impulse(16, 0.0f);
    // The mean over 16 channels is 1, which leaves 15 at channel 2 and -1 elsewhere.
    impulse[2] = 16.0f;
    const std::vector<float> out = Pass(stage, impulse);
    const float gains[8] = {1.5f, 1.2f, 1.1f, 1.0f, 1.0f, 1.1f, 1.2f, 1.5f};
    for (int i = 0; i < 16; ++i) {
        // The mean is removed before the gain is applied: channel 2 gives 15 x 1.1 = 16.5 and
        // channel 0 gives -1.5. Channels from 8 on are put to 0, not left at -1.
        const float centred = (i == 2 ? 16.0f : 0.0f) - 1.0f;
        EXPECT_FLOAT_EQ(out[i], i < 8 ? centred * gains[i] : 0.0f) << i;
    }
}

TEST(Normalise, ModesScaleOntoHundred)
{
    TKX5_Normalise stage;
    stage.SetActive(true);
    const std::vector<float> v = {2, 4, 10, 30, 12, 5, 3, 2};

    // Mode 2 maps the range from lowest to highest onto 0..100; the score is that range, 30 - 2 =
    // 28.
    stage.SetMode(2);
    std::vector<float> out = Pass(stage, v);
    EXPECT_EQ(stage.GetScore(), 28.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 100.0f);

    // Mode 1 centres the profile on 0 and scales its standard deviation to 100, which for a zero
    // mean equals the root mean square computed below.
    stage.SetMode(1);
    out = Pass(stage, v);
    float mean = 0.0f;
    float sq = 0.0f;
    for (float x : out) {
        mean += x;
        sq += x * x;
    }
    EXPECT_NEAR(mean / 8.0f, 0.0f, 1e-3f);
    EXPECT_NEAR(std::sqrt(sq / 8.0f), 100.0f, 1e-2f);
    EXPECT_GT(stage.GetScore(), 0.0f);

    // Mode 3: peak 30 at 3, base the mean of v[0] and v[6] = 2.5, height 27.5.
    stage.SetMode(3);
    out = Pass(stage, v);
    EXPECT_EQ(stage.GetScore(), 27.5f);
    EXPECT_FLOAT_EQ(out[3], 100.0f);
    EXPECT_FLOAT_EQ(out[0], (2.0f - 2.5f) * (100.0f / 27.5f));
    EXPECT_EQ(out[7], 0.0f);  // beyond peak + 3

    // Mode 4 finds the same base and height as mode 3, but channel 0, which lies below the base
    // and came out near -1.82 there, is now 0.
    stage.SetMode(4);
    out = Pass(stage, v);
    EXPECT_EQ(stage.GetScore(), 27.5f);
    EXPECT_FLOAT_EQ(out[3], 100.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[7], 0.0f);
}

TEST(Normalise, ModesThatFindNoScalePassZeros)
{
    struct Case { int mode; std::vector<float> v; };
    // Flat profiles have no deviation, range or height to divide by, so they must give zeros and a
    // score of 0 instead of a division by zero.
    const std::vector<Case> cases = {
        {1, std::vector<float>(8, 3.0f)},
        {2, std::vector<float>(8, 3.0f)},
        {3, {1, 5, 2}},  // no channel three away from the peak
        {4, {1, 5, 2}},
        {3, std::vector<float>(8, 3.0f)},
    };
    for (const Case& c : cases) {
        TKX5_Normalise stage;
        stage.SetActive(true);
        stage.SetMode(c.mode);
        Pass(stage, {1, 2, 30, 2, 1, 0, 0});  // leave a score and values behind
        const std::vector<float> out = Pass(stage, c.v);
        EXPECT_EQ(stage.GetScore(), 0.0f) << c.mode;
        for (float x : out) {
            EXPECT_EQ(x, 0.0f) << c.mode;
        }
    }
}

TEST(Normalise, ModeThreeNearTheStartUsesOnlyTheRightBase)
{
    TKX5_Normalise stage;
    stage.SetActive(true);
    stage.SetMode(3);
    // The peak is at channel 1, so three channels to its left is outside the profile and the base
    // is v[4] alone: 20 - 4 = 16.
    const std::vector<float> out = Pass(stage, {4, 20, 6, 5, 4, 3, 2, 1});
    EXPECT_EQ(stage.GetScore(), 16.0f);  // base v[4] = 4
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(out[i], 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(out[1], 100.0f);
    EXPECT_FLOAT_EQ(out[3], (5.0f - 4.0f) * (100.0f / 16.0f));
}

TEST(Normalise, ModeIsClampedAndInactiveStageClearsItsResult)
{
    TKX5_Normalise stage;
    EXPECT_EQ(stage.GetMode(), 3);
    stage.SetMode(0);
    EXPECT_EQ(stage.GetMode(), 1);
    stage.SetMode(7);
    EXPECT_EQ(stage.GetMode(), 4);

    stage.SetActive(true);
    const std::vector<float> v = {2, 4, 10, 30, 12, 5, 3, 2};
    ProfileProbe probe;
    stage.OnOutput = probe.Handler();
    stage.Input(nullptr, 8, v.data());
    EXPECT_GT(stage.GetScore(), 0.0f);
    // Keeps the address of the stage's own output buffer. The inactive call hands on the caller's
    // pointer instead, so this is the only way left to see that the buffer was cleared.
    const float* buffer = probe.data;
    stage.SetActive(false);
    stage.Input(nullptr, 8, v.data());
    EXPECT_EQ(stage.GetScore(), 0.0f);
    EXPECT_EQ(probe.data, v.data());
    // Checks the full buffer, beyond the 8 channels in use, so that no old values remain for a
    // longer profile.
    for (int i = 0; i < kProfileBufferLength; ++i) {
        EXPECT_EQ(buffer[i], 0.0f) << i;
    }
}

}  // namespace
}  // namespace tavrel
