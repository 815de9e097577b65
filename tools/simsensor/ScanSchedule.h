#pragma once

#include <cstdint>

namespace tavrel::sim {

// When a periodic sender sends: each deadline is the one before plus the
// period, so a sender that wakes late sends its next scan sooner and keeps
// its rate on a busy machine. A sender that has fallen more than the
// largest lag behind (stopped, starved) does not send the scans it missed
// in one burst, which no line could carry: it leaves them out and starts
// again from the time it woke.
//
// Times are milliseconds on the caller's clock, so that a test can drive it.
class ScanSchedule {
public:
    static constexpr double kMaxLagMs = 500.0;

    explicit ScanSchedule(double periodMs, double maxLagMs = kMaxLagMs);

    // The first scan is due at nowMs.
    void Start(double nowMs);
    // From the next deadline on; the one already set stays.
    void SetPeriod(double periodMs);
    double PeriodMs() const { return periodMs_; }

    // True when a scan is due at nowMs; it then counts as sent and the
    // deadline moves on. One scan a call: call again for the next.
    bool Due(double nowMs);

    // The deadline of the scan that Due last let go, and of the next one.
    double LastDeadlineMs() const { return last_; }
    double NextDeadlineMs() const { return next_; }
    uint64_t Sent() const { return sent_; }
    // Scans left out because the sender had fallen too far behind.
    uint64_t Skipped() const { return skipped_; }

private:
    double periodMs_;
    double maxLagMs_;
    double next_ = 0.0;
    double last_ = 0.0;
    uint64_t sent_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace tavrel::sim
