/*
 * Checks how a stage moves positions near the borders of a 0-to-1 square outward while leaving the
 * middle alone. Each test hooks a recorder onto the stage's output, sets the gains and band width,
 * feeds one record through Input and compares what comes out. Positions are compared for exact
 * equality, so a change in the order of the float arithmetic can fail a case even when the formula
 * stays the same.
 */
#include "driver/processing/KX5_EdgeStretch.h"

#include <gtest/gtest.h>

#include <limits>

#include <vector>

namespace {

using tavrel::TKX5_EdgeStretch;
using tavrel::TObject;

struct Out {
    TObject* sender;
    float x, y, m, tt, pt;
};

// The handler keeps a reference to the vector, so the vector must still exist whenever Input is
// called on this stage.
void Attach(TKX5_EdgeStretch& s, std::vector<Out>& out)
{
    s.OnOutput = [&out](TObject* sender, float x, float y, float m, float tt, float pt) {
        out.push_back({sender, x, y, m, tt, pt});
    };
}

TEST(EdgeStretch, BandsAndGains)
{
    struct Case {
        const char* name;
        float edgePos, top, bottom, left, right;
        float x, y;
        float ex, ey;
    };
    // Inside a band, the distance to the band's inner edge times the gain is added outward. Right
    // gain 2 with band 0.1 starts at 0.9, so 0.95 becomes 0.95 + 2 * 0.05 = 1.05; top gain 0.5
    // takes 0.02 to 0.02 - 0.5 * 0.08 = -0.02. Results may leave 0..1.
    const Case cases[] = {
        {"all gains 0: the input, to the rounding of the band", 0.1f, 0, 0, 0, 0, 0.03f, 0.97f, 0x1.eb852p-6f, 0x1.f0a3d8p-1f},
        {"all gains 0, between the bands: exactly the input", 0.1f, 0, 0, 0, 0, 0.3f, 0.7f, 0.3f, 0.7f},
        {"left 1, inside the band", 0.1f, 0, 0, 1, 0, 0.05f, 0.5f, 0.0f, 0.5f},
        {"left 1, at the border", 0.1f, 0, 0, 1, 0, 0.0f, 0.5f, -0.1f, 0.5f},
        {"left 1, at the band's edge", 0.1f, 0, 0, 1, 0, 0.1f, 0.5f, 0.1f, 0.5f},
        {"right 2", 0.1f, 0, 0, 0, 2, 0.95f, 0.5f, 0x1.0cccccp+0f, 0.5f},
        {"right gain does not act on the left", 0.1f, 0, 0, 0, 2, 0.05f, 0.5f, 0.05f, 0.5f},
        {"top 0.5", 0.1f, 0.5f, 0, 0, 0, 0.5f, 0.02f, 0.5f, -0x1.47ae1p-6f},
        {"bottom acts only beyond 0.9", 0.1f, 0, 2, 0, 0, 0.5f, 0.85f, 0.5f, 0.85f},
        {"bottom 2", 0.1f, 0, 2, 0, 0, 0.5f, 0.95f, 0.5f, 0x1.0cccccp+0f},
        {"band 0 works as 0.01", 0.0f, 0, 1, 1, 0, 0.005f, 0.995f, 0.0f, 1.0f},
        {"band 0.3 is 0.2", 0.3f, 0, 0, 1, 0, 0.15f, 0.5f, 0x1.99999cp-4f, 0.5f},
    };
    for (const Case& c : cases) {
        TKX5_EdgeStretch s;
        std::vector<Out> out;
        Attach(s, out);
        s.SetActive(true);
        s.SetEdgePos(c.edgePos);
        s.SetTopGain(c.top);
        s.SetBottomGain(c.bottom);
        s.SetLeftGain(c.left);
        s.SetRightGain(c.right);
        // The sender goes in as null, yet the stage must report itself; 7, 1 and 2 differ so that
        // swapped values show up.
        s.Input(nullptr, c.x, c.y, 7.0f, 1.0f, 2.0f);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].x, c.ex) << c.name << ": " << out[0].x;
        EXPECT_EQ(out[0].y, c.ey) << c.name << ": " << out[0].y;
        EXPECT_EQ(out[0].sender, &s);
        EXPECT_EQ(out[0].m, 7.0f);
        EXPECT_EQ(out[0].tt, 1.0f);
        EXPECT_EQ(out[0].pt, 2.0f);
    }
}

TEST(EdgeStretch, InactivePassesTheRecordUnchanged)
{
    TKX5_EdgeStretch s;
    std::vector<Out> out;
    Attach(s, out);
    // If active, this gain would take x from 0.01 to about -0.17, so an unchanged x proves the
    // bypass.
    s.SetLeftGain(2.0f);
    s.Input(nullptr, 0.01f, 0.02f, 3.0f, 4.0f, 5.0f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 0.01f);
    EXPECT_EQ(out[0].y, 0.02f);
    EXPECT_EQ(out[0].m, 3.0f);
    EXPECT_EQ(out[0].tt, 4.0f);
    EXPECT_EQ(out[0].pt, 5.0f);
}

TEST(EdgeStretch, SettersClamp)
{
    TKX5_EdgeStretch s;
    EXPECT_EQ(s.GetEdgePos(), 0.1f);
    s.SetEdgePos(0.3f);
    EXPECT_EQ(s.GetEdgePos(), 0.2f);
    // The setter keeps 0 as it is; the minimum band of 0.01 shows only in the output.
    s.SetEdgePos(-1.0f);
    EXPECT_EQ(s.GetEdgePos(), 0.0f);
    s.SetTopGain(-0.01f);
    EXPECT_EQ(s.GetTopGain(), 0.0f);
    s.SetRightGain(5.0f);
    EXPECT_EQ(s.GetRightGain(), 2.0f);
    // Values that are no number take the low end and never reach the output.
    s.SetTopGain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.GetTopGain(), 0.0f);
    s.SetEdgePos(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.GetEdgePos(), 0.0f);
    s.SetLeftGain(std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.GetLeftGain(), 2.0f);
}

}  // namespace
