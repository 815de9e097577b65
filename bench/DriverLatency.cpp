// The real driver process on a private X server, fed by a simulated sensor
// that this program drives itself, for the serial sensor on a pseudo-terminal
// and for the USB sensor at 40 and 100 scans a second:
// - latency (median and 99th percentile over the touches) from the last byte
//   of a scan written, and from the first scan of the touch written, to the
//   pointer having moved to the new touch;
// - the driver's CPU time per second at rest (no touch), with a touch held,
//   and over the touches; and, with no sensor at all, while it searches.
// Needs Xvfb; skips with a message without it. Run by hand:
//     build/bin/bench_driver_latency [touches per run, default 200]
// With TAVREL_LATENCY_DRIVER=<path of another Tavrel_Driver> it measures that
// build instead, for a comparison on the same machine. TAVREL_LATENCY_CASES
// picks cases by name, comma-separated ("search", "serial40", "serial100",
// "usb40", "usb100"; all by default), for a quick look at one of them.
#include "platform/IniFile.h"
#include "tests/host/XProbe.h"
#include "tests/support/TestDirs.h"
#include "tests/support/XvfbServer.h"
#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
fs::path g_dir;
}

// What the X server helper needs from the test runner.
namespace tavrel::test {
std::filesystem::path CaseDir() { return g_dir; }
}  // namespace tavrel::test

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Spot {
    float x, y;        // sensor fractions, centred on channels 5 and 10 of 16
    double px, py;     // where the default calibration puts them
};
Spot MakeSpot(int cx, int cy)
{
    auto pixel = [](int c, int size) { return (4.0 / 3.0 * c / 15.0 - 1.0 / 6.0) * size; };
    return {(cx + 0.5f) / 16.0f, (cy + 0.5f) / 16.0f, pixel(cx, kWidth), pixel(cy, kHeight)};
}

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The simulated sensor's scans, with the touch set from the main thread.
class Scanner {
public:
    Scanner() : model_(Description()) {}
    void SetTouch(std::optional<Spot> s)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        touch_ = s;
        firstPending_ = s.has_value();
        firstTouchScanNs = 0;
    }
    std::vector<uint8_t> Next()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        t_ += 10;
        if (touch_) model_.AddTouch({touch_->x, touch_->y, t_, t_ + 10, 60.0f});
        return model_.NextScan(t_);
    }
    // After a scan went out: the time it went, and for the first scan of a
    // touch the time the touch began to be sent.
    void Sent()
    {
        const int64_t now = NowNs();
        lastScanNs = now;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (firstPending_) {
            firstPending_ = false;
            firstTouchScanNs = now;
        }
    }
    // Nanoseconds on the steady clock when the last scan was written out,
    // and when the first scan of the present touch was.
    std::atomic<int64_t> lastScanNs{0};
    std::atomic<int64_t> firstTouchScanNs{0};

private:
    static tavrel::sim::SensorDescription Description()
    {
        tavrel::sim::SensorDescription d;
        d.seed = 3;
        d.noise = 1.0f;
        d.driftAmplitude = 1.0f;
        return d;
    }
    std::mutex mutex_;
    tavrel::sim::SensorModel model_;
    std::optional<Spot> touch_;
    bool firstPending_ = false;
    uint32_t t_ = 0;
};

// The serial sensor: a pseudo-terminal linked as COM1, written a whole scan
// at a time at the given rate.
class SerialSensor {
public:
    SerialSensor(Scanner& scanner, double rate) : scanner_(scanner), periodNs_(static_cast<int64_t>(1e9 / rate))
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        fs::create_symlink(::ptsname(master_), g_dir / "serial" / "COM1");
        thread_ = std::thread([this] { Loop(); });
    }
    ~SerialSensor()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
    }

private:
    void Loop()
    {
        int64_t next = NowNs();
        while (!stop_) {
            std::vector<uint8_t> frame = scanner_.Next();
            frame.push_back(0);
            // Written whole: the pseudo-terminal takes it at once.
            if (::write(master_, frame.data(), frame.size()) > 0) scanner_.Sent();
            next += periodNs_;
            const int64_t wait = next - NowNs();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
    }
    Scanner& scanner_;
    int64_t periodNs_;
    int master_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

pid_t SpawnDriver(const fs::path& exe)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (g_dir / "driver.err").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopDriver(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (!tavrel::test::WaitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// User and system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process, in MB.
double ResidentMb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

struct Result {
    double residentMb = 0.0;
    std::vector<double> latencyMs;       // from the last scan written
    std::vector<double> firstScanMs;     // from the first scan of the touch
    double cpuMsPerSecond = 0.0;         // over the touches
    double restCpuMsPerSecond = 0.0;     // no touch
    double heldCpuMsPerSecond = 0.0;     // one touch held
};

// The driver's CPU time per second over a stretch of wall time.
double CpuOver(pid_t pid, std::chrono::milliseconds span)
{
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds(pid);
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (CpuSeconds(pid) - cpuStart) * 1000.0 / wall;
}

bool Near(const tavrel::test::XProbe::Pointer& p, const Spot& s)
{
    return p.buttons == tavrel::test::XProbe::kLeft && std::fabs(p.x - s.px) < 40 && std::fabs(p.y - s.py) < 40;
}

// Touches alternating between two spots; each touch-down is timed from the
// last scan written before the pointer arrived at it.
Result Measure(Scanner& scanner, pid_t driver, tavrel::test::XProbe& probe, int touches)
{
    const Spot spots[2] = {MakeSpot(4, 4), MakeSpot(11, 10)};
    Result r;
    // The driver searches, finds the sensor and learns it at rest; then a
    // touch that lands shows it is ready.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    bool ready = false;
    for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
        scanner.SetTouch(spots[0]);
        ready = tavrel::test::WaitUntil([&] { return Near(probe.QueryPointer(), spots[0]); }, std::chrono::seconds(3));
        scanner.SetTouch(std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    if (!ready) {
        std::fprintf(stderr, "the driver did not find the sensor; see %s\n", (g_dir / "driver.err").c_str());
        return r;
    }
    r.restCpuMsPerSecond = CpuOver(driver, std::chrono::seconds(6));
    scanner.SetTouch(spots[1]);
    r.heldCpuMsPerSecond = CpuOver(driver, std::chrono::seconds(6));
    scanner.SetTouch(std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto wallStart = Clock::now();
    const double cpuStart = CpuSeconds(driver);
    for (int k = 0; k < touches; ++k) {
        const Spot& s = spots[(k + 1) % 2];
        scanner.SetTouch(s);
        int64_t landedNs = 0;
        if (tavrel::test::WaitUntil(
                [&] {
                    if (!Near(probe.QueryPointer(), s)) return false;
                    landedNs = NowNs();
                    return true;
                },
                std::chrono::seconds(3))) {
            r.latencyMs.push_back(static_cast<double>(landedNs - scanner.lastScanNs.load()) / 1e6);
            r.firstScanMs.push_back(static_cast<double>(landedNs - scanner.firstTouchScanNs.load()) / 1e6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scanner.SetTouch(std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    r.cpuMsPerSecond = (CpuSeconds(driver) - cpuStart) * 1000.0 / wall;
    r.residentMb = ResidentMb(driver);
    return r;
}

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// CPU in ms per second is also the share of one core in tenths of a percent.
void Report(const char* what, const Result& r)
{
    if (r.latencyMs.empty()) {
        std::printf("%-20s no touch reached the pointer\n", what);
        return;
    }
    std::printf("%-20s last byte to pointer median %6.2f ms p99 %6.2f ms | first scan of touch to pointer median "
                "%6.2f ms p99 %6.2f ms (%zu touches)\n",
                what, Quantile(r.latencyMs, 0.5), Quantile(r.latencyMs, 0.99), Quantile(r.firstScanMs, 0.5),
                Quantile(r.firstScanMs, 0.99), r.latencyMs.size());
    std::printf("%-20s driver CPU: at rest %5.2f ms/s (%.3f %% of a core), touch held %5.2f ms/s (%.3f %%), over the "
                "touches %5.2f ms/s (%.3f %%); resident %.1f MB\n",
                "", r.restCpuMsPerSecond, r.restCpuMsPerSecond / 10.0, r.heldCpuMsPerSecond,
                r.heldCpuMsPerSecond / 10.0, r.cpuMsPerSecond, r.cpuMsPerSecond / 10.0, r.residentMb);
    std::fflush(stdout);
}

void Prepare(const fs::path& exe, bool usb)
{
    for (const char* sub : {"serial", "dev", "prog"}) fs::create_directories(g_dir / sub);
    // The driver opens no port or device in a folder that others can write in.
    for (const char* own : {"serial", "dev"}) fs::permissions(g_dir / own, fs::perms::owner_all);
    fs::remove(g_dir / "serial" / "COM1");
    fs::remove(exe);
    // TAVREL_LATENCY_DRIVER names another build's driver, to compare the two.
    const char* other = std::getenv("TAVREL_LATENCY_DRIVER");
    fs::copy_file(other != nullptr ? fs::path(other) : fs::path(TAVREL_BIN_DIR) / "Tavrel_Driver", exe);
    fs::remove(exe.parent_path() / "Tavrel.INI");
    tavrel::platform::IniFile ini(exe.parent_path() / "Tavrel.INI");
    ini.WriteBool("Output", "EnabledBoo1", true);
    ini.WriteBool("Comm", "AutoDetectUSBBoo1", usb);
    ini.UpdateFile();
}

}  // namespace

// Whether the case of this name is to run.
bool Wanted(const std::string& name)
{
    const char* cases = std::getenv("TAVREL_LATENCY_CASES");
    if (cases == nullptr || *cases == '\0') return true;
    std::istringstream list(cases);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == name) return true;
    }
    return false;
}

int main(int argc, char** argv)
{
    if (!tavrel::test::XvfbServer::Installed()) {
        std::printf("skipped: Xvfb is not installed\n");
        return 0;
    }
    char tmpl[] = "/tmp/tavrel-latency-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    fs::create_directories(g_dir / "run");
    fs::permissions(g_dir / "run", fs::perms::owner_all);
    tavrel::test::XvfbServer x(kWidth, kHeight);
    if (!x.Start()) {
        std::printf("skipped: %s\n", x.Error().c_str());
        return 0;
    }
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("TAVREL_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
    ::setenv("TAVREL_SERIAL_DIR", (g_dir / "serial").c_str(), 1);
    ::setenv("TAVREL_DEVICE_DIR", (g_dir / "dev").c_str(), 1);
    auto probeOwner = std::make_unique<tavrel::test::XProbe>(x.Display());
    tavrel::test::XProbe& probe = *probeOwner;
    if (!probe.Open()) return 1;
    const fs::path exe = g_dir / "prog" / "Tavrel_Driver";
    const int touches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    // No sensor anywhere: the driver searches for one, serial and USB.
    for (bool usb : {false, true}) {
        if (!Wanted("search")) break;
        Prepare(exe, usb);
        const pid_t driver = SpawnDriver(exe);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const double cpu = CpuOver(driver, std::chrono::seconds(20));
        StopDriver(driver);
        std::printf("%-20s driver CPU while it searches %5.3f ms/s (%.4f %% of a core)\n",
                    usb ? "no sensor, USB on" : "no sensor, serial", cpu, cpu / 10.0);
        std::fflush(stdout);
    }

    for (double rate : {40.0, 100.0}) {
        if (!Wanted("serial" + std::to_string(static_cast<int>(rate)))) continue;
        Prepare(exe, false);
        Scanner scanner;
        SerialSensor sensor(scanner, rate);
        const pid_t driver = SpawnDriver(exe);
        const Result r = Measure(scanner, driver, probe, touches);
        StopDriver(driver);
        const std::string what = "serial, " + std::to_string(static_cast<int>(rate)) + " scans/s";
        Report(what.c_str(), r);
    }
    for (int rate : {40, 100}) {
        if (!Wanted("usb" + std::to_string(rate))) continue;
        Prepare(exe, true);
        Scanner scanner;
        tavrel::sim::SimUsbDevice::Options o;
        o.path = tavrel::sim::SimUsbDevice::PathIn(g_dir / "dev", tavrel::sim::kSensorInterfaceClass, "usb0");
        // The scan's reports follow at once on the device's thread.
        o.nextScan = [&scanner] {
            std::vector<uint8_t> scan = scanner.Next();
            scanner.Sent();
            return scan;
        };
        o.scanIntervalMs = 1000 / rate;
        tavrel::sim::SimUsbDevice device(o);
        const pid_t driver = SpawnDriver(exe);
        const Result r = Measure(scanner, driver, probe, touches);
        StopDriver(driver);
        const std::string what = "USB, " + std::to_string(rate) + " scans/s";
        Report(what.c_str(), r);
    }
    probeOwner.reset();  // before its server goes
    x.Stop();
    fs::remove_all(g_dir);
    return 0;
}
