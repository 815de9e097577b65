#pragma once

#include "driver/link/KX5_CommTypes.h"
#include "driver/link/UsbScanAssembler.h"
#include "platform/DeviceInterface.h"
#include "platform/MainThreadCall.h"
#include "platform/MainThreadExecutor.h"
#include "shared/TObject.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel {

// The USB sensor's background reader: the one thread of the driver that does
// device I/O. It watches whether the sensor is present, opens and closes it as
// Open asks, writes the pending configuration request, reads 8-byte reports,
// reassembles scans, and hands each scan, status report, byte count and change
// of the open state to the main thread, waiting until the main thread has
// handled it. Every event runs on the main thread.
//
// No lock is held while an event runs, so a handler may call SendPacket or
// set Open. Destruction (on the main thread) returns promptly even while the
// device is silent: reads wait on the device and on a wake-up at once.
class TKX5_Bg_Usb : public TObject {
public:
    static constexpr const char* kSensorInterfaceGuid = "{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}";

    TKX5_Bg_Usb(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices);
    ~TKX5_Bg_Usb() override;

    std::string GetInterfaceGuidStr() const;
    // A text that is not an interface class is stored but leaves the class
    // in use unchanged.
    void SetInterfaceGuidStr(const std::string& text);

    bool GetOpen() const { return open_.load(); }
    void SetOpen(bool value);
    bool GetDevOpen() const { return devOpen_.load(); }

    // Queues an 8-byte configuration request; only the latest one not yet
    // written goes out.
    void SendPacket(const uint8_t* data);

    // Bytes read, in steps of at least 80; main thread only.
    int GetTransferCount() const { return transferCount_; }
    void SetTransferCount(int value) { transferCount_ = value; }

    // Fragments dropped because they named bytes that neither the report nor
    // the scan buffer has.
    uint32_t GetDroppedFragments() const { return droppedFragments_.load(); }

    TScanPacketEvent OnScanPacket;
    TScanPacketEvent OnStatusPacket;
    TNotifyEvent OnChange;

private:
    void Execute();
    void HandleReport(const uint8_t* report, UsbScanAssembler& assembler);
    void SetDevice(std::shared_ptr<platform::ReportDevice> device);
    void WakeDevice();
    void Pause(int ms);
    platform::Guid InterfaceGuid() const;

    // Run on the main thread while the reader waits.
    void ScanHandOver();
    void StatusHandOver();
    void CountHandOver();
    void ChangeHandOver();

    platform::DeviceInterfaces& devices_;
    platform::MainThreadCall call_;

    mutable std::mutex guidMutex_;
    std::string guidText_;
    platform::Guid guid_;

    std::atomic<bool> open_{false};
    std::atomic<bool> devOpen_{false};
    std::atomic<uint32_t> droppedFragments_{0};

    // The open device, for Wake from the main thread; the reader keeps its
    // own reference for the I/O.
    std::mutex deviceMutex_;
    std::shared_ptr<platform::ReportDevice> device_;

    // Pauses of the reader; stopping_ and kicked_ under pauseMutex_.
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::atomic<bool> stopping_{false};
    bool kicked_ = false;

    // The hand-over fields, under cs_, which is held only while bytes are
    // copied.
    std::mutex cs_;
    int pendingCount_ = 0;
    std::array<uint8_t, kUsbScanBufferSize> handScan_{};
    size_t handScanLength_ = 0;
    std::array<uint8_t, kUsbReportSize> handStatus_{};
    std::array<uint8_t, kUsbReportSize> request_{};
    bool requestPending_ = false;

    // Main thread only.
    int transferCount_ = 0;
    std::array<uint8_t, kUsbScanBufferSize> mainScan_{};
    int mainScanLength_ = 0;
    std::array<uint8_t, kUsbReportSize> mainStatus_{};

    std::thread thread_;
};

}  // namespace tavrel
