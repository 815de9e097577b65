// Where the pointer lands over the sensor: touches on a 9 x 9 grid of the
// simulated sensor through the driver's whole chain to the mouse, against
// the figures the user manual gives.
//
// The errors come from the chain itself with the simulator's touches (a bell
// of 1.2 channels' standard deviation on a 16-channel axis): the peak fit's
// "Smooth Line" correction at 0.5 suits a bump of about half that and
// over-corrects this one by up to 0.12 of a channel, repeating with the
// channel pitch; and within two and a half channels of a sensor's end the
// shaping convolution's shortened rows pull a peak inward by up to half a
// channel. A full calibration whose targets lie there (a sensor that ends
// with the screen) takes that pull for part of the scale and stretches the
// positions between the targets: up to 0.45 of a channel (36 of the 80 px a
// channel spans) just inside the targets. The bounds are the largest errors
// measured over noise seeds 1 to 7 and touch strengths 40 to 80, plus a
// margin for the noise, in pixels of a 1280 x 1024 screen; the user manual
// gives the same figures.

#include "tests/host/PointerAccuracy.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrel {
namespace {

struct Case {
    std::string name;
    test::AccuracySetup setup;
    double bound;  // the largest error on either axis, at any position on the screen
    double rms;    // the root mean square distance over those positions
};

test::AccuracySetup Touches(bool full, std::optional<float> smooth, uint32_t seed, float strength)
{
    test::AccuracySetup s;
    s.fullCalibration = full;
    s.deWiggle = smooth;
    s.seed = seed;
    s.strength = strength;
    return s;
}

TEST(PointerAccuracy, TouchesOverTheSensorLandWithinTheManualsFigures)
{
    // Measured over seeds 1 to 7 and strengths 40, 60 and 80: largest error
    // 39, 23, 19 and 12 px, root mean square distance at most 22.0, 13.2,
    // 15.0 and 6.2 px.
    const Case cases[] = {
        {"full calibration", Touches(true, std::nullopt, 7, 60.0f), 44.0, 24.0},
        {"full calibration, a light touch", Touches(true, std::nullopt, 3, 40.0f), 44.0, 24.0},
        {"full calibration, Smooth Line all the way left", Touches(true, 0.0f, 7, 60.0f), 28.0, 15.0},
        // The shipped calibration's targets lie 3 channels in: the ripple alone.
        {"shipped calibration", Touches(false, std::nullopt, 7, 60.0f), 24.0, 17.0},
        {"shipped calibration, Smooth Line all the way left", Touches(false, 0.0f, 7, 60.0f), 16.0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::AccuracyGrid grid = test::MeasurePointerAccuracy(c.setup, test::CaseDir() / "prog");
        std::filesystem::remove_all(test::CaseDir() / "prog");
        if (c.setup.fullCalibration) {
            ASSERT_TRUE(grid.calibrated);
        }
        ASSERT_EQ(grid.cells.size(), 81u);
        int onScreen = 0;
        double sumSq = 0;
        for (const test::AccuracyCell& cell : grid.cells) {
            const bool inside = cell.wantX >= 0 && cell.wantX < c.setup.screenWidth && cell.wantY >= 0 &&
                                cell.wantY < c.setup.screenHeight;
            if (!inside) continue;
            ++onScreen;
            ASSERT_TRUE(cell.landed) << cell.x << ", " << cell.y;
            EXPECT_LE(std::fabs(cell.ErrorX()), c.bound) << "touch at " << cell.x << ", " << cell.y;
            EXPECT_LE(std::fabs(cell.ErrorY()), c.bound) << "touch at " << cell.x << ", " << cell.y;
            sumSq += cell.ErrorX() * cell.ErrorX() + cell.ErrorY() * cell.ErrorY();
            // The three targets themselves are met.
            const bool target = (cell.x < 0.15f || cell.x > 0.85f) && (cell.y < 0.15f || cell.y > 0.85f) &&
                                !(cell.x > 0.85f && cell.y > 0.85f);
            if (c.setup.fullCalibration && target) {
                EXPECT_LE(std::fabs(cell.ErrorX()), 8.0) << "target at " << cell.x << ", " << cell.y;
                EXPECT_LE(std::fabs(cell.ErrorY()), 8.0) << "target at " << cell.x << ", " << cell.y;
            }
        }
        // A touch at 0.1 or 0.9 of the sensor lies off the screen with the
        // shipped calibration.
        ASSERT_EQ(onScreen, c.setup.fullCalibration ? 81 : 49);
        EXPECT_LE(std::sqrt(sumSq / onScreen), c.rms);
    }
}

}  // namespace
}  // namespace tavrel
