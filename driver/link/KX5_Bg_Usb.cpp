#include "driver/link/KX5_Bg_Usb.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavrel {

namespace {

// A read waits at most this long before the loop looks round again; a wake-up
// ends it at once.
constexpr int kReadSliceMs = 500;
// Pause of the closed loop between presence tests.
constexpr int kClosedPauseMs = 100;
// Each failed read in a row lengthens the pause by 10 ms, up to a second, so
// a sensor that comes back is read again promptly.
constexpr int kIdleStepMs = 10;
constexpr int kMaxPauseMs = 1000;
// Beyond this the idle count says nothing more (the pause is at its cap).
constexpr int kMaxIdle = kMaxPauseMs / kIdleStepMs;
constexpr int kIdleForPresenceTest = 4;
constexpr int kCountStep = 80;

}  // namespace

TKX5_Bg_Usb::TKX5_Bg_Usb(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices)
    : devices_(devices), call_(executor), guidText_(kSensorInterfaceGuid)
{
    platform::GuidFromString(guidText_, guid_);
    thread_ = std::thread([this] { Execute(); });
}

TKX5_Bg_Usb::~TKX5_Bg_Usb()
{
    OnScanPacket = nullptr;
    OnStatusPacket = nullptr;
    OnChange = nullptr;
    {
        std::lock_guard lk(pauseMutex_);
        std::lock_guard dk(deviceMutex_);
        stopping_ = true;
    }
    pauseCv_.notify_all();
    WakeDevice();
    // Releases a reader that waits for a hand-over; none runs from now on.
    call_.Cancel();
    thread_.join();
}

std::string TKX5_Bg_Usb::GetInterfaceGuidStr() const
{
    std::lock_guard lk(guidMutex_);
    return guidText_;
}

void TKX5_Bg_Usb::SetInterfaceGuidStr(const std::string& text)
{
    std::lock_guard lk(guidMutex_);
    guidText_ = text;
    platform::GuidFromString(text, guid_);
}

platform::Guid TKX5_Bg_Usb::InterfaceGuid() const
{
    std::lock_guard lk(guidMutex_);
    return guid_;
}

void TKX5_Bg_Usb::SetOpen(bool value)
{
    if (open_.exchange(value) == value) return;
    {
        std::lock_guard lk(pauseMutex_);
        kicked_ = true;
    }
    pauseCv_.notify_all();
    WakeDevice();
}

void TKX5_Bg_Usb::SendPacket(const uint8_t* data)
{
    {
        std::lock_guard lk(cs_);
        std::memcpy(request_.data(), data, kUsbReportSize);
        requestPending_ = true;
    }
    WakeDevice();
}

void TKX5_Bg_Usb::SetDevice(std::shared_ptr<platform::ReportDevice> device)
{
    std::lock_guard lk(deviceMutex_);
    device_ = std::move(device);
    devOpen_ = device_ != nullptr;
    // Opened while being stopped: make the first read return at once.
    if (device_ && stopping_) device_->Wake();
}

void TKX5_Bg_Usb::WakeDevice()
{
    std::lock_guard lk(deviceMutex_);
    if (device_) device_->Wake();
}

void TKX5_Bg_Usb::Pause(int ms)
{
    std::unique_lock lk(pauseMutex_);
    pauseCv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return stopping_.load() || kicked_; });
    kicked_ = false;
}

void TKX5_Bg_Usb::Execute()
{
    UsbScanAssembler assembler;
    int idle = 10;  // above the presence threshold: the first loop tests at once
    bool present = false;
    bool reported = false;
    int bytesRead = 0;
    std::shared_ptr<platform::ReportDevice> device;

    while (!stopping_) {
        const bool wanted = open_ && present;
        if (wanted != (device != nullptr)) {
            if (wanted) {
                int error = 0;
                device = devices_.OpenDeviceInterface(InterfaceGuid(), 0, error);
            } else {
                device.reset();
            }
            SetDevice(device);
            bytesRead = 0;
        }

        const auto reportChange = [&] {
            if ((device != nullptr) == reported) return;
            reported = device != nullptr;
            call_.Call([this] { ChangeHandOver(); });
        };
        reportChange();

        if (device) {
            std::array<uint8_t, kUsbReportSize> request{};
            bool send = false;
            {
                std::lock_guard lk(cs_);
                if (requestPending_) {
                    request = request_;
                    requestPending_ = false;
                    send = true;
                }
            }
            if (send) {
                // A lost request is sent again at the sensor's next status report.
                int error = 0;
                device->Write(request.data(), request.size(), error);
            }

            // Every report already queued is read in this one wake-up: a
            // scan arrives as a burst of reports, and waking once per report
            // costs more than the reports themselves.
            int wait = kReadSliceMs;
            bool more = true;
            while (more && device && open_ && !stopping_) {
                std::array<uint8_t, kUsbReportSize> report{};
                size_t length = 0;
                int error = 0;
                more = false;
                switch (device->Read(report.data(), report.size(), length, wait, error)) {
                case platform::ReportDevice::ReadStatus::Nothing:
                    break;
                case platform::ReportDevice::ReadStatus::Gone:
                    // This handle will never read again: close it now and count
                    // the device absent until a presence test finds it, so that a
                    // sensor that returns under the same path is opened afresh.
                    device.reset();
                    SetDevice(nullptr);
                    present = false;
                    bytesRead = 0;
                    idle = std::min(idle + 1, kMaxIdle);
                    reportChange();
                    break;
                case platform::ReportDevice::ReadStatus::Failed:
                    idle = std::min(idle + 1, kMaxIdle);
                    break;
                case platform::ReportDevice::ReadStatus::Report:
                    if (length < kUsbReportSize) {
                        idle = std::min(idle + 1, kMaxIdle);
                        break;
                    }
                    bytesRead += static_cast<int>(kUsbReportSize);
                    idle = 0;
                    if (bytesRead >= kCountStep) {
                        // Handed over with the next scan, or after the burst.
                        std::lock_guard lk(cs_);
                        pendingCount_ += bytesRead;
                        bytesRead = 0;
                    }
                    HandleReport(report.data(), assembler);
                    more = true;
                    wait = 0;
                    break;
                }
            }
        }

        if (!device) {
            Pause(kClosedPauseMs);
            idle = std::min(idle + 1, kMaxIdle);
        } else if (idle > 0) {
            Pause(std::min(idle * kIdleStepMs, kMaxPauseMs));
        }

        if (idle >= kIdleForPresenceTest) {
            int error = 0;
            present = devices_.DeviceInterfacePresent(InterfaceGuid(), 0, error);
        }

        bool counted = false;
        {
            std::lock_guard lk(cs_);
            counted = pendingCount_ > 0;
        }
        if (counted) {
            call_.Call([this] { CountHandOver(); });
        }
    }
    device.reset();
    SetDevice(nullptr);
}

void TKX5_Bg_Usb::HandleReport(const uint8_t* report, UsbScanAssembler& assembler)
{
    switch (UsbReportKindOf(report[0])) {
    case UsbReportKind::Fragment:
        switch (assembler.AddFragment(report)) {
        case UsbScanAssembler::Result::Stored:
            break;
        case UsbScanAssembler::Result::Dropped:
            droppedFragments_ = assembler.Dropped();
            break;
        case UsbScanAssembler::Result::ScanComplete: {
            {
                std::lock_guard lk(cs_);
                handScanLength_ = assembler.ScanLength();
                std::memcpy(handScan_.data(), assembler.Scan(), handScanLength_);
            }
            call_.Call([this] { ScanHandOver(); });
            break;
        }
        }
        break;
    case UsbReportKind::Status:
        {
            std::lock_guard lk(cs_);
            std::memcpy(handStatus_.data(), report, kUsbReportSize);
        }
        call_.Call([this] { StatusHandOver(); });
        break;
    case UsbReportKind::Other:
        break;
    }
}

void TKX5_Bg_Usb::ScanHandOver()
{
    CountHandOver();  // bytes counted since the last hand-over ride along
    if (!OnScanPacket) return;
    {
        std::lock_guard lk(cs_);
        std::memcpy(mainScan_.data(), handScan_.data(), handScanLength_);
        mainScanLength_ = static_cast<int>(handScanLength_);
    }
    OnScanPacket(this, mainScanLength_, mainScan_.data());
}

void TKX5_Bg_Usb::StatusHandOver()
{
    if (!OnStatusPacket) return;
    {
        std::lock_guard lk(cs_);
        mainStatus_ = handStatus_;
    }
    OnStatusPacket(this, static_cast<int>(kUsbReportSize), mainStatus_.data());
}

void TKX5_Bg_Usb::CountHandOver()
{
    std::lock_guard lk(cs_);
    // Held at the top rather than wrapped: with nobody clearing it, days of
    // reports would otherwise run past the int.
    const long long sum = static_cast<long long>(transferCount_) + pendingCount_;
    transferCount_ = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
    pendingCount_ = 0;
}

void TKX5_Bg_Usb::ChangeHandOver()
{
    if (OnChange) OnChange(this);
}

}  // namespace tavrel
