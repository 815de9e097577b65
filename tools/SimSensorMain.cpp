// tavrel-simsensor: the simulated touch sensor on a serial port or as a USB
// device, for tests and the demo. See Usage() below.

#include "platform/StandardStreams.h"
#include "tools/simsensor/ControlFifo.h"
#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SerialOutput.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>
#include <system_error>
#include <string>
#include <thread>

namespace {

// Set by the signal handler and polled by both run loops. volatile sig_atomic_t is the type a
// handler may write portably. Nothing here sets it back to 0, so one signal ends the run for good.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// The stream is a parameter because the text goes to stdout when asked for and to stderr after an
// unknown option.
void Usage(std::FILE* to)
{
    std::fputs(
        "usage: tavrel-simsensor [options]\n"
        "Simulates the touch sensor on a serial port: a pseudo-terminal linked as\n"
        "<dir>/COM<port>, sending zero-terminated scans at the line's byte rate.\n"
        "With --usb, simulates the USB sensor instead: a SOCK_SEQPACKET socket at\n"
        "<dir>/{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}/<name>, sending each scan as\n"
        "8-byte fragment reports, a status report every 100 ms, and adopting the\n"
        "driver's configuration requests.\n"
        "\n"
        "  --port N          COM port number 1..8 (default 1)\n"
        "  --baud B          line speed 1200..38400 (default 9600)\n"
        "  --dir D           folder of the COMn link (default $TAVREL_SERIAL_DIR), or\n"
        "                    with --usb the device folder (default $TAVREL_DEVICE_DIR)\n"
        "  --usb             the USB sensor instead of the serial one\n"
        "  --name N          with --usb, the device's entry in its class folder\n"
        "                    (default usb0)\n"
        "  --refuse          with --usb, refuse every configuration request\n"
        "  --channels X,Y    sensing channels per axis (default 16,16)\n"
        "  --rate R          scans a second, at most what the line carries (default 40)\n"
        "  --touch x,y,t1,t2[,s]\n"
        "                    a touch at (x,y), fractions 0..1 of the sensor, from t1 to\n"
        "                    t2 ms after the start, of strength s counts (default 60);\n"
        "                    may be given more than once\n"
        "  --script FILE     touches from a file, one a line: touch x y t1 t2 [s]\n"
        "  --random          random one- and two-finger touches as well\n"
        "  --noise N         noise in counts (default 1.5)\n"
        "  --drift N         slow drift in counts (default 3)\n"
        "  --seed N          seed of noise and random touches (default 1)\n"
        "  --duration MS     stop after this many ms (default: run until SIGINT/SIGTERM)\n"
        "  --control PATH    take touches while running from a named pipe made at PATH,\n"
        "                    one a line: touch x y t1 t2 [s], times from their arrival\n"
        "\n"
        "  --play x,y,t1,t2[,s] --control PATH\n"
        "                    do not simulate: send the touch (times from now) to the\n"
        "                    simulator running with that control pipe, and end; may be\n"
        "                    given more than once\n",
        to);
}

// Accepts the text only if all of it is a decimal number within lo..hi, so "12x" and "" fail. On
// failure *out keeps its old value, which callers rely on for their defaults.
bool ParseInt(const std::string& text, long lo, long hi, long* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseFloat(const std::string& text, double lo, double hi, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is negated as a whole so that NaN, which strtod accepts as text, fails it
    // too. An overflow gives an infinite value and fails against the finite bounds, so errno is
    // not needed here.
    if (end == text.c_str() || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

// Takes the control pipe's touch lines into the inbox; other lines are
// reported and ignored.
void ServeControl(tavrel::sim::ControlFifo& control, tavrel::sim::TouchInbox* inbox,
                  void (*play)(void*, const tavrel::sim::Touch&), void* target, std::chrono::milliseconds wait)
{
    // Poll() is also the pause of the run loops: without a pipe it just waits out the time. It
    // calls the lambda before it returns, so capturing by reference is fine.
    control.Poll(wait, [&](const std::string& line) {
        // Each line is parsed as a script of its own, so a bad one is dropped without affecting
        // the lines before or after it.
        std::istringstream in(line);
        std::string error;
        const auto touches = tavrel::sim::ParseScript(in, &error);
        if (!touches) {
            std::fprintf(stderr, "tavrel-simsensor: control: %s\n", error.c_str());
            return;
        }
        for (const tavrel::sim::Touch& t : *touches) {
            // The caller passes either an inbox (USB) or a play function with its target (serial),
            // and null for the other.
            if (inbox != nullptr) inbox->Push(t);
            if (play != nullptr) play(target, t);
        }
    });
}

// A negative duration means no limit, while 0 is due at the first check. The steady clock keeps
// changes of the system time from ending a run early or late.
bool StopDue(std::chrono::steady_clock::time_point start, long durationMs)
{
    return g_stop != 0 ||
           (durationMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(durationMs));
}

// Runs the USB simulation until StopDue() and returns the exit code: 2 without a device folder, 1
// if the device cannot be made, else 0. Of the serial options only dir and scanRate are used.
int RunUsb(tavrel::sim::SensorDescription desc, const tavrel::sim::SerialOutputOptions& serial,
           const std::string& name, bool refuse, long durationMs, tavrel::sim::ControlFifo& control)
{
    std::string dir = serial.dir;
    if (dir.empty()) {
        const char* env = std::getenv("TAVREL_DEVICE_DIR");
        // --dir wins over the variable, and a variable that is set but empty counts as not set.
        if (env == nullptr || *env == '\0') {
            std::fputs("tavrel-simsensor: --usb needs --dir or TAVREL_DEVICE_DIR\n", stderr);
            return 2;
        }
        dir = env;
    }
    // Taken now because desc is moved into the model on the next line.
    const int channels = desc.xChannels + desc.yChannels;
    // The model and the inbox are declared before the device because its scan callback holds
    // references to them: locals are destroyed in reverse order, so both outlive the device on
    // every way out.
    tavrel::sim::SensorModel model(std::move(desc));
    tavrel::sim::TouchInbox inbox;
    const auto start = std::chrono::steady_clock::now();

    tavrel::sim::SimUsbDevice::Options o;
    o.path = tavrel::sim::SimUsbDevice::PathIn(dir, tavrel::sim::kSensorInterfaceClass, name);
    // Called on the device's own thread only, so the model needs no lock.
    o.nextScan = [&model, &inbox, start] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The main loop pushes touches into the inbox and the device's thread takes them out here.
        // Draining before NextScan(), with the same time, lets a touch that has just arrived count
        // for this very scan.
        inbox.DrainInto(model, static_cast<uint32_t>(ms.count()));
        return model.NextScan(static_cast<uint32_t>(ms.count()));
    };
    // The period in whole milliseconds, rounded to the nearest: rate 40 gives 25, rate 30 gives
    // 33. Rate 10000 would round to 0, so 1 ms is the shortest period.
    o.scanIntervalMs = std::max(1, static_cast<int>(1000.0 / serial.scanRate + 0.5));
    std::unique_ptr<tavrel::sim::SimUsbDevice> device;
    try {
        device = std::make_unique<tavrel::sim::SimUsbDevice>(o);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "tavrel-simsensor: cannot offer %s: %s\n", o.path.c_str(), e.what());
        return 1;
    }
    device->SetRefuseRequests(refuse);
    std::printf("USB sensor at %s, %d channels, a scan every %d ms\n", o.path.c_str(), channels, o.scanIntervalMs);
    // Output to a pipe or file is buffered in full, so without the flush a script waiting for this
    // line would not see it until the end.
    std::fflush(stdout);

    while (!StopDue(start, durationMs)) ServeControl(control, &inbox, nullptr, nullptr, std::chrono::milliseconds(20));
    // Both counts have to be read before reset() destroys the device.
    const long scans = device->ScansSent();
    const size_t requests = device->Requests().size();
    device.reset();
    std::printf("sent %ld scans, received %zu configuration requests\n", scans, requests);
    return 0;
}

}  // namespace

// Reads all options first, then takes one of three ways: send the --play touches and end, run the
// USB device, or run the serial output. The exit code is 2 for wrong usage, 1 for a failure while
// starting or sending, and 0 otherwise.
int main(int argc, char** argv)
{
    tavrel::platform::OpenMissingStandardStreams();
    tavrel::sim::SensorDescription desc;
    tavrel::sim::SerialOutputOptions options;
    // Negative means no limit. --duration itself accepts only 0 and up.
    long durationMs = -1;
    bool usb = false;
    bool refuse = false;
    std::string usbName = "usb0";
    std::string controlPath;
    std::vector<std::string> plays;

    // A repeated option replaces its earlier value, except --touch, --script and --play, which add
    // to a list. Options with a value advance i a second time inside the loop.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--random") {
            desc.randomTouches = true;
            continue;
        }
        if (arg == "--usb") {
            usb = true;
            continue;
        }
        if (arg == "--refuse") {
            refuse = true;
            continue;
        }
        // Checked before the value is fetched, so that an unknown last option is reported as
        // unknown and not as lacking a value. A new option with a value needs an entry here and a
        // branch below; with the entry alone it would be accepted and do nothing.
        static const char* const kValueOptions[] = {"--port",  "--baud",   "--dir",     "--name",  "--channels",
                                                    "--rate",  "--touch",  "--script",  "--control", "--play",
                                                    "--noise", "--drift",  "--seed",    "--duration"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) == std::end(kValueOptions)) {
            std::fprintf(stderr, "tavrel-simsensor: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tavrel-simsensor: %s needs a value\n", arg.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        long n = 0;
        double f = 0;
        // Stays true for options that take any text, such as --dir. A branch that fails may leave
        // error empty and gets the general message below.
        bool ok = true;
        std::string error;
        if (arg == "--port") {
            // On failure n is still 0 and gets stored, but the check after the chain ends the
            // program before the port is used.
            ok = ParseInt(value, 1, 8, &n);
            options.port = static_cast<int>(n);
        } else if (arg == "--baud") {
            ok = ParseInt(value, 1, 115200, &n);
            options.baud = static_cast<uint32_t>(n);
        } else if (arg == "--dir") {
            options.dir = value;
        } else if (arg == "--name") {
            // The name becomes one entry in the class folder, so a slash, "." or ".." would lead
            // to some other place.
            ok = !value.empty() && value.find('/') == std::string::npos && value != "." && value != "..";
            usbName = value;
        } else if (arg == "--channels") {
            long x = 0, y = 0;
            const auto comma = value.find(',');
            // Splits at the first comma. ParseInt() wants its whole text to be a number, so a
            // third value as in "16,16,1" fails. "20,45" passes with a sum of 65, while "40,30"
            // fails with 70.
            ok = comma != std::string::npos && ParseInt(value.substr(0, comma), 1, 64, &x) &&
                 ParseInt(value.substr(comma + 1), 1, 64, &y) && x + y <= 65;
            desc.xChannels = static_cast<int>(x);
            desc.yChannels = static_cast<int>(y);
            if (!ok) error = "--channels X,Y: 1..64 each, at most 65 together";
        } else if (arg == "--rate") {
            ok = ParseFloat(value, 0.1, 10000, &f);
            options.scanRate = f;
        } else if (arg == "--touch") {
            auto t = tavrel::sim::ParseTouch(value, &error);
            ok = t.has_value();
            if (ok) desc.touches.push_back(*t);
        } else if (arg == "--script") {
            std::ifstream in(value);
            if (!in) {
                error = "cannot read script " + value;
                ok = false;
            } else {
                // Script touches are appended, so several scripts and --touch options add up in
                // the order given.
                auto touches = tavrel::sim::ParseScript(in, &error);
                ok = touches.has_value();
                if (ok) desc.touches.insert(desc.touches.end(), touches->begin(), touches->end());
                else error = value + ": " + error;
            }
        } else if (arg == "--control") {
            ok = !value.empty();
            controlPath = value;
        } else if (arg == "--play") {
            auto t = tavrel::sim::ParseTouch(value, &error);
            ok = t.has_value();
            if (ok) {
                // Rewrites the touch as a line of the control pipe: 0.5,0.5,0,200,80 becomes
                // "touch 0.5 0.5 0 200 80". It is kept until all options are read, since --control
                // may come after --play.
                std::ostringstream line;
                line << "touch " << t->x << ' ' << t->y << ' ' << t->fromMs << ' ' << t->toMs << ' ' << t->strength;
                plays.push_back(line.str());
            }
        } else if (arg == "--noise") {
            ok = ParseFloat(value, 0, 100, &f);
            desc.noise = static_cast<float>(f);
        } else if (arg == "--drift") {
            ok = ParseFloat(value, 0, 100, &f);
            desc.driftAmplitude = static_cast<float>(f);
        } else if (arg == "--seed") {
            // The upper bound is the largest 32-bit value, so the cast below loses nothing.
            ok = ParseInt(value, 0, 4294967295L, &n);
            desc.seed = static_cast<uint32_t>(n);
        } else if (arg == "--duration") {
            // The limit of 2^40 ms, nearly 35 years, is about 1.1e18 in nanoseconds, so comparing
            // it with a clock that counts those still fits in 64 bits.
            ok = ParseInt(value, 0, 1L << 40, &durationMs);
        }
        if (!ok) {
            std::fprintf(stderr, "tavrel-simsensor: %s\n",
                         error.empty() ? ("bad value for " + arg + ": " + value).c_str() : error.c_str());
            return 2;
        }
    }

    if (!plays.empty()) {
        if (controlPath.empty()) {
            std::fputs("tavrel-simsensor: --play needs --control PATH of the running simulator\n", stderr);
            return 2;
        }
        // Sent one by one in the order given. The first failure ends the program, and lines
        // already sent stay sent.
        for (const std::string& line : plays) {
            std::string error;
            if (!tavrel::sim::ControlFifo::Send(controlPath, line, &error)) {
                std::fprintf(stderr, "tavrel-simsensor: %s\n", error.c_str());
                return 1;
            }
        }
        return 0;
    }

    // Lives until main returns, when its destructor removes the pipe. Left unopened it is still
    // usable, as Poll() then only waits.
    tavrel::sim::ControlFifo control;
    if (!controlPath.empty()) {
        std::string error;
        if (!control.Open(controlPath, &error)) {
            std::fprintf(stderr, "tavrel-simsensor: %s\n", error.c_str());
            return 1;
        }
    }

    // By default these signals would end the process without running destructors and leave the
    // control pipe behind. With the handler the loops finish and main returns normally.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A write to a connection or pipe whose other end has gone then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Read before desc is moved away, which happens on either way below.
    const int channels = desc.xChannels + desc.yChannels;
    if (usb) return RunUsb(std::move(desc), options, usbName, refuse, durationMs, control);
    tavrel::sim::SerialOutput out(std::move(desc), options);
    std::string error;
    if (!out.Start(&error)) {
        std::fprintf(stderr, "tavrel-simsensor: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s -> %s at %u baud, %d channels, a scan every %.3f ms\n", out.LinkPath().c_str(),
                out.SlavePath().c_str(), options.baud, channels, out.ScanPeriodMs());
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    while (g_stop == 0) {
        // Checked between waits of up to 20 ms, so a run can last slightly longer than asked.
        if (durationMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(durationMs)) break;
        // play is a plain function pointer, which a lambda with captures cannot convert to. The
        // output therefore travels as the void* target and is cast back to exactly the type it was
        // passed as.
        ServeControl(
            control, nullptr,
            [](void* target, const tavrel::sim::Touch& t) { static_cast<tavrel::sim::SerialOutput*>(target)->PlayTouch(t); },
            &out, std::chrono::milliseconds(20));
    }
    out.Stop();
    // Scans sent while the reader's port was at another speed arrive as noise,
    // as they would on a real line: the driver's speed search causes them.
    std::printf("sent %llu scans, and %llu more as noise while the reader listened at another speed\n",
                static_cast<unsigned long long>(out.ScansSent()), static_cast<unsigned long long>(out.GarbageSent()));
    return 0;
}
