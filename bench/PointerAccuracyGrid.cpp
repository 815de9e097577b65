// Prints where the pointer lands for touches over a grid of the simulated
// sensor, against where they belong, through the driver's whole chain on
// the host form (see tests/host/PointerAccuracy.h). The manual's accuracy
// table comes from this program:
//
//   build/bin/bench_pointer_accuracy [--shipped] [--smooth S] [--width W]
//                                      [--strength S] [--seed N] [--screen WxH]
#include "tests/host/PointerAccuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Always returns 2, so a bad argument can end main with `return Usage()`; --help drops that value
// and exits with 0. The text goes to stderr, which keeps it out of a table redirected from stdout.
int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_pointer_accuracy [--shipped] [--smooth -5..5] [--width CHANNELS] [--strength S]\n"
                 "                              [--seed N] [--screen WxH] [--steps N]\n"
                 "Where the pointer lands for touches on a grid of the simulated sensor, against where they\n"
                 "belong, in pixels. --shipped: the shipped calibration, else one whose targets were touched\n"
                 "at 0.1 and 0.9 of the sensor; --smooth: the Smooth Line slider's place on its scale\n"
                 "(0 as shipped, -5 all the way left);\n"
                 "--width: the touch's width in channels (1.2); --strength: its height in counts (60);\n"
                 "--steps: grid positions per axis (9).\n");
    return 2;
}

}  // namespace

// Exits with 2 for arguments it can't use and 1 when the scratch folder can't be made. The size of
// the errors does not affect the status.
int main(int argc, char** argv)
{
    using namespace tavrel::test;
    AccuracySetup s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // usage text. The value is taken unseen through ++i, so the -5 in "--smooth -5" is not
        // read as an option.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        if (a == "--shipped") s.fullCalibration = false;
        else if (a == "--smooth" && hasValue) {
            // The slider's scale: -5 (no correction) to +5 (full strength).
            const float slider = std::clamp(std::strtof(argv[++i], nullptr), -5.0f, 5.0f);
            // Maps the slider's -5..5 to 0..1: -5 gives 0, 0 gives 0.5 and +2 gives 0.7. Without
            // --smooth the member stays as AccuracySetup has it.
            s.deWiggle = (slider + 5.0f) / 10.0f;
        }
        else if (a == "--width" && hasValue) s.touchWidth = std::strtof(argv[++i], nullptr);
        else if (a == "--strength" && hasValue) s.strength = std::strtof(argv[++i], nullptr);
        else if (a == "--seed" && hasValue) s.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--steps" && hasValue) s.steps = std::clamp(std::atoi(argv[++i]), 1, 19);
        else if (a == "--screen" && hasValue) {
            // Both numbers must be read: "1024x768" converts two, while "1024" converts one and
            // ends in the usage text.
            if (std::sscanf(argv[++i], "%dx%d", &s.screenWidth, &s.screenHeight) != 2) return Usage();
        } else return Usage();
    }

    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char folderTemplate[] = "/tmp/tavrel-accuracy-XXXXXX";
    const char* made = ::mkdtemp(folderTemplate);
    if (made == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(made);
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    ::setenv("TAVREL_RUNTIME_DIR", (folder / "run").c_str(), 1);
    // TAVREL_RUNTIME_DIR must be set before this runs. The table below is printed from the
    // returned grid alone, so the folder can go first.
    const AccuracyGrid grid = MeasurePointerAccuracy(s, folder / "prog");
    std::filesystem::remove_all(folder);

    // Turns the 0..1 strength back into the slider's scale, so 0.7 prints as +2.0; an unset one
    // prints as +0.0.
    std::printf("%s calibration, screen %d x %d, touch width %.2f channels, strength %.0f, Smooth Line %+.1f, seed %u\n",
                s.fullCalibration ? "full" : "shipped", s.screenWidth, s.screenHeight, s.touchWidth, s.strength,
                s.deWiggle ? *s.deWiggle * 10.0f - 5.0f : 0.0f, s.seed);
    if (s.fullCalibration && !grid.calibrated) std::printf("the calibration did not complete\n");
    std::printf("error in pixels, x,y (+ right, down); rows: y of the touch, columns: x\n\n|     |");
    // Positions are i / (steps + 1): 9 steps give 0.10 to 0.90 and 1 step gives 0.50, never the
    // very edge.
    for (int i = 1; i <= s.steps; ++i) std::printf(" %6.2f |", static_cast<double>(i) / (s.steps + 1));
    std::printf("\n|-----|");
    for (int i = 1; i <= s.steps; ++i) std::printf("--------|");
    std::printf("\n");
    double worstX = 0, worstY = 0, middleX = 0, middleY = 0, sumSq = 0;
    int counted = 0;
    for (size_t k = 0; k < grid.cells.size(); ++k) {
        const AccuracyCell& c = grid.cells[k];
        // The cells come row by row, so with 9 steps k = 0, 9, 18 open a row and k = 8, 17 close
        // one.
        if (k % static_cast<size_t>(s.steps) == 0) std::printf("| %.2f|", static_cast<double>(c.y));
        // Tests where the touch belongs, not where the pointer landed. A target off the screen
        // can't be reached, so its cell stays out of all the figures.
        const bool onScreen = c.wantX >= 0 && c.wantX < s.screenWidth && c.wantY >= 0 && c.wantY < s.screenHeight;
        if (!c.landed) std::printf("   none |");
        else if (!onScreen) std::printf("    off |");
        else {
            // Rounded first because printf alone may take a half to the even number: 2.5 prints as
            // +3, not +2.
            std::printf(" %+3.0f,%+3.0f|", std::round(c.ErrorX()), std::round(c.ErrorY()));
            worstX = std::max(worstX, std::fabs(c.ErrorX()));
            worstY = std::max(worstY, std::fabs(c.ErrorY()));
            // With 9 steps this takes in 0.3 to 0.7, 25 positions; limits between grid positions
            // keep float rounding from dropping the outer ones.
            if (c.x > 0.25f && c.x < 0.75f && c.y > 0.25f && c.y < 0.75f) {
                middleX = std::max(middleX, std::fabs(c.ErrorX()));
                middleY = std::max(middleY, std::fabs(c.ErrorY()));
            }
            // Squared distance: errors of 3 and 4 px add 25, a distance of 5 px.
            sumSq += c.ErrorX() * c.ErrorX() + c.ErrorY() * c.ErrorY();
            ++counted;
        }
        if (k % static_cast<size_t>(s.steps) == static_cast<size_t>(s.steps) - 1) std::printf("\n");
    }
    // The largest x and y errors may come from different touches. With no position counted, the
    // figures are 0 and the division is skipped.
    std::printf("\nlargest error: x %.0f px, y %.0f px; between 0.3 and 0.7 on both axes x %.0f px, y %.0f px;\n"
                "root mean square distance %.1f px over %d positions\n",
                worstX, worstY, middleX, middleY, counted ? std::sqrt(sumSq / counted) : 0.0, counted);
    return 0;
}
