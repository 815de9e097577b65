/*
 * Plays a report device in memory: the caller scripts what happens, and the devices handed out act
 * on it. The owner and its devices share one state under one mutex. Push and PushFailures fill it,
 * Read drains it, and Write records what was sent. Whatever may end a waiting read signals the
 * shared condition variable, so a read in another thread returns without sitting out its time.
 * Queued reports belong to the state and not to a device, so they outlast a hang-up and go to
 * whichever device reads next.
 */
#include "platform/fake/FakeDeviceInterfaces.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace tavrel::platform {

// Held by shared_ptr from the owner and from each device, so a device may outlive the owner. The
// mutex guards every other field.
struct FakeDeviceInterfaces::State {
    std::mutex m;
    std::condition_variable cv;
    bool present = false;
    int openError = 0;
    std::deque<Report> reports;
    int failures = 0;
    std::vector<Report> written;
    int opens = 0;
    int closes = 0;
    int generation = 0;  // raised by HangUp: devices of older generations are gone
    long reads = 0;
    int waiting = 0;
    long presenceTests = 0;
};

class FakeDeviceInterfaces::Device final : public ReportDevice {
public:
    Device(std::shared_ptr<State> s, int generation) : s_(std::move(s)), generation_(generation) {}
    ~Device() override
    {
        std::lock_guard lk(s_->m);
        ++s_->closes;
    }

    ReadStatus Read(uint8_t* buffer, size_t size, size_t& length, int maxWaitMs, int& error) override
    {
        length = 0;
        error = 0;
        std::unique_lock lk(s_->m);
        ++s_->reads;
        s_->cv.notify_all();
        // Only a read that may wait counts as waiting for the next report.
        const int waits = maxWaitMs > 0 ? 1 : 0;
        s_->waiting += waits;
        // The condition is tested before any waiting, so what is already queued returns at once. A
        // negative wait becomes 0, a plain poll. The mutex is released while waiting, which lets
        // the other methods in.
        s_->cv.wait_for(lk, std::chrono::milliseconds(std::max(maxWaitMs, 0)), [&] {
            return woken_ || Gone() || s_->failures > 0 || !s_->reports.empty();
        });
        s_->waiting -= waits;
        // A wake goes first and takes nothing from the queues. The flag is kept until a read uses
        // it up, so a wake sent between reads is not lost, while two before one read count as one.
        if (woken_) {
            woken_ = false;
            return ReadStatus::Nothing;
        }
        if (Gone()) {
            error = ENODEV;
            return ReadStatus::Gone;
        }
        // Failures go before reports whatever the order they were queued in: one report and then
        // two failures read as Failed, Failed, Report.
        if (s_->failures > 0) {
            --s_->failures;
            error = EIO;
            return ReadStatus::Failed;
        }
        if (s_->reports.empty()) return ReadStatus::Nothing;
        const Report r = std::move(s_->reports.front());
        s_->reports.pop_front();
        // A report longer than the buffer is cut and its rest lost, as it has left the queue: 64
        // bytes read into 16 give length 16. An empty report still returns Report, with length 0.
        length = std::min(size, r.size());
        if (length > 0) std::memcpy(buffer, r.data(), length);
        return ReadStatus::Report;
    }

    bool Write(const uint8_t* data, size_t size, int& error) override
    {
        std::lock_guard lk(s_->m);
        if (Gone()) {
            error = ENODEV;
            return false;
        }
        s_->written.emplace_back(data, data + size);
        s_->cv.notify_all();
        error = 0;
        return true;
    }

    void Wake() override
    {
        std::lock_guard lk(s_->m);
        woken_ = true;
        s_->cv.notify_all();
    }

private:
    // Call with the mutex held. A device opened at generation 0 is gone once HangUp makes it 1;
    // one opened after that carries 1 and works.
    bool Gone() const { return generation_ != s_->generation; }

    std::shared_ptr<State> s_;
    int generation_;
    bool woken_ = false;  // under s_->m
};

FakeDeviceInterfaces::FakeDeviceInterfaces() : state_(std::make_shared<State>()) {}
FakeDeviceInterfaces::~FakeDeviceInterfaces() = default;

std::unique_ptr<ReportDevice> FakeDeviceInterfaces::OpenDeviceInterface(const Guid&, unsigned, int& error)
{
    std::lock_guard lk(state_->m);
    if (!state_->present) {
        error = ENODEV;
        return nullptr;
    }
    if (state_->openError != 0) {
        error = state_->openError;
        return nullptr;
    }
    ++state_->opens;
    error = 0;
    return std::make_unique<Device>(state_, state_->generation);
}

bool FakeDeviceInterfaces::DeviceInterfacePresent(const Guid&, unsigned, int& error)
{
    std::lock_guard lk(state_->m);
    ++state_->presenceTests;
    error = state_->present ? 0 : ENODEV;
    return state_->present;
}

void FakeDeviceInterfaces::SetPresent(bool present)
{
    std::lock_guard lk(state_->m);
    // Touches only later opens and presence tests; devices already open go on until HangUp.
    state_->present = present;
}

void FakeDeviceInterfaces::SetOpenError(int error)
{
    std::lock_guard lk(state_->m);
    state_->openError = error;
}

void FakeDeviceInterfaces::Push(Report report)
{
    std::lock_guard lk(state_->m);
    state_->reports.push_back(std::move(report));
    state_->cv.notify_all();
}

void FakeDeviceInterfaces::PushFailures(int count)
{
    std::lock_guard lk(state_->m);
    state_->failures += count;
    state_->cv.notify_all();
}

void FakeDeviceInterfaces::HangUp()
{
    std::lock_guard lk(state_->m);
    ++state_->generation;
    state_->cv.notify_all();
}

std::vector<FakeDeviceInterfaces::Report> FakeDeviceInterfaces::Written() const
{
    std::lock_guard lk(state_->m);
    return state_->written;
}

int FakeDeviceInterfaces::Opens() const
{
    std::lock_guard lk(state_->m);
    return state_->opens;
}

int FakeDeviceInterfaces::Closes() const
{
    std::lock_guard lk(state_->m);
    return state_->closes;
}

int FakeDeviceInterfaces::OpenNow() const
{
    std::lock_guard lk(state_->m);
    return state_->opens - state_->closes;
}

long FakeDeviceInterfaces::Reads() const
{
    std::lock_guard lk(state_->m);
    return state_->reads;
}

bool FakeDeviceInterfaces::Waiting() const
{
    std::lock_guard lk(state_->m);
    // A reader stays counted until it has the mutex again, so right after a Push the count alone
    // would still say it waits; the queues must be empty too.
    return state_->waiting > 0 && state_->reports.empty() && state_->failures == 0;
}

long FakeDeviceInterfaces::PresenceTests() const
{
    std::lock_guard lk(state_->m);
    return state_->presenceTests;
}

size_t FakeDeviceInterfaces::Queued() const
{
    std::lock_guard lk(state_->m);
    return state_->reports.size();
}

}  // namespace tavrel::platform
