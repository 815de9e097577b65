#pragma once

// Where the pointer lands for touches over a grid of the simulated sensor:
// the driver's host form with the simulated sensor's scans, a manual clock
// and a recording mouse, set as a user sets it ("Move Mouse Only."), with
// either the shipped calibration or a full three-point calibration whose
// targets the user touched where the sensor lies under them.
//
// Shared by the accuracy test and by the tool that prints the grid for the
// manual, so that both speak of the same figures.

#include "driver/host/KX5_ProcessFrm.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarBase.h"
#include "tools/simsensor/SensorModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

struct AccuracySetup {
    int screenWidth = 1280;
    int screenHeight = 1024;
    // false: the shipped calibration (sensor units 0.2..0.8 onto 0.1..0.9 of
    // the screen); true: the three targets touched at 0.1 and 0.9 of the
    // sensor, as on a sensor that covers the screen edge to edge.
    bool fullCalibration = true;
    std::optional<float> deWiggle;  // the "Smooth Line" strength; unset: as shipped
    float touchWidth = 1.2f;        // the simulator's bump, in channels
    float strength = 60.0f;
    int channels = 16;  // per axis
    uint32_t seed = 7;
    int steps = 9;  // grid positions per axis, at 1/(steps + 1) .. steps/(steps + 1)
};

struct AccuracyCell {
    float x = 0, y = 0;            // the touch, as fractions of the sensor
    double wantX = 0, wantY = 0;   // where it belongs on the screen, in pixels
    bool landed = false;           // the pointer moved during the touch
    int gotX = 0, gotY = 0;        // the pixel the pointer rested on at lift-off
    double ErrorX() const { return gotX - wantX; }
    double ErrorY() const { return gotY - wantY; }
};

struct AccuracyGrid {
    bool calibrated = false;  // the procedure ran to its end (full calibration only)
    std::vector<AccuracyCell> cells;  // row by row, top row first
};

namespace accuracy_detail {

inline TShareVarBase* FindVar(const std::string& section, const std::string& name)
{
    for (TShareVarBase* v : TShareManBase::Existing()->Registry())
        if (v->SecName() == section && v->VarName() == name) return v;
    return nullptr;
}

// A pixel of the screen for a position on the mouse's 0..65535 scale, as the
// X server's mouse output places it.
inline int Pixel(int32_t v, int size)
{
    const int64_t p = static_cast<int64_t>(v) * size / 65536;
    return static_cast<int>(std::clamp<int64_t>(p, 0, size - 1));
}

}  // namespace accuracy_detail

// Runs the grid in a scratch folder (the driver's settings file goes there;
// none is there at the start, so the shipped settings apply). The process's
// runtime folder must be set by the caller (the test's own, or the tool's).
inline AccuracyGrid MeasurePointerAccuracy(const AccuracySetup& s, const std::filesystem::path& folder)
{
    using accuracy_detail::FindVar;
    constexpr uint32_t kScanMs = 23;

    std::filesystem::create_directories(folder);
    platform::ManualExecutor exec;
    platform::ManualTickClock clock(0);
    platform::FakePointerDisplay pointer;
    platform::RecordingMouseInput mouse;
    platform::FakeProcessPriority priority;
    platform::FixedScreenSize screen(s.screenWidth, s.screenHeight);
    platform::FakeDeviceInterfaces devices;
    auto form = std::make_unique<TKX5_ProcessForm>(
        TKX5_ProcessPlatform{exec, clock, pointer, mouse, priority, screen,
                             [] { return std::make_unique<platform::FakeSerialPort>(); }, devices},
        folder / "Tavrel_Driver", nullptr);
    form->SetShutDownWait(std::chrono::milliseconds(0));
    auto poll = [] { TShareManBase::GetShareManBase()->DoPoll(nullptr); };
    clock.Advance(TKX5_ProcessForm::kTimerInterval);
    form->Timer10HzTimer();  // sharing, the settings, the calibration in force
    poll();
    // What a user does on the Mouse tab and the Monitor tab's "Smooth Line".
    FindVar("Output", "PressType")->SetValueInt(mpt_Move);
    FindVar("Output", "Enabled")->SetValueBool(true);
    if (s.deWiggle) FindVar("DeWiggle", "Inner")->SetValueFloat(*s.deWiggle);
    poll();

    sim::SensorDescription d;
    d.xChannels = s.channels;
    d.yChannels = s.channels;
    d.touchWidth = s.touchWidth;
    d.seed = s.seed;
    sim::SensorModel model(d);
    uint32_t now = 0;
    auto feed = [&](uint32_t until) {
        for (; now < until; now += kScanMs) {
            clock.Advance(kScanMs);
            const std::vector<uint8_t> scan = model.NextScan(now);
            form->KX5_LoggerXY.Input(form.get(), static_cast<int>(scan.size()), scan.data());
        }
    };
    feed(3000);  // the resting levels are learnt

    AccuracyGrid grid;
    if (s.fullCalibration) {
        FindVar("Calib", "Start")->SetValueBool(true);
        poll();
        // Each target held 3.2 s: past the 101 pressed samples a target takes.
        for (auto [a, b] : {std::pair{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}) {
            model.AddTouch({a, b, now + 100, now + 3300, s.strength});
            feed(now + 4000);
        }
        grid.calibrated = form->KX5_CalibrateXY.GetState() == cst_Calibrated && !form->KX5_CalibrateXY.GetBusy();
    }

    // Where an exact peak finder would put the touch: the chain counts from
    // the centre of the first channel to that of the last, the simulator's
    // fractions from the outer edge of the first channel to that of the last.
    const float n = static_cast<float>(s.channels);
    auto want = [&](float f, int size) -> double {
        if (s.fullCalibration) return static_cast<double>(f) * size;
        const double sensor = (n * f - 0.5) / (n - 1.0);
        return (4.0 / 3.0 * sensor - 1.0 / 6.0) * size;
    };
    for (int j = 1; j <= s.steps; ++j) {
        for (int i = 1; i <= s.steps; ++i) {
            AccuracyCell c;
            c.x = static_cast<float>(i) / static_cast<float>(s.steps + 1);
            c.y = static_cast<float>(j) / static_cast<float>(s.steps + 1);
            c.wantX = want(c.x, s.screenWidth);
            c.wantY = want(c.y, s.screenHeight);
            mouse.Clear();
            model.AddTouch({c.x, c.y, now + 50, now + 650, s.strength});
            feed(now + 1200);
            for (const platform::RecordingMouseInput::Event& e : mouse.Events()) {
                if (e.flags != TKX5_Output::kMoveAbsolute) continue;
                c.landed = true;
                c.gotX = accuracy_detail::Pixel(e.dx, s.screenWidth);
                c.gotY = accuracy_detail::Pixel(e.dy, s.screenHeight);
            }
            grid.cells.push_back(c);
        }
    }
    form.reset();
    return grid;
}

}  // namespace tavrel::test
