/*
 * Feeds small hand-made channel profiles to the dual-peak stage and checks the positions, angles
 * and heights it reports. Finder activates a stage and sets its inner de-wiggle strength, Run
 * pushes one profile through Input, and the tests then read the results through the getters.
 * Positions are whole channels, while angles come from a parabola fitted through the peak channel
 * and its two neighbours. Two tests build the stage directly, because the de-wiggle table and the
 * strength settings can be read without activating it or feeding it a profile.
 */
#include "driver/processing/KX5_ProcDualPeak.h"
#include "tests/processing/GoldenFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <fstream>
#include <vector>

namespace tavrel {
namespace {

struct Finder {
    std::unique_ptr<TKX5_ProcDualPeak> f = std::make_unique<TKX5_ProcDualPeak>();
    Finder(float deWiggle = 0.5f)
    {
        f->SetActive(true);
        f->SetDeWiggleInner(deWiggle);
    }
    // The returned reference points at the stage this Finder owns, so the Finder must be a named
    // local that outlives it. A second Run changes the results seen through the first reference.
    TKX5_ProcDualPeak& Run(const std::vector<float>& v)
    {
        f->Input(nullptr, static_cast<int>(v.size()), v.data());
        return *f;
    }
};

TEST(ProcDualPeak, ExactParabolaGivesItsVertexWithoutDeWiggle)
{
    const int n = 32;
    for (int centre : {1, 3, 10, 20, 30}) {
        // Offsets stay inside half a channel, so the sample at centre remains the largest and the
        // expected position is unambiguous.
        for (double offset : {-0.49, -0.3, -0.125, 0.0, 0.17, 0.25, 0.4375}) {
            std::vector<float> d(n);
            const double vertex = centre + offset;
            for (int i = 0; i < n; ++i) {
                d[i] = static_cast<float>(100.0 - 0.75 * (i - vertex) * (i - vertex));
            }
            Finder finder(0.0f);
            const TKX5_ProcDualPeak& f = finder.Run(d);
            ASSERT_EQ(f.GetPeakPos1(), centre) << vertex;
            EXPECT_EQ(f.GetPeakPos2(), -1) << vertex;
            // The angle maps channel 0 to -1 and channel n - 1 to +1. A vertex at 10.25 of 32
            // channels gives 20.5 / 31 - 1, about -0.339.
            EXPECT_NEAR(f.GetPeakAngle1(), static_cast<float>(2.0 * vertex / (n - 1) - 1.0), 2e-6f) << vertex;
            EXPECT_NEAR(f.GetPeakValue1(), 100.0f, 2e-4f) << vertex;
            // value x curvature: k = -0.75, so -(100 x -0.75) x 0.01.
            EXPECT_NEAR(f.GetPeakValueCurve1(), 0.75f, 1e-5f) << vertex;
        }
    }
}

TEST(ProcDualPeak, DeWiggleTableMatchesTheGoldenFile)
{
    TKX5_ProcDualPeak f;
    const float* w = f.WiggleTable();
    const std::string path = test::GoldenPath("dewiggle_table.txt");
    // Regeneration writes the file and then falls through to the comparison, which therefore reads
    // back what was just written. The stream is local to this block, so it is closed before the
    // file is read.
    if (test::RegenerateGolden()) {
        std::ofstream out(path);
        out << "# the de-wiggle table: k, then w[k] = -0.3 sin(a_k) as a hex float\n";
        for (int k = 0; k < TKX5_ProcDualPeak::kWiggleSize; ++k) {
            out << k << ' ' << test::HexFloat(w[k]) << '\n';
        }
        std::printf("regenerated %s\n", path.c_str());
    }
    const std::vector<std::string> lines = test::ReadGoldenLines(path);
    // The file holds one header line more than this count, so the reader has to drop the line
    // starting with #.
    ASSERT_EQ(lines.size(), static_cast<size_t>(TKX5_ProcDualPeak::kWiggleSize)) << path;
    for (int k = 0; k < TKX5_ProcDualPeak::kWiggleSize; ++k) {
        EXPECT_EQ(lines[k], std::to_string(k) + ' ' + test::HexFloat(w[k]));
    }
    // These spot values do not depend on the golden file, so a wrong table still fails after
    // regeneration. Index 64 is a quarter turn, where -0.3 sin gives -0.3, and index 192 is three
    // quarters, giving +0.3.
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[64], -0.3f);
    EXPECT_EQ(w[192], 0.3f);
    EXPECT_NEAR(w[128], 0.0f, 1e-5f);
    EXPECT_NEAR(w[256], 0.0f, 1e-5f);  // a_256 is slightly above 2 pi
}

TEST(ProcDualPeak, MirroredInputNegatesTheAngle)
{
    // The top is 52 at channel 6 and the second peak 30 at channel 14. Mirrored over 20 channels
    // they land at 13 and 5.
    const std::vector<float> bump = {0, 1, 0, 2, 9, 30, 52, 41, 18, 6, 2, 1, 9, 22, 30, 12, 3, 1, 0, 0};
    for (float deWiggle : {0.0f, 0.5f, 1.0f}) {
        Finder a(deWiggle);
        Finder b(deWiggle);
        std::vector<float> mirrored(bump.rbegin(), bump.rend());
        const TKX5_ProcDualPeak& fa = a.Run(bump);
        const TKX5_ProcDualPeak& fb = b.Run(mirrored);
        const int last = static_cast<int>(bump.size()) - 1;
        ASSERT_EQ(fb.GetPeakPos1(), last - fa.GetPeakPos1());
        ASSERT_EQ(fb.GetPeakPos2(), last - fa.GetPeakPos2());
        EXPECT_NEAR(fb.GetPeakAngle1(), -fa.GetPeakAngle1(), 1e-6f) << deWiggle;
        EXPECT_NEAR(fb.GetPeakAngle2(), -fa.GetPeakAngle2(), 1e-6f) << deWiggle;
        // Heights must match exactly: mirroring swaps the two neighbours, which flips the sign of
        // both s and g, and the flips cancel in k*g*g and s*g. The angles only get a tolerance
        // because they are measured from the other end.
        EXPECT_EQ(fb.GetPeakValue1(), fa.GetPeakValue1());
        EXPECT_EQ(fb.GetPeakValueCurve1(), fa.GetPeakValueCurve1());
        EXPECT_EQ(fb.GetPeakValue2(), fa.GetPeakValue2());
    }
}

// The fitted value is k*g*g + s*g + b, evaluated as ((k * (g * g)) + (s * g)) + b.
// This triple gives a different float for (k * g) * g, so the order is pinned.
TEST(ProcDualPeak, FitOrderIsPinned)
{
    Finder finder(0.5f);
    const TKX5_ProcDualPeak& f = finder.Run({0.1f, 69.7f, 75.0f, 7.5f, 0.2f});
    EXPECT_EQ(f.GetPeakPos1(), 2);
    // Hex floats compare bit for bit. The value is about 81.643, the height at the raw offset of
    // about -0.427, whereas the angle of about -0.247 corresponds to the de-wiggled offset of
    // about -0.495.
    EXPECT_EQ(test::HexFloat(f.GetPeakValue1()), "0x1.46925cp+6");
    EXPECT_EQ(test::HexFloat(f.GetPeakAngle1()), "-0x1.fa82cp-3");
    EXPECT_EQ(test::HexFloat(f.GetPeakValueCurve1()), "0x1.db7d0ap+4");
    // Recompute the other order to show it differs for this input.
    const float a = 69.7f, b = 75.0f, c = 7.5f;
    // Here k = 38.6 - 75 = -36.4, s = -31.1 and g is about -0.427, following the fit step by step
    // in float.
    const float ac = a + c;
    const float half = ac * 0.5f;
    const float k = half - b;
    const float ca = c - a;
    const float s = ca * 0.5f;
    const float twoK = 2.0f * k;
    const float g = -s / twoK;
    // Multiplying k by g first is the grouping the stage must not use; the two results differ only
    // by rounding.
    const float kg = k * g;
    const float kgg = kg * g;
    const float sg = s * g;
    const float sum = kgg + sg;
    EXPECT_NE(sum + b, f.GetPeakValue1());
}

TEST(ProcDualPeak, PeakSearchCases)
{
    struct Case {
        const char* what;
        std::vector<float> d;
        // Expected channel of the highest peak, with pos2 the runner-up on either side of it; -1
        // means no such peak.
        int pos1;
        int pos2;
    };
    const std::vector<Case> cases = {
        {"all at or below 0", {-1, -3, 0, -2, -5, -1}, -1, -1},
        {"two equal maxima", {0, 5, 0, 0, 5, 0}, 1, 4},
        {"two equal tops are one peak at the lower channel", {0, 5, 5, 0, 2, 0}, 1, 4},
        {"a wider plateau is none", {0, 5, 5, 5, 1, 0}, -1, -1},
        {"a level step on the way up is none", {0, 3, 3, 5, 0, 1}, 3, 5},
        {"a pair at the last channel is none", {0, 2, 0, 1, 5, 5}, 1, -1},
        {"a pair at the last two channels but one is a peak", {2, 0, 1, 5, 5, 1}, 3, 0},
        {"ends are mirrored", {6, 2, 1, 3, 1, 4}, 0, 5},
        {"peak 2 on either side", {0, 3, 0, 9, 0, 1}, 3, 1},
    };
    for (const Case& c : cases) {
        Finder finder;
        const TKX5_ProcDualPeak& f = finder.Run(c.d);
        EXPECT_EQ(f.GetPeakPos1(), c.pos1) << c.what;
        EXPECT_EQ(f.GetPeakPos2(), c.pos2) << c.what;
        if (c.pos1 < 0) {
            EXPECT_EQ(f.GetPeakAngle1(), 0.0f) << c.what;
            EXPECT_EQ(f.GetPeakValue1(), 0.0f) << c.what;
            EXPECT_EQ(f.GetPeakValueCurve1(), 0.0f) << c.what;
        }
    }
}

TEST(ProcDualPeak, FitCases)
{
    {
        // Two equal tops: the vertex lies half-way between them.
        Finder finder(0.0f);
        // With neighbours 2 and 6 around the first 6, k = -2, s = 2 and g = 0.5, so the height is
        // -0.5 + 1 + 6 = 6.5.
        const TKX5_ProcDualPeak& f = finder.Run({0, 2, 6, 6, 2, 0, 0, 0, 0});
        EXPECT_EQ(f.GetPeakPos1(), 2);
        EXPECT_EQ(f.GetPeakPos2(), -1);
        EXPECT_EQ(f.GetPeakAngle1(), 2.0f * (2.5f / 8.0f) - 1.0f);
        EXPECT_EQ(f.GetPeakValue1(), 6.5f);
    }
    {
        Finder finder;
        const TKX5_ProcDualPeak& f = finder.Run({10, 5, 1, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(f.GetPeakPos1(), 0);
        // At an end the missing neighbour mirrors the inner one, so the fitted offset is 0. The
        // reported position is still a quarter channel inward: 2 x 0.25 / 8 - 1 = -0.9375.
        EXPECT_EQ(f.GetPeakAngle1(), -0.9375f);
        EXPECT_EQ(f.GetPeakValue1(), 10.0f);
        EXPECT_EQ(f.GetPeakValueCurve1(), 0.5f);  // curvature -5
    }
    {
        Finder finder;
        const TKX5_ProcDualPeak& f = finder.Run({0, 0, 0, 1, 5, 10});
        EXPECT_EQ(f.GetPeakPos1(), 5);
        EXPECT_EQ(f.GetPeakAngle1(), 2.0f * ((5.0f - 0.25f) / 5.0f) - 1.0f);
    }
    {
        Finder finder;
        // So small a top still counts in the search but yields no fit. A valid position therefore
        // does not imply a non-zero angle or value.
        const TKX5_ProcDualPeak& f = finder.Run({0.00005f, 0.00001f, 0, 0, 0});
        EXPECT_EQ(f.GetPeakPos1(), 0);
        EXPECT_EQ(f.GetPeakAngle1(), 0.0f);
        EXPECT_EQ(f.GetPeakValue1(), 0.0f);
    }
    {
        // Symmetric peak: p = i / Last.
        Finder finder;
        const TKX5_ProcDualPeak& f = finder.Run({0, 1, 4, 7, 4, 1, 0, 0, 0});
        EXPECT_NEAR(f.GetPeakAngle1(), 2.0f * 3.0f / 8.0f - 1.0f, 2e-6f);
    }
    // De-wiggle 0.5 pushes an offset of +-0.25 to +-0.4; 0 stays (and so does
    // +-0.5, where the table is 0 at both ends, checked with the table).
    struct Offset { float g; float corrected; };
    // At a quarter channel the table is at its extreme of 0.3, and strength 0.5 adds half of that:
    // 0.25 + 0.15 = 0.4.
    for (const Offset& o : {Offset{0.25f, 0.4f}, Offset{-0.25f, -0.4f}, Offset{0.0f, 0.0f}}) {
        std::vector<float> d(11);
        for (int i = 0; i < 11; ++i) {
            const float x = static_cast<float>(i) - (5.0f + o.g);
            d[i] = 50.0f - x * x;
        }
        Finder finder(0.5f);
        const TKX5_ProcDualPeak& f = finder.Run(d);
        ASSERT_EQ(f.GetPeakPos1(), 5) << o.g;
        // Undoes the angle mapping to get back to channels: a corrected peak at 5.4 has p = 0.54
        // and angle 0.08.
        const float p = (f.GetPeakAngle1() + 1.0f) * 0.5f;
        EXPECT_NEAR(p * 10.0f - 5.0f, o.corrected, 1e-5f) << o.g;
    }
}

TEST(ProcDualPeak, NonFiniteProfilesStayInRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The third profile is finite, but its neighbour difference, -3e38 - 1e38, overflows float to
    // minus infinity inside the fit.
    for (const std::vector<float>& d : {std::vector<float>{0, 1, inf, 1, 0}, std::vector<float>{0, nan, 3, 1, 0},
                                        std::vector<float>{0, 1e38f, 3e38f, -3e38f, 0}, std::vector<float>{0, 2, 3, inf, 0}}) {
        Finder finder;
        const TKX5_ProcDualPeak& f = finder.Run(d);
        EXPECT_GE(f.GetPeakPos1(), -1);
        EXPECT_LT(f.GetPeakPos1(), 5);
        const float angle = f.GetPeakAngle1();
        // Only the position is held to the profile's five channels. The angle may be NaN or fall
        // below -1, so callers cannot rely on -1..1 for such input.
        EXPECT_TRUE(std::isnan(angle) || (angle >= -3.0f && angle <= 1.0f)) << angle;
    }
}

TEST(ProcDualPeak, InactiveStageReportsNothing)
{
    Finder finder;
    finder.Run({0, 3, 9, 3, 0});
    // Proves the active run left a non-zero result, so the zeros below come from the inactive call
    // and not from a fresh stage.
    EXPECT_NE(finder.f->GetMag(), 0.0f);
    finder.f->SetActive(false);
    finder.Run({0, 3, 9, 3, 0});
    EXPECT_EQ(finder.f->GetPeakPos1(), -1);
    EXPECT_EQ(finder.f->GetAngle(), 0.0f);
    EXPECT_EQ(finder.f->GetMag(), 0.0f);
    EXPECT_EQ(finder.f->GetLength(), 5);  // kept from the last computing call
}

TEST(ProcDualPeak, DeWiggleSettingsAreClampedThroughSetterAndVariable)
{
    TKX5_ProcDualPeak f;
    EXPECT_EQ(f.GetDeWiggleInner(), 0.5f);
    struct Case { float in; float out; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN becomes 0, which a plain pair of comparisons would not guarantee.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-2.0f, 0.0f}, Case{nan, 0.0f}, Case{0.25f, 0.25f}}) {
        f.SetDeWiggleInner(c.in);
        EXPECT_EQ(f.GetDeWiggleInner(), c.out);
        f.SetDeWiggleOuter(c.in);
        EXPECT_EQ(f.GetDeWiggleOuter(), c.out);
    }
}

}  // namespace
}  // namespace tavrel
