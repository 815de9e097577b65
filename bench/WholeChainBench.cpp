// Cost of one scan through the whole driver chain on the host form: the
// recorder, the splitter, both axis chains, the fusion, the position stages,
// the calibration, edge stretching and the mouse output, with the output on
// and a touch moving over the sensor. Fakes stand in for the clock, the
// mouse and the devices; shared memory is real.
#include "driver/host/KX5_ProcessFrm.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/MouseInput.h"
#include "tools/simsensor/SensorModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tavrel;

constexpr size_t kWarm = 3000;  // past the 2640 samples of the driver form's history
constexpr uint32_t kScans = 8192;

class CountingMouse final : public platform::MouseInput {
public:
    void Send(uint32_t, int32_t, int32_t) override { ++events; }
    long events = 0;
};

std::vector<std::vector<uint8_t>> Scans(int channels)
{
    sim::SensorDescription d;
    d.xChannels = channels / 2;
    d.yChannels = channels / 2;
    d.seed = 11;
    // At rest for two seconds, then touches that come and go.
    for (uint32_t t = 2000; t < kScans * 23; t += 1500) d.touches.push_back({0.3f + (t % 7) * 0.05f, 0.6f, t, t + 900, 60.0f});
    sim::SensorModel model(d);
    std::vector<std::vector<uint8_t>> scans;
    for (uint32_t t = 0; t < kScans * 23; t += 23) scans.push_back(model.NextScan(t));
    return scans;
}

void BM_ScanThroughTheWholeChain(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const std::vector<std::vector<uint8_t>> scans = Scans(channels);
    char dirTemplate[] = "/tmp/tavrel-bench-XXXXXX";
    const char* made = ::mkdtemp(dirTemplate);
    if (made == nullptr) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    const std::filesystem::path dir(made);
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    ::setenv("TAVREL_RUNTIME_DIR", (dir / "run").c_str(), 1);
    {
        platform::ManualExecutor exec;
        platform::ManualTickClock clock(0);
        platform::FakePointerDisplay pointer;
        CountingMouse mouse;
        platform::FakeProcessPriority priority;
        platform::FixedScreenSize screen(1024, 768);
        platform::FakeDeviceInterfaces devices;
        auto form = std::make_unique<TKX5_ProcessForm>(
            TKX5_ProcessPlatform{exec, clock, pointer, mouse, priority, screen,
                                 [] { return std::make_unique<platform::FakeSerialPort>(); }, devices},
            dir / "Tavrel_Driver", nullptr);
        form->SetShutDownWait(std::chrono::milliseconds(0));
        clock.Advance(100);
        form->Timer10HzTimer();  // sharing, settings, calibration
        for (TShareVarBase* v : TShareManBase::Existing()->Registry())
            if (v->SecName() == "Output" && v->VarName() == "Enabled") v->SetValueBool(true);
        TShareManBase::GetShareManBase()->DoPoll(nullptr);

        // Past the learning phase and with a full history, as the driver
        // runs nearly all the time, so every scan does the full work.
        for (size_t i = 0; i < kWarm; ++i) {
            clock.Advance(23);
            form->KX5_CommsAXYRawData(nullptr, static_cast<int>(scans[i].size()), scans[i].data());
        }
        size_t i = kWarm;
        for (auto _ : state) {
            clock.Advance(23);
            form->KX5_CommsAXYRawData(nullptr, static_cast<int>(scans[i].size()), scans[i].data());
            i = (i + 1 == scans.size()) ? kWarm : i + 1;
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["mouse_events"] = static_cast<double>(mouse.events);
        form.reset();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// 64 channels (32 + 32) is the headline; 32 (16 + 16) as the shipped sensor.
BENCHMARK(BM_ScanThroughTheWholeChain)->Arg(64)->Arg(32);
