// tavrel-simsensor: the simulated touch sensor on a serial port, for tests and
// the demo. See Usage() below.

#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SerialOutput.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void Usage(std::FILE* to)
{
    std::fputs(
        "usage: tavrel-simsensor [options]\n"
        "Simulates the touch sensor on a serial port: a pseudo-terminal linked as\n"
        "<dir>/COM<port>, sending zero-terminated scans at the line's byte rate.\n"
        "\n"
        "  --port N          COM port number 1..8 (default 1)\n"
        "  --baud B          line speed 1200..38400 (default 9600)\n"
        "  --dir D           folder of the COMn link (default $TAVREL_SERIAL_DIR)\n"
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
        "  --duration MS     stop after this many ms (default: run until SIGINT/SIGTERM)\n",
        to);
}

bool ParseInt(const std::string& text, long lo, long hi, long* out)
{
    char* end = nullptr;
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
    if (end == text.c_str() || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    tavrel::sim::SensorDescription desc;
    tavrel::sim::SerialOutputOptions options;
    long durationMs = -1;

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
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tavrel-simsensor: %s needs a value\n", arg.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        long n = 0;
        double f = 0;
        bool ok = true;
        std::string error;
        if (arg == "--port") {
            ok = ParseInt(value, 1, 8, &n);
            options.port = static_cast<int>(n);
        } else if (arg == "--baud") {
            ok = ParseInt(value, 1, 115200, &n);
            options.baud = static_cast<uint32_t>(n);
        } else if (arg == "--dir") {
            options.dir = value;
        } else if (arg == "--channels") {
            long x = 0, y = 0;
            const auto comma = value.find(',');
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
                auto touches = tavrel::sim::ParseScript(in, &error);
                ok = touches.has_value();
                if (ok) desc.touches.insert(desc.touches.end(), touches->begin(), touches->end());
                else error = value + ": " + error;
            }
        } else if (arg == "--noise") {
            ok = ParseFloat(value, 0, 100, &f);
            desc.noise = static_cast<float>(f);
        } else if (arg == "--drift") {
            ok = ParseFloat(value, 0, 100, &f);
            desc.driftAmplitude = static_cast<float>(f);
        } else if (arg == "--seed") {
            ok = ParseInt(value, 0, 4294967295L, &n);
            desc.seed = static_cast<uint32_t>(n);
        } else if (arg == "--duration") {
            ok = ParseInt(value, 0, 1L << 40, &durationMs);
        } else {
            std::fprintf(stderr, "tavrel-simsensor: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "tavrel-simsensor: %s\n",
                         error.empty() ? ("bad value for " + arg + ": " + value).c_str() : error.c_str());
            return 2;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int channels = desc.xChannels + desc.yChannels;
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
        if (durationMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(durationMs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.Stop();
    std::printf("sent %llu scans, %llu garbage frames\n", static_cast<unsigned long long>(out.ScansSent()),
                static_cast<unsigned long long>(out.GarbageSent()));
    return 0;
}
