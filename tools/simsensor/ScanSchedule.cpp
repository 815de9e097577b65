/*
 * Decides when a scan is due: after Start(), each Due() that returns true counts one scan and
 * moves the deadline on by a period.
 */
#include "tools/simsensor/ScanSchedule.h"

#include <algorithm>
#include <cmath>

namespace tavrel::sim {

ScanSchedule::ScanSchedule(double periodMs, double maxLagMs)
    : periodMs_(std::max(periodMs, 0.001)), maxLagMs_(std::max(maxLagMs, 0.0))
{
}

void ScanSchedule::Start(double nowMs)
{
    next_ = nowMs;
    last_ = nowMs;
}

void ScanSchedule::SetPeriod(double periodMs) { periodMs_ = std::max(periodMs, 0.001); }

bool ScanSchedule::Due(double nowMs)
{
    if (nowMs < next_) return false;
    const double lag = nowMs - next_;
    // With a period of 10, a lag of 25 and a limit of 20, 2 scans are skipped.
    if (lag > maxLagMs_) {
        // The deadlines passed but the one sent now.
        skipped_ += static_cast<uint64_t>(std::floor(lag / periodMs_));
        next_ = nowMs;
    }
    last_ = next_;
    next_ = last_ + periodMs_;
    ++sent_;
    return true;
}

}  // namespace tavrel::sim
