/*
 * Runs the three-point calibration as a user would, by pressing and releasing at chosen sensor
 * positions, and checks its state, published variables, mapping and orientation. The fixture
 * brings the object to the calibrated state through a settings load; Start then opens a run, and
 * 101 counted presses finish each target in the order top left, top right, bottom left. A fourth
 * count, shared by the centre zone and the clock for idle time, cancels the run at 101. The later
 * tests cover values outside the permitted range, degenerate or non-finite measurements, and the
 * matrix arithmetic underneath.
 */
#include "driver/processing/KX5_Calibrate.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tavrel;
using tavrel::test::FindVar;

// Levels handed to each Input call. The magnitudes of 10 used by Press lie above kPT, and the
// zeros used by Release lie below both.
constexpr float kTT = 1.0f;
constexpr float kPT = 5.0f;

// What the panel sees of the procedure.
int Count(const TKX5_Calibrate&, int i) { return FindVar("Calib", "Count" + std::to_string(i))->ValueInt(); }
// Like its neighbours, this looks the variable up by group and name and ignores the object passed
// in, so it reads what is published and not what the getters return.
int State(const TKX5_Calibrate&) { return FindVar("Calib", "State")->ValueInt(); }
bool Busy(const TKX5_Calibrate&) { return FindVar("Calib", "Busy")->ValueBool(); }
float TargetPosVar() { return FindVar("Calib", "TargetPos")->ValueFloat(); }

struct Out {
    float x = 0.0f, y = 0.0f;
};

// The calibration as the driver form holds it, after its first settings load.
struct CalibrateFixture : ::testing::Test {
    TKX5_Calibrate cal;
    Out last;
    // Repeats are dropped, and a state that comes and goes within a single call is not recorded.
    std::vector<int> states;  // every change of the published state, seen after each call
    void Observe()
    {
        if (states.empty() || states.back() != State(cal)) states.push_back(State(cal));
    }
    void SetUp() override
    {
        // The target position goes in before the load, because DoPostLoad builds the mapping from
        // the targets and measured values then in force. The states are cleared last, so a test's
        // list starts with its own first change.
        cal.SetTargetPos(0.1f);
        cal.OnOutput = [this](TObject*, float x, float y, float, float, float, float) { last = {x, y}; };
        cal.DoPreLoad();
        cal.DoPostLoad();
        states.clear();
    }
    void Press(float a, float b)
    {
        cal.Input(nullptr, a, b, 10.0f, 10.0f, kTT, kPT);
        Observe();
    }
    void Release()
    {
        // The position is the centre, but with zero magnitudes it is no press. Repeated calls feed
        // the clock instead of the centre zone.
        cal.Input(nullptr, 0.5f, 0.5f, 0.0f, 0.0f, kTT, kPT);
        Observe();
    }
    void Hold(float a, float b, int n)
    {
        for (int i = 0; i < n; ++i) Press(a, b);
    }
    // The release is needed: a press already held when the run starts counts for nothing until it
    // has been let go.
    void Start()
    {
        cal.DoExtStart(nullptr);
        Release();
    }
};

using Bits = std::array<uint32_t, 15>;

// The measured values of the three corners and the mapping, as bits.
Bits Snapshot(const TKX5_Calibrate& c)
{
    // Six measured values and nine matrix elements fill the 15 words. Comparing bits catches a
    // restore that is merely close, and would also tell 0.0 from -0.0.
    Bits b{};
    size_t k = 0;
    for (int i = 0; i < 3; ++i) {
        b[k++] = std::bit_cast<uint32_t>(c.GetA(i));
        b[k++] = std::bit_cast<uint32_t>(c.GetB(i));
    }
    for (int i = 0; i < 3; ++i) {
        b[k++] = std::bit_cast<uint32_t>(c.Mapping().m[i][0]);
        b[k++] = std::bit_cast<uint32_t>(c.Mapping().m[i][1]);
        b[k++] = std::bit_cast<uint32_t>(c.Mapping().m[i][2]);
    }
    return b;
}

void ExpectFiniteMapping(const TKX5_Calibrate& c)
{
    // The inverse is checked too, since it can overflow where the forward matrix does not.
    for (const auto* m : {&c.Mapping(), &c.InverseMapping()})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(m->m[i][j])) << i << j;
}

TEST(Calibrate, BeforeTheFirstLoadItIsBusyWithoutSayingSo)
{
    TKX5_Calibrate cal;
    // Before a load the getter reports busy while the published Busy stays false and State stays
    // 0, so a panel does not show a run that nobody started.
    EXPECT_EQ(cal.GetState(), cst_Reset);
    EXPECT_TRUE(cal.GetBusy());
    EXPECT_FALSE(cal.GetComplete());
    EXPECT_EQ(cal.GetOrient(), ot_Unknown);
    EXPECT_FALSE(Busy(cal));
    EXPECT_EQ(State(cal), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Count(cal, i), -1);
    EXPECT_EQ(cal.GetTargetPos(), 0.2f);
    EXPECT_EQ(TargetPosVar(), 0.2f);
    // Targets and measured values both on the 0.2 inset: the identity.
    float x = 0, y = 0;
    cal.Map(0.3f, 0.7f, x, y);
    EXPECT_EQ(x, 0.3f);
    EXPECT_EQ(y, 0.7f);
}

TEST_F(CalibrateFixture, DefaultMappingAndOrientation)
{
    EXPECT_EQ(cal.GetState(), cst_Calibrated);
    EXPECT_FALSE(cal.GetBusy());
    EXPECT_EQ(State(cal), 7);
    EXPECT_EQ(TargetPosVar(), 0.1f);
    // X = 4/3 A - 1/6, Y likewise, from the measured 0.2 inset to the 0.1 targets.
    struct Case {
        float in, out;
    };
    // By the formula 0.2 gives 0.1, 0.5 gives 0.5 and 0.8 gives 0.9. The expected values carry the
    // float rounding of the calculation, so reordering its arithmetic can fail these exact checks.
    // Zero magnitudes show that the output is mapped without a press as well.
    for (const Case c : {Case{0.2f, 0x1.999998p-4f}, Case{0.5f, 0x1.fffffep-2f}, Case{0.8f, 0x1.ccccccp-1f}}) {
        cal.Input(nullptr, c.in, c.in, 0.0f, 0.0f, kTT, kPT);
        EXPECT_EQ(last.x, c.out) << c.in;
        EXPECT_EQ(last.y, c.out) << c.in;
    }
    EXPECT_EQ(cal.Mapping().m[0][0], 0x1.555554p+0f);
    EXPECT_EQ(cal.Mapping().m[0][2], -0x1.555554p-3f);
    EXPECT_EQ(cal.GetOrient(), ot_BBottom);
}

TEST_F(CalibrateFixture, ThreePointRunEndToEnd)
{
    int maxCount0 = -1;
    std::vector<int> count1Seen;
    // OnUpdate is the place to see the full count: by the time the completing Input returns, the
    // target's count is already back at -1. It also shows that the next target begins from 0.
    cal.OnUpdate = [&](TObject*) {
        if (cal.GetState() == cst_TopLeft) maxCount0 = std::max(maxCount0, Count(cal, 0));
        if (cal.GetState() == cst_TopRight && count1Seen.empty()) count1Seen.push_back(Count(cal, 1));
    };
    cal.DoExtStart(nullptr);
    Observe();
    EXPECT_TRUE(Busy(cal));
    // A count of 0 marks a counter in use; -1 marks one that is idle. The centre count runs
    // alongside the current target from the start.
    EXPECT_EQ(Count(cal, 0), 0);
    EXPECT_EQ(Count(cal, 3), 0);
    Release();
    Hold(0.15f, 0.15f, 100);
    EXPECT_EQ(Count(cal, 0), 100);
    EXPECT_EQ(cal.GetState(), cst_TopLeft);
    Press(0.15f, 0.15f);  // the 101st
    EXPECT_EQ(maxCount0, 101);
    EXPECT_EQ(Count(cal, 0), -1);
    EXPECT_EQ(Count(cal, 1), 0);
    ASSERT_EQ(count1Seen.size(), 1u);
    EXPECT_EQ(count1Seen[0], 0);
    Hold(0.85f, 0.15f, 101);
    EXPECT_EQ(cal.GetState(), cst_BottomLeft);
    Hold(0.15f, 0.85f, 100);
    EXPECT_TRUE(Busy(cal));
    // The mapping is rebuilt before this same sample is sent out, so its output is already the
    // bottom-left target, 0.1, 0.9.
    Press(0.15f, 0.85f);  // completes the last target ...
    // ... and leaves already mapped with the new calibration.
    EXPECT_NEAR(last.x, 0.1f, 1e-5f);
    EXPECT_NEAR(last.y, 0.9f, 1e-5f);

    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 7}));
    EXPECT_FALSE(Busy(cal));
    EXPECT_EQ(cal.GetState(), cst_Calibrated);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Count(cal, i), -1);
    // The measured means are now the references' values.
    EXPECT_NEAR(cal.GetA(0), 0.15f, 1e-6f);
    EXPECT_NEAR(cal.GetB(2), 0.85f, 1e-6f);
    // A touch near the top-left target lands on it.
    float x = 0, y = 0;
    cal.Map(0.16f, 0.14f, x, y);
    // The measured corners are 0.7 apart and the targets 0.8, so an offset of 0.01 grows to about
    // 0.0114: X becomes about 0.1114 and Y about 0.0886.
    EXPECT_NEAR(x, 0.1f + (0.01f / 0.7f) * 0.8f, 1e-4f);
    EXPECT_NEAR(y, 0.1f - (0.01f / 0.7f) * 0.8f, 1e-4f);
    cal.Map(0.15f, 0.15f, x, y);
    EXPECT_NEAR(x, 0.1f, 1e-5f);
    EXPECT_NEAR(y, 0.1f, 1e-5f);
    cal.Map(0.85f, 0.15f, x, y);
    EXPECT_NEAR(x, 0.9f, 1e-5f);
    EXPECT_NEAR(y, 0.1f, 1e-5f);
    EXPECT_EQ(cal.GetOrient(), ot_BBottom);
}

TEST_F(CalibrateFixture, QuarterTurnedSensorSwapsTheAxes)
{
    Start();
    // From the first to the second target only B changes, and from the first to the third only A,
    // which is a sensor whose axes are exchanged.
    Hold(0.2f, 0.2f, 101);
    Hold(0.2f, 0.8f, 101);
    Hold(0.8f, 0.2f, 101);
    ASSERT_EQ(cal.GetState(), cst_Calibrated);
    float x = 0, y = 0;
    cal.Map(0.2f, 0.8f, x, y);  // where the top-right target was measured
    EXPECT_NEAR(x, 0.9f, 1e-5f);
    EXPECT_NEAR(y, 0.1f, 1e-5f);
    cal.Map(0.5f, 0.3f, x, y);  // X follows B, Y follows A
    // B is 0.1 past its corner out of a span of 0.6, giving X of about 0.233; A is 0.3 past,
    // giving Y of 0.5.
    EXPECT_NEAR(x, 0.1f + 0.1f / 0.6f * 0.8f, 1e-5f);
    EXPECT_NEAR(y, 0.1f + 0.3f / 0.6f * 0.8f, 1e-5f);
    EXPECT_EQ(cal.GetOrient(), ot_ABottom);
}

// Every way out of a running procedure brings back the calibration in force
// before it started, to the bit.
TEST_F(CalibrateFixture, EveryCancelPathRestoresTheReferences)
{
    struct Case {
        const char* name;
        void (*cancel)(CalibrateFixture&);
        bool cancelEvent;
    };
    // The centre needs 101 presses. Idle time needs 606 calls, because one call in six is counted.
    // Saving and loading must also end the run, so that half-measured values are neither written
    // nor kept.
    const Case cases[] = {
        {"centre held", [](CalibrateFixture& f) { f.Hold(0.5f, 0.5f, 101); }, true},
        {"nobody presses", [](CalibrateFixture& f) { for (int i = 0; i < 606; ++i) f.Release(); }, true},
        {"Calib/Cancel", [](CalibrateFixture& f) { f.cal.DoExtCancel(nullptr); }, true},
        {"save", [](CalibrateFixture& f) { f.cal.DoPreSave(); f.cal.DoPostSave(); }, true},
        {"load", [](CalibrateFixture& f) { f.cal.DoPreLoad(); f.cal.DoPostLoad(); }, true},
    };
    for (const Case& c : cases) {
        // A calibration of odd values, as a settings file would bring it.
        cal.DoPreLoad();
        const float a[3] = {0x1.1eb852p-3f, 0x1.b0a3d8p-1f, 0x1.28f5c4p-3f};
        const float b[3] = {0x1.3d70a4p-3f, 0x1.1eb852p-3f, 0x1.b5c290p-1f};
        for (int i = 0; i < 3; ++i) {
            cal.SetA(i, a[i]);
            cal.SetB(i, b[i]);
        }
        cal.DoPostLoad();
        const Bits before = Snapshot(cal);
        int cancels = 0;
        // Hooked after the load above, so that just the cancel under test is counted.
        cal.OnCancel = [&](TObject*) { ++cancels; };

        Start();
        // One finished corner and one half-collected corner make sure there is something to undo.
        Hold(0.1f, 0.1f, 101);  // the top-left target is measured anew
        ASSERT_EQ(cal.GetState(), cst_TopRight) << c.name;
        Hold(0.9f, 0.1f, 50);
        c.cancel(*this);
        EXPECT_EQ(cal.GetState(), cst_Calibrated) << c.name;
        EXPECT_FALSE(Busy(cal)) << c.name;
        EXPECT_EQ(State(cal), 7) << c.name;
        EXPECT_EQ(Snapshot(cal), before) << c.name;
        EXPECT_EQ(cancels, 1) << c.name;
        // The handler refers to a counter local to this pass of the loop and must not outlive it.
        cal.OnCancel = nullptr;
    }
}

TEST_F(CalibrateFixture, RestartKeepsTheCalibrationFromBeforeTheFirstStart)
{
    const Bits before = Snapshot(cal);
    Start();
    Hold(0.1f, 0.1f, 101);
    ASSERT_EQ(cal.GetState(), cst_TopRight);
    // By now the top-left reference holds a new measurement. If the second start stored the
    // references again, the cancel would bring back that value instead of the original
    // calibration.
    Start();  // again, while the first run is collecting
    EXPECT_EQ(cal.GetState(), cst_TopLeft);
    cal.DoExtCancel(nullptr);
    EXPECT_EQ(Snapshot(cal), before);
}

TEST_F(CalibrateFixture, CancelOutsideAProcedureChangesNothing)
{
    int updates = 0;
    cal.OnUpdate = [&](TObject*) { ++updates; };
    const Bits before = Snapshot(cal);
    cal.DoExtCancel(nullptr);
    cal.DoCancelCalibration(nullptr);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(Snapshot(cal), before);
    // An object that has not been loaded reports busy, yet a cancel must not take it out of the
    // reset state.
    TKX5_Calibrate fresh;
    fresh.DoExtCancel(nullptr);
    EXPECT_EQ(fresh.GetState(), cst_Reset);
}

TEST_F(CalibrateFixture, PressHeldFromTheStartCountsNothingUntilReleased)
{
    cal.DoExtStart(nullptr);
    Hold(0.1f, 0.1f, 50);
    EXPECT_EQ(Count(cal, 0), 0);
    // A magnitude equal to the press level is no press: it releases.
    cal.Input(nullptr, 0.1f, 0.1f, kPT, 10.0f, kTT, kPT);
    Hold(0.1f, 0.1f, 3);
    EXPECT_EQ(Count(cal, 0), 3);
}

TEST_F(CalibrateFixture, CornerOfAFinishedTargetCountsForNothing)
{
    Start();
    Hold(0.1f, 0.1f, 101);
    ASSERT_EQ(cal.GetState(), cst_TopRight);
    // A thousand presses would be far more than the 101 that end a run, so neither the next target
    // nor the centre count may take them.
    Hold(0.1f, 0.1f, 1000);  // the same corner: neither a target nor the clock
    EXPECT_EQ(cal.GetState(), cst_TopRight);
    EXPECT_EQ(Count(cal, 1), 0);
    EXPECT_EQ(Count(cal, 3), 0);
    Hold(0.3f, 0.3f, 200);  // near the centre, but outside its zone
    EXPECT_EQ(Count(cal, 3), 0);
}

TEST_F(CalibrateFixture, TimeOutRunsPerTarget)
{
    Start();
    // 600 idle calls make 100 counts, one short of the cancel.
    for (int i = 0; i < 600; ++i) Release();
    EXPECT_EQ(Count(cal, 3), 100);
    Hold(0.1f, 0.1f, 101);  // the target completes just in time; the clock starts again
    ASSERT_EQ(cal.GetState(), cst_TopRight);
    EXPECT_EQ(Count(cal, 3), 0);
    // 605 / 6 is still 100 whole counts; the 606th call makes the 101st and cancels. This holds
    // only if finishing a target restarts the clock.
    for (int i = 0; i < 605; ++i) Release();
    EXPECT_EQ(cal.GetState(), cst_TopRight);
    Release();
    EXPECT_EQ(cal.GetState(), cst_Calibrated);
}

TEST_F(CalibrateFixture, PropertiesClamp)
{
    cal.SetTargetPos(0.5f);
    // Target positions are held within 0.05 to 0.4. The right-hand target mirrors the inset, so
    // X(1) is 1 - 0.4 = 0.6.
    EXPECT_EQ(cal.GetTargetPos(), 0.4f);
    EXPECT_EQ(cal.GetX(1), 0.6f);
    cal.SetTargetPos(0.0f);
    EXPECT_EQ(cal.GetTargetPos(), 0.05f);
    EXPECT_EQ(TargetPosVar(), 0.05f);
    cal.SetCentreDivider(0.6f);
    EXPECT_EQ(cal.GetCentreDivider(), 0.5f);
    cal.SetEdgeDivider(0.1f);
    EXPECT_EQ(cal.GetEdgeDivider(), 0.3f);
    // The references are numbered 0 to 2; reading beyond them gives 0.
    EXPECT_EQ(cal.GetA(3), 0.0f);
    cal.SetA(-1, 0.7f);  // no such reference: nothing
}

TEST_F(CalibrateFixture, CollinearMeasurementGivesAFiniteMapping)
{
    cal.DoPreLoad();
    // Three points on one diagonal span no area, so the determinant of the measured points is zero
    // up to rounding. Its floor keeps the division finite, though the resulting mapping is of no
    // use for positions.
    const float pts[3][2] = {{0.2f, 0.2f}, {0.5f, 0.5f}, {0.8f, 0.8f}};
    for (int i = 0; i < 3; ++i) {
        cal.SetA(i, pts[i][0]);
        cal.SetB(i, pts[i][1]);
    }
    cal.DoPostLoad();
    EXPECT_EQ(cal.GetState(), cst_Calibrated);
    ExpectFiniteMapping(cal);
    cal.Input(nullptr, 0.3f, 0.9f, 10.0f, 10.0f, kTT, kPT);
    EXPECT_TRUE(std::isfinite(last.x));
    EXPECT_TRUE(std::isfinite(last.y));
    EXPECT_NE(cal.GetOrient(), ot_Unknown);

    // A new run mends it.
    Start();
    Hold(0.15f, 0.15f, 101);
    Hold(0.85f, 0.15f, 101);
    Hold(0.15f, 0.85f, 101);
    float x = 0, y = 0;
    // The fourth corner is not measured in a run; landing on 0.9, 0.9 shows that the mapping
    // extends correctly beyond the three points.
    cal.Map(0.85f, 0.85f, x, y);
    EXPECT_NEAR(x, 0.9f, 1e-5f);
    EXPECT_NEAR(y, 0.9f, 1e-5f);
}

TEST_F(CalibrateFixture, NonFiniteValuesFromTheFileCountAsMissing)
{
    const Bits before = Snapshot(cal);
    const float targetX = cal.GetX(1);
    cal.DoPreLoad();
    // What a settings file with such entries leaves in the variables.
    cal.SetA(0, std::numeric_limits<float>::quiet_NaN());
    // The bad entries are spread over different references and over both measured and target
    // values, so each kind has to be checked by itself.
    cal.SetB(1, std::numeric_limits<float>::infinity());
    cal.SetX(1, -std::numeric_limits<float>::infinity());
    cal.SetY(2, std::numeric_limits<float>::quiet_NaN());
    cal.DoPostLoad();
    EXPECT_EQ(Snapshot(cal), before);
    // The snapshot holds no target coordinates, so the two damaged ones are checked here.
    EXPECT_EQ(cal.GetX(1), targetX);
    EXPECT_EQ(cal.GetY(2), 0.9f);
    ExpectFiniteMapping(cal);
    EXPECT_EQ(cal.GetOrient(), ot_BBottom);
}

TEST(Matrix3x3, InverseProductAndFlooredDeterminant)
{
    TKX5_Matrix3x3 m;
    // The determinant is 2 * 4 * 1 = 8, and the inverse consists of halves, quarters, zeros and
    // ones. Floats hold these exactly, which is why the product can be compared without a
    // tolerance.
    m.SetValues(2, 0, 1, 0, 4, 2, 0, 0, 1);
    EXPECT_EQ(m.Determinant(m), 8.0f);
    TKX5_Matrix3x3 inv;
    inv.Invert(m);
    TKX5_Matrix3x3 p;
    p.Multiply(m, inv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(p.m[i][j], i == j ? 1.0f : 0.0f) << i << j;
    // The result is also an operand, so Multiply must not overwrite elements it has yet to read.
    // Identity times m has to give m again.
    p.Multiply(p, m);  // in place
    EXPECT_EQ(p.m[1][2], 2.0f);
    float x = 0, y = 0, z = 0;
    m.Transform(1, 1, 1, x, y, z);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 6.0f);
    EXPECT_EQ(z, 1.0f);

    struct Case {
        float det;
        float scale;  // the identity's inverse times this
    };
    // diag(d, 1, 1) has determinant d and adjugate diag(1, d, d).
    for (const Case c : {Case{0.0f, 10000.0f}, Case{-0.00005f, -10000.0f}, Case{0.5f, 2.0f}}) {
        TKX5_Matrix3x3 s;
        s.SetValues(c.det, 0, 0, 0, 1, 0, 0, 0, 1);
        TKX5_Matrix3x3 r;
        r.Invert(s);
        EXPECT_EQ(r.m[0][0], c.scale) << c.det;
        EXPECT_TRUE(std::isfinite(r.m[1][1])) << c.det;
    }
    TKX5_Matrix2x2 d2;
    // 1 * 4 - 2 * 3 = -2, which fixes the order of the arguments as row by row or column by
    // column, not crosswise.
    EXPECT_EQ(d2.Determinant(1, 2, 3, 4), -2.0f);
}

}  // namespace
