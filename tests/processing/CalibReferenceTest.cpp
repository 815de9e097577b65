/*
 * Feeds a calibration reference synthetic positions through Input or SlowInc and checks the zone
 * chosen, the counters and the value reported. Events hooks the two callbacks, so a test can also
 * tell on which call completion first fired. Positions sort into zones 0 to 3 or into none. The
 * reported value is a zone's mean when samples have been summed, and otherwise the variables set
 * by SetAB.
 */
#include "driver/processing/KX5_CalibReference.h"

#include <gtest/gtest.h>

namespace {

using tavrel::TKX5_CalibReference;
using tavrel::TObject;

// Counts both events. Given a pointer to the caller's loop counter, it also keeps that counter's
// value at the first completion, so the counter must outlive the reference's callbacks.
struct Events {
    int updated = 0;
    int complete = 0;
    int firstCompleteAt = 0;
    void Attach(TKX5_CalibReference& r, const int* calls = nullptr)
    {
        r.OnUpdated = [this](TObject*) { ++updated; };
        r.OnComplete = [this, calls](TObject*) {
            if (complete++ == 0 && calls) firstCompleteAt = *calls;
        };
    }
};

TEST(CalibReference, Zones)
{
    struct Case {
        bool corner;
        float divider;
        float a, b;
        int zone;
    };
    // Corner mode adds 1 for a high A and 2 for a high B, so 0.1, 0.9 is zone 2. Its bounds are
    // exclusive: 0.4 lies in no zone. With corner mode off, the middle band is zone 0 and includes
    // its bounds, 0.35 and 0.65.
    const Case cases[] = {
        {true, 0.4f, 0.1f, 0.1f, 0},  {true, 0.4f, 0.9f, 0.1f, 1},   {true, 0.4f, 0.1f, 0.9f, 2},
        {true, 0.4f, 0.9f, 0.9f, 3},  {true, 0.4f, 0.5f, 0.1f, -1},  {true, 0.4f, 0.4f, 0.1f, -1},
        {true, 0.4f, 0.1f, 0.6f, -1}, {false, 0.35f, 0.5f, 0.5f, 0}, {false, 0.35f, 0.35f, 0.65f, 0},
        {false, 0.35f, 0.34f, 0.5f, -1}, {false, 0.35f, 0.5f, 0.66f, -1},
    };
    for (const Case& c : cases) {
        TKX5_CalibReference r("TL");
        r.SetCornerMode(c.corner);
        r.SetEdgeDivider(c.divider);
        EXPECT_EQ(r.WhichQuad(c.a, c.b), c.zone) << c.corner << " " << c.a << "," << c.b;
    }
}

TEST(CalibReference, CountsFromTheFirstSampleAndAveragesFromTheEleventh)
{
    TKX5_CalibReference r("BL");
    int calls = 0;
    Events ev;
    ev.Attach(r, &calls);
    for (calls = 1; calls <= 10; ++calls) r.Input(nullptr, 0.25f, 0.75f);  // counted, not averaged
    // The loop carries on from 11, so the 101st call is the 91st summed sample. Had the first ten
    // been summed, their 0.25 would pull A away from exactly 0.125.
    for (; calls <= 101; ++calls) r.Input(nullptr, 0.125f, 0.875f);
    EXPECT_EQ(ev.updated, 101);
    EXPECT_EQ(ev.complete, 1);
    EXPECT_EQ(ev.firstCompleteAt, 101);
    EXPECT_EQ(r.GetCounter(), 101);
    EXPECT_EQ(r.GetSamples(), 91);
    EXPECT_EQ(r.GetBestZone(), 2);
    EXPECT_EQ(r.GetA(), 0.125f);
    EXPECT_EQ(r.GetB(), 0.875f);
    r.Input(nullptr, 0.125f, 0.875f);  // and again while nobody resets it
    EXPECT_EQ(ev.complete, 2);
}

TEST(CalibReference, BestZoneIsTheStrictlyLargestActiveCount)
{
    TKX5_CalibReference r("TR");
    for (int i = 0; i < 5; ++i) r.Input(nullptr, 0.9f, 0.1f);
    // Five against five is a tie, and the earlier zone 1 keeps its place until the sixth sample.
    for (int i = 0; i < 5; ++i) r.Input(nullptr, 0.9f, 0.9f);
    EXPECT_EQ(r.GetBestZone(), 1);
    r.Input(nullptr, 0.9f, 0.9f);
    EXPECT_EQ(r.GetBestZone(), 3);

    Events ev;
    ev.Attach(r);
    r.SetActive(2, false);
    // Samples falling in an inactive zone raise no update and cannot win, even with 50 against 6.
    for (int i = 0; i < 50; ++i) r.Input(nullptr, 0.1f, 0.9f);
    EXPECT_EQ(ev.updated, 0);
    EXPECT_EQ(r.GetBestZone(), 3);
    r.SetActive(3, false);
    EXPECT_EQ(r.FindMaxQuad(), 1);
    EXPECT_FALSE(r.GetActive(4));
    r.SetActive(-1, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.GetActive(i), i < 2) << i;
}

TEST(CalibReference, VariablesStandInWhereThereIsNoMean)
{
    TKX5_CalibReference r("TL");
    r.SetAB(0.3f, 0.7f);
    for (int i = 0; i < 10; ++i) r.Input(nullptr, 0.125f, 0.125f);
    EXPECT_EQ(r.GetBestZone(), 0);  // best, but nothing summed yet
    EXPECT_EQ(r.GetA(), 0.3f);
    r.Input(nullptr, 0.125f, 0.125f);
    EXPECT_EQ(r.GetA(), 0.125f);
    r.SetAB(0.3f, 0.7f);  // forgets the best zone, not the sums
    EXPECT_EQ(r.GetA(), 0.3f);
    r.Input(nullptr, 0.125f, 0.125f);
    EXPECT_EQ(r.GetA(), 0.125f);
    // Moves the mean into the variables and drops the best zone, so the value survives the Reset
    // that clears the counts.
    r.CopyABAB();
    EXPECT_EQ(r.GetBestZone(), -1);
    r.Reset(nullptr);
    EXPECT_EQ(r.GetA(), 0.125f);
    EXPECT_EQ(r.GetB(), 0.125f);
    EXPECT_EQ(r.GetCounter(), 0);
    EXPECT_EQ(r.GetSamples(), 0);
}

TEST(CalibReference, StoreAndRestore)
{
    TKX5_CalibReference r("TR");
    // Hexadecimal floats fix every bit, so the exact comparison after the restore shows any
    // rounding.
    r.SetAB(0x1.234568p-3f, 0x1.fedcbap-1f);
    r.DoStore();
    for (int i = 0; i < 20; ++i) r.Input(nullptr, 0.9f, 0.2f);
    r.CopyABAB();
    EXPECT_NE(r.GetA(), 0x1.234568p-3f);
    r.DoRestore();
    EXPECT_EQ(r.GetA(), 0x1.234568p-3f);
    EXPECT_EQ(r.GetB(), 0x1.fedcbap-1f);
}

TEST(CalibReference, EverySixthSlowIncCountsInZoneZero)
{
    TKX5_CalibReference r("XX");
    r.SetCornerMode(false);
    r.SetEdgeDivider(0.35f);
    int calls = 0;
    Events ev;
    ev.Attach(r, &calls);
    // 606 / 6 = 101 counts, enough to complete, yet no position is summed and the sample count
    // stays 0.
    for (calls = 1; calls <= 606; ++calls) r.SlowInc(nullptr);
    EXPECT_EQ(r.GetCounter(), 101);
    EXPECT_EQ(r.GetSamples(), 0);
    EXPECT_EQ(ev.updated, 101);
    EXPECT_EQ(ev.complete, 1);
    EXPECT_EQ(ev.firstCompleteAt, 606);
}

TEST(CalibReference, DividerIsClamped)
{
    TKX5_CalibReference r("TL");
    EXPECT_EQ(r.GetEdgeDivider(), 0.4f);
    // The divider is held within 0.3 to 0.5.
    r.SetEdgeDivider(0.2f);
    EXPECT_EQ(r.GetEdgeDivider(), 0.3f);
    r.SetEdgeDivider(0.7f);
    EXPECT_EQ(r.GetEdgeDivider(), 0.5f);
}

}  // namespace
