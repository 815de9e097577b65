/*
 * Plays a USB device on a Unix-domain socket: it cuts scans into small reports, sends them on
 * schedule between periodic status reports, and answers requests to change settings. One thread
 * runs Loop and does the socket work from the end of the constructor to the join in the
 * destructor. Other threads reach it through commands that Run queues and waits for, or through
 * settings and fault counters that the loop picks up as it goes. The lock m_ guards the
 * configuration, the recorded requests and the command queue.
 */
#include "tools/simsensor/SimUsbDevice.h"

#include "tools/simsensor/ScanSchedule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrel::sim {

namespace {

using Clock = std::chrono::steady_clock;

// The first byte of a fragment combines this mark, the last flag and the payload length in the low
// three bits: 0xCC is a last fragment with 4 bytes.
constexpr uint8_t kFragment = 0xC0;
constexpr uint8_t kLastFlag = 0x08;
constexpr uint8_t kStatus = 0x80;
constexpr size_t kPayload = 6;

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Makes the missing folders of the device's path, writable by their owner
// alone whatever the umask: the driver uses no device in a folder that others
// can write in.
void MakeFolders(const std::filesystem::path& folder)
{
    // The walk up ends at the first folder that exists. symlink_status looks at the link itself,
    // so a dangling link counts as existing.
    std::error_code ec;
    if (folder.empty() || std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return;
    MakeFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder.string());
}

}  // namespace

SimUsbDevice::SimUsbDevice(Options options)
    : options_(std::move(options)), scanIntervalMs_(options_.scanIntervalMs), config_(options_.config)
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) ThrowErrno("eventfd");
    // The destructor does not run when a constructor throws, so the event descriptor is closed
    // here. Listening before the thread starts lets a failure reach the caller as an exception,
    // and clients can connect once the constructor returns.
    try {
        MakeFolders(options_.path.parent_path());
        Listen();
    } catch (...) {
        ::close(wakeFd_);
        throw;
    }
    thread_ = std::thread([this] { Loop(); });
}

SimUsbDevice::~SimUsbDevice()
{
    // Set before the wake-up, so that the loop sees it as soon as poll returns. The descriptors
    // are closed after the join because the loop uses them until then.
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    DropClient();
    StopListening();
    ::close(wakeFd_);
}

std::filesystem::path SimUsbDevice::PathIn(const std::filesystem::path& deviceDir, const std::string& guidText,
                                           const std::string& name)
{
    return deviceDir / guidText / name;
}

void SimUsbDevice::Listen()
{
    if (listenFd_ >= 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = options_.path.string();
    if (path.size() >= sizeof addr.sun_path) throw std::system_error(ENAMETOOLONG, std::generic_category(), path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one report.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) ThrowErrno("socket");
    // bind fails when the name already exists, which is why a leftover socket file is unlinked
    // first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        const int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), path);
    }
    listenFd_ = fd;
}

void SimUsbDevice::StopListening()
{
    if (listenFd_ < 0) return;
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(options_.path.c_str());
}

void SimUsbDevice::DropClient()
{
    if (clientFd_ < 0) return;
    ::close(clientFd_);
    clientFd_ = -1;
    connected_ = false;
}

// Each command gets a number, and the caller waits until the loop has finished that many: the
// fifth command returns once commandsDone_ reaches 5. Never call this from a command, since the
// loop would then wait for itself.
void SimUsbDevice::Run(const std::function<void()>& command)
{
    std::unique_lock lk(m_);
    commands_.push_back(command);
    const long ticket = ++commandsPosted_;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    cv_.wait(lk, [&] { return commandsDone_ >= ticket; });
}

void SimUsbDevice::SetSilent(bool silent) { silent_ = silent; }
void SimUsbDevice::SetRefuseRequests(bool refuse) { refuse_ = refuse; }
void SimUsbDevice::SetScanIntervalMs(int ms) { scanIntervalMs_ = std::max(ms, 1); }
void SimUsbDevice::DropFragment(int scans) { dropFragment_ += scans; }
void SimUsbDevice::OffsetPastBuffer(int scans) { offsetPast_ += scans; }
void SimUsbDevice::FragmentCountSeven(int scans) { countSeven_ += scans; }
void SimUsbDevice::UnknownReports(int scans) { unknownReports_ += scans; }

// Both steps run on the loop's thread, which works with these sockets. On return the client is
// gone and there is nothing to connect to until Return.
void SimUsbDevice::Vanish()
{
    Run([this] {
        DropClient();
        StopListening();
    });
}

void SimUsbDevice::Return()
{
    Run([this] { Listen(); });
}

SimUsbConfig SimUsbDevice::Config() const
{
    std::lock_guard lk(m_);
    return config_;
}

int SimUsbDevice::Connections() const { return connections_; }
bool SimUsbDevice::Connected() const { return connected_; }
long SimUsbDevice::ScansSent() const { return scansSent_; }
long SimUsbDevice::FaultsSent() const { return faultsSent_; }

std::vector<SimUsbDevice::Report> SimUsbDevice::Requests() const
{
    std::lock_guard lk(m_);
    return requests_;
}

bool SimUsbDevice::Send(const Report& r)
{
    if (clientFd_ < 0) return false;
    const ssize_t n = ::send(clientFd_, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(r.size())) return true;
    // A reader that does not keep up loses reports, as on the wire; one that
    // has gone is dropped.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) DropClient();
    return false;
}

std::vector<SimUsbDevice::Report> SimUsbDevice::Cut(const std::vector<uint8_t>& scan)
{
    std::vector<Report> out;
    size_t offset = 0;
    // The test comes last so that an empty scan still yields one fragment, 0xC8. A 32-byte scan
    // gives five fragments of 6 bytes and a last one of 2 at offset 30, starting with 0xCA.
    do {
        const size_t n = std::min(kPayload, scan.size() - offset);
        const bool last = offset + n >= scan.size();
        Report r{};
        r[0] = static_cast<uint8_t>(kFragment | (last ? kLastFlag : 0) | n);
        r[1] = static_cast<uint8_t>(offset);
        std::copy_n(scan.begin() + static_cast<std::ptrdiff_t>(offset), n, r.begin() + 2);
        out.push_back(r);
        offset += n;
    } while (offset < scan.size());

    // Uses up one request if there is one. When another thread has just added to the counter the
    // exchange fails and reloads v, so no request is lost.
    auto take = [](std::atomic<int>& counter) {
        int v = counter.load();
        while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
        }
        return v > 0;
    };
    if (take(dropFragment_) && out.size() > 1) {
        // Of six fragments the fourth goes, at offset 18, and the last stays, so the scan ends
        // with a hole.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2));
        ++faultsSent_;
    }
    // The bad fragments carry the last flag: a reader that took them would
    // end the scan with bytes it does not have.
    const auto beforeLast = [&] { return out.end() - 1; };
    if (take(offsetPast_)) {
        out.insert(beforeLast(), Report{static_cast<uint8_t>(kFragment | kLastFlag | 6), 254, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE, 0xEE});
        ++faultsSent_;
    }
    if (take(countSeven_)) {
        out.insert(beforeLast(), Report{static_cast<uint8_t>(kFragment | kLastFlag | 7), 0, 0xDD, 0xDD, 0xDD, 0xDD,
                                        0xDD, 0xDD});
        ++faultsSent_;
    }
    if (take(unknownReports_)) {
        // The top two bits of these three first bytes are 00 or 01, neither a fragment's 11 nor a
        // status report's 10.
        out.insert(out.begin(), Report{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        out.insert(out.begin() + 1, Report{0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        out.insert(beforeLast(), Report{0x3F, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        faultsSent_ += 3;
    }
    return out;
}

void SimUsbDevice::SendScan()
{
    const std::vector<uint8_t> scan = options_.nextScan ? options_.nextScan() : std::vector<uint8_t>{};
    for (const Report& r : Cut(scan)) {
        // Once a report fails to go out, the rest of the scan is left out and the scan is not
        // counted as sent.
        if (!Send(r)) return;
    }
    ++scansSent_;
}

void SimUsbDevice::SendStatus()
{
    const SimUsbConfig c = Config();
    Send(Report{kStatus, static_cast<uint8_t>(c.runMode), static_cast<uint8_t>(c.cycleSize), 0,
                static_cast<uint8_t>(c.muxSize), static_cast<uint8_t>(c.maxMuxSize), static_cast<uint8_t>(c.muxOrder),
                0});
}

void SimUsbDevice::Receive()
{
    Report r{};
    const ssize_t n = ::recv(clientFd_, r.data(), r.size(), MSG_DONTWAIT);
    // A result of 0 means that the client closed its end; a read that would block or was
    // interrupted keeps the client.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        DropClient();
        return;
    }
    if (n != static_cast<ssize_t>(r.size()) || r[0] != kStatus) return;
    {
        std::lock_guard lk(m_);
        requests_.push_back(r);
        if (!refuse_) {
            config_.runMode = r[1] & 0x01;
            config_.cycleSize = r[2] & 0x0F;
            config_.muxSize = std::min(r[4] & 0x3F, config_.maxMuxSize);
            config_.muxOrder = r[6] & 0x01;
        }
    }
    // A refused request gets this reply too, with the unchanged settings. The lock is free by now,
    // as SendStatus takes it again through Config.
    if (!silent_) SendStatus();
}

void SimUsbDevice::Loop()
{
    const auto origin = Clock::now();
    const auto msSinceOrigin = [origin] {
        return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
    };
    ScanSchedule scans(scanIntervalMs_.load());
    scans.Start(msSinceOrigin());
    auto nextStatus = Clock::now();
    while (!stopping_) {
        const auto now = Clock::now();
        const bool sending = clientFd_ >= 0 && !silent_;
        if (sending) {
            if (now >= nextStatus) {
                SendStatus();
                nextStatus = now + std::chrono::milliseconds(options_.statusIntervalMs);
            }
            scans.SetPeriod(scanIntervalMs_.load());
            if (scans.Due(msSinceOrigin())) SendScan();
        }
        // Until the next scan or status report is due; a scan already due
        // (catching up) goes after a short look at the sockets.
        double waitMs = 50.0;
        if (sending) {
            const double untilStatus = std::chrono::duration<double, std::milli>(nextStatus - Clock::now()).count();
            waitMs = std::min({waitMs, untilStatus, scans.NextDeadlineMs() - msSinceOrigin()});
        }
        // Rounding up avoids waking just before the deadline, so 3.2 ms waits 4. The floor of 1
        // keeps poll from spinning, or from waiting without end on a negative value; the cap of 50
        // bounds how long a changed setting goes unnoticed.
        const int pollMs = static_cast<int>(std::clamp(std::ceil(waitMs), 1.0, 50.0));

        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {clientFd_, POLLIN, 0}};
        ::poll(fds, 3, pollMs);
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard lk(m_);
                commands.swap(commands_);
            }
            for (auto& c : commands) c();
            {
                std::lock_guard lk(m_);
                // Counted after the commands have run, so a caller of Run returns to finished
                // work.
                commandsDone_ += static_cast<long>(commands.size());
            }
            cv_.notify_all();
            // A command may have closed or reopened sockets, so the other poll results are stale.
            continue;
        }
        if (listenFd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // The newest connection replaces the old one, then gets a status report at once
                // and a fresh schedule without arrears.
                DropClient();
                clientFd_ = fd;
                connected_ = true;
                ++connections_;
                nextStatus = Clock::now();
                scans.Start(msSinceOrigin());
            }
        }
        // The descriptors are compared because the accept above may have replaced the client, and
        // these poll results would belong to the old one.
        if (clientFd_ >= 0 && fds[2].fd == clientFd_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Receive();
    }
}

}  // namespace tavrel::sim
