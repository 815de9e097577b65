// Cost of the driver's once-a-second dirty test, and of reading the settings
// file, on the driver's own settings with a stray section of many lines (a
// hand-edited or damaged file) against the same settings without it. Each
// case reports its time as a multiple of the small file's, measured in the
// same run: the test should cost about the same whatever the file's size.
// Both are CPU times of the measuring thread, which other work on the
// machine disturbs less than the time on the clock.
#include "driver/host/KX5_ProcessFrm.h"
#include "platform/IniFile.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <time.h>

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

// A scratch folder with the driver's settings file as its first tick writes
// it, and copies of it that carry a stray section.
class Folder {
public:
    Folder()
    {
        char dirTemplate[] = "/tmp/tavrel-bench-XXXXXX";
        if (::mkdtemp(dirTemplate) == nullptr) std::abort();
        dir_ = dirTemplate;
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("TAVREL_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        form_ = std::make_unique<TKX5_ProcessForm>(
            TKX5_ProcessPlatform{exec_, clock_, pointer_, mouse_, priority_, screen_,
                                 [] { return std::make_unique<platform::FakeSerialPort>(); }, devices_},
            dir_ / "Tavrel_Driver", nullptr);
        form_->SetShutDownWait(std::chrono::milliseconds(0));
        clock_.Advance(100);
        form_->Timer10HzTimer();  // sharing, then the settings loaded and written back
    }
    ~Folder()
    {
        form_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    TKX5_ProcessForm& Form() { return *form_; }

    // The settings file with a stray section of `lines` keys before the
    // driver's own sections, where a scan for each key meets all of them.
    fs::path WithStraySection(long lines) const
    {
        if (lines == 0) return Settings();
        const fs::path copy = dir_ / ("stray" + std::to_string(lines) + ".INI");
        if (fs::exists(copy)) return copy;
        std::ofstream out(copy);
        out << "[Stray]\n";
        for (long i = 0; i < lines; ++i) out << "Key" << i << "=" << i << "\n";
        out << "\n" << std::ifstream(Settings()).rdbuf();
        return copy;
    }

private:
    fs::path Settings() const { return dir_ / "Tavrel.INI"; }

    fs::path dir_;
    platform::ManualExecutor exec_;
    platform::ManualTickClock clock_{0};
    platform::FakePointerDisplay pointer_;
    platform::RecordingMouseInput mouse_;
    platform::FakeProcessPriority priority_;
    platform::FixedScreenSize screen_{1024, 768};
    platform::FakeDeviceInterfaces devices_;
    std::unique_ptr<TKX5_ProcessForm> form_;
};

std::unique_ptr<Folder> g_folder;  // made by the first case, removed before exit

Folder& TheFolder()
{
    if (!g_folder) g_folder = std::make_unique<Folder>();
    return *g_folder;
}

// This thread's CPU time in seconds.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds per call of op, over at least a tenth of a second of it. The
// clock is read between batches only, as the benchmark loop reads it: a
// read costs about a microsecond, as much as a tenth of a dirty test.
double SecondsPerCall(const std::function<void()>& op)
{
    long calls = 0;
    const double start = ThreadSeconds();
    double elapsed = 0;
    for (long batch = 1;; batch *= 2) {
        for (long i = 0; i < batch; ++i) op();
        calls += batch;
        elapsed = ThreadSeconds() - start;
        if (elapsed >= 0.1) break;
    }
    return elapsed / static_cast<double>(calls);
}

void ReportAgainstSmallFile(benchmark::State& state, double seconds, const std::function<void()>& smallOp)
{
    state.counters["x_small_file"] = seconds / SecondsPerCall(smallOp);
}

// The dirty test as SecondTick runs it: every saveable variable compared
// with the snapshot.
void BM_DirtyTest(benchmark::State& state)
{
    TKX5_ProcessForm& form = TheFolder().Form();
    platform::IniFile snapshot(TheFolder().WithStraySection(state.range(0)));
    platform::IniFile small(TheFolder().WithStraySection(0));
    int differing = 0;
    const double start = ThreadSeconds();
    for (auto _ : state) {
        differing = form.ShareManager.TestIni(&snapshot);
        benchmark::DoNotOptimize(differing);
    }
    const double seconds = (ThreadSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["differing"] = differing;
    ReportAgainstSmallFile(state, seconds, [&] {
        benchmark::DoNotOptimize(form.ShareManager.TestIni(&small));
    });
}
BENCHMARK(BM_DirtyTest)->Arg(0)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Reading the file into memory, as every load, save and snapshot does.
void BM_SettingsRead(benchmark::State& state)
{
    const fs::path file = TheFolder().WithStraySection(state.range(0));
    const fs::path small = TheFolder().WithStraySection(0);
    const double start = ThreadSeconds();
    for (auto _ : state) {
        platform::IniFile ini(file);
        benchmark::DoNotOptimize(ini.SectionExists("Product"));
    }
    const double seconds = (ThreadSeconds() - start) / static_cast<double>(state.iterations());
    ReportAgainstSmallFile(state, seconds, [&] {
        platform::IniFile ini(small);
        benchmark::DoNotOptimize(ini.SectionExists("Product"));
    });
}
BENCHMARK(BM_SettingsRead)->Arg(0)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_folder.reset();
    return 0;
}
