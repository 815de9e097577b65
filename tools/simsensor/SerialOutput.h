#pragma once

#include "tools/simsensor/SensorModel.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

namespace tavrel::sim {

struct SerialOutputOptions {
    int port = 1;           // linked as <dir>/COM<port>
    uint32_t baud = 9600;   // the sensor's own line speed
    std::string dir;        // folder of the COMn links; empty: $TAVREL_SERIAL_DIR
    double scanRate = 40.0; // scans a second, or fewer when the line cannot carry them
};

// The serial side of the simulated sensor: a pseudo-terminal whose slave side is
// linked as <dir>/COM<port>, where the driver opens it like a real port. The
// sensor writes each scan as its channel bytes and a zero, byte by byte at the
// line's byte rate (10 bits a byte: start, 8 data, stop).
//
// Each scan goes out one period after the one before, so a late wake-up does
// not slow the rate; after a long stall the missed scans are left out rather
// than sent in a burst (ScanSchedule). Scan k is taken at ScanTimeMs(k) on the
// sensor's own clock, which the scans left out do not move, so a test can
// rebuild the scans with a model of the same description.
//
// Wrong speed: a pseudo-terminal carries bytes unchanged whatever speed its
// ends are set to, so the sensor looks at the speed the reader set on the slave
// side (tcgetattr on the master returns the slave's settings) before each scan.
// When it differs from the sensor's own speed, the reader would see misframed
// bytes, and the sensor sends as many random non-zero bytes in place of the
// scan: the reader's framing finds no zero and loses its frames.
class SerialOutput {
public:
    SerialOutput(SensorDescription description, SerialOutputOptions options);
    SerialOutput(const SerialOutput&) = delete;
    SerialOutput& operator=(const SerialOutput&) = delete;
    ~SerialOutput();

    // Opens the pseudo-terminal, links it and starts sending. False with a
    // message naming what failed.
    bool Start(std::string* error = nullptr);
    // Stops sending, removes the link and closes the pseudo-terminal.
    void Stop();

    std::string LinkPath() const { return linkPath_; }
    std::string SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Milliseconds between scans, and the time of scan k.
    double ScanPeriodMs() const { return periodMs_; }
    uint32_t ScanTimeMs(uint64_t k) const;
    static double ScanPeriodMs(double scanRate, uint32_t baud, int channels);

    // A touch relative to the next scan, from any thread.
    void PlayTouch(const Touch& relative) { inbox_.Push(relative); }
    uint64_t ScansSent() const { return scans_.load(); }
    uint64_t GarbageSent() const { return garbage_.load(); }
    // Scans left out because the sender had fallen far behind its schedule.
    uint64_t ScansSkipped() const { return skipped_.load(); }

private:
    void Loop();
    bool ReaderSpeedMatches() const;

    SensorModel model_;
    TouchInbox inbox_;
    SerialOutputOptions options_;
    double periodMs_;
    std::mt19937 garbageRng_;
    int master_ = -1;
    int portLock_ = -1;  // held while this simulator serves the port
    std::string slavePath_;
    std::string linkPath_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> scans_{0};
    std::atomic<uint64_t> garbage_{0};
    std::atomic<uint64_t> skipped_{0};
    std::thread thread_;
};

}  // namespace tavrel::sim
