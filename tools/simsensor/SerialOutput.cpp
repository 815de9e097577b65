#include "tools/simsensor/SerialOutput.h"

#include "platform/SerialPort.h"
#include "tools/simsensor/ScanSchedule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tavrel::sim {
namespace {

bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

double SerialOutput::ScanPeriodMs(double scanRate, uint32_t baud, int channels)
{
    const double lineMs = (channels + 1) * 10.0 * 1000.0 / baud;
    const double wantedMs = scanRate > 0.0 ? 1000.0 / scanRate : 0.0;
    return std::max(lineMs, wantedMs);
}

SerialOutput::SerialOutput(SensorDescription description, SerialOutputOptions options)
    : model_(std::move(description)),
      options_(std::move(options)),
      periodMs_(ScanPeriodMs(options_.scanRate, options_.baud, model_.Channels())),
      garbageRng_(model_.Description().seed ^ 0x2545f491u)
{
    if (options_.dir.empty()) {
        const char* dir = std::getenv("TAVREL_SERIAL_DIR");
        if (dir != nullptr) options_.dir = dir;
    }
}

SerialOutput::~SerialOutput() { Stop(); }

uint32_t SerialOutput::ScanTimeMs(uint64_t k) const
{
    return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(static_cast<double>(k) * periodMs_)));
}

bool SerialOutput::Start(std::string* error)
{
    speed_t speed;
    if (!platform::PosixSerialPort::TermiosSpeed(options_.baud, &speed)) {
        if (error) *error = "unsupported speed " + std::to_string(options_.baud);
        return false;
    }
    if (options_.port < 1 || options_.port > 8) {
        if (error) *error = "port must be 1..8";
        return false;
    }
    if (options_.dir.empty()) {
        if (error) *error = "no folder for the port link (--dir or TAVREL_SERIAL_DIR)";
        return false;
    }
    // One simulator per port and folder: a second one would replace the link
    // that a running driver may be reading through. The lock file stays; the
    // kernel drops the lock when its holder ends, however it ends.
    const std::string lockPath = options_.dir + "/.COM" + std::to_string(options_.port) + ".lock";
    portLock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (portLock_ < 0) return Fail(error, "opening " + lockPath);
    if (::flock(portLock_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (held && error) {
            *error = "COM" + std::to_string(options_.port) + " in " + options_.dir +
                     " is already served by another simulated sensor";
        } else {
            Fail(error, "locking " + lockPath);
        }
        Stop();
        return false;
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ == -1) return Fail(error, "posix_openpt");
    const char* name = nullptr;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || (name = ::ptsname(master_)) == nullptr) {
        Fail(error, "pseudo-terminal set-up");
        Stop();
        return false;
    }
    slavePath_ = name;

    // The line starts raw at the sensor's own speed; a reader sets its own.
    termios tio{};
    if (::tcgetattr(master_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(master_, TCSANOW, &tio);
    }

    linkPath_ = options_.dir + "/COM" + std::to_string(options_.port);
    struct stat st {};
    if (::lstat(linkPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(linkPath_.c_str());  // a stale link
    if (::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
        Fail(error, "linking " + linkPath_);
        linkPath_.clear();
        Stop();
        return false;
    }
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void SerialOutput::Stop()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (!linkPath_.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath_) ::unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    if (master_ != -1) ::close(master_);
    master_ = -1;
    if (portLock_ != -1) ::close(portLock_);
    portLock_ = -1;
}

bool SerialOutput::ReaderSpeedMatches() const
{
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) return true;
    speed_t own;
    platform::PosixSerialPort::TermiosSpeed(options_.baud, &own);
    return ::cfgetispeed(&tio) == own && ::cfgetospeed(&tio) == own;
}

void SerialOutput::Loop()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double byteMs = 10.0 * 1000.0 / options_.baud;
    std::vector<uint8_t> frame;
    size_t sent = 0;
    double frameStartMs = 0.0;
    uint64_t k = 0;
    uint8_t drain[256];
    ScanSchedule schedule(periodMs_);
    schedule.Start(0.0);

    while (!stop_) {
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (sent == frame.size() && schedule.Due(now)) {
            // The reader's speed is checked at every scan, so a reader that
            // changes speed sees the change from the next scan on.
            inbox_.DrainInto(model_, ScanTimeMs(k));
            frame = model_.NextScan(ScanTimeMs(k));
            frame.push_back(0);
            if (ReaderSpeedMatches()) {
                ++scans_;
            } else {
                // As long as the scan would take on the line, and no zero at all.
                for (uint8_t& b : frame) b = static_cast<uint8_t>(1 + garbageRng_() % 255u);
                ++garbage_;
            }
            frameStartMs = schedule.LastDeadlineMs();
            skipped_ = schedule.Skipped();
            sent = 0;
            ++k;
        }
        if (sent < frame.size()) {
            const auto due =
                std::min(frame.size(), static_cast<size_t>((now - frameStartMs) / byteMs) + 1);
            if (due > sent) {
                // A line does not wait for its listener: what the pseudo-terminal
                // cannot take (nobody reading) is gone.
                [[maybe_unused]] const ssize_t put = ::write(master_, frame.data() + sent, due - sent);
                sent = due;
            }
        }
        // The driver sends nothing, but whatever comes back must not fill up.
        while (::read(master_, drain, sizeof drain) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

}  // namespace tavrel::sim
