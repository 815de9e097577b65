#pragma once

#include "driver/link/KX5_Bg_Usb.h"
#include "platform/DeviceInterface.h"
#include "platform/MainThreadExecutor.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

// The USB report reader as a component: owns the reader thread and fires its
// events again with itself as the sender, on the main thread.
class TKX5_Usb : public TObject {
public:
    TKX5_Usb(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices);
    ~TKX5_Usb() override;

    bool GetOpen() const { return open_; }
    void SetOpen(bool value);
    bool GetDevOpen() const;
    void SetDevOpen(bool value);

    int GetTransferCount() const;
    void SetTransferCount(int value);
    uint32_t GetDroppedFragments() const;

    // Queues the first 8 bytes of data as the next configuration request.
    void SendPacket(const uint8_t* data);

    void DoScanPacket(TObject* theSender, int theLength, const uint8_t* theRawData);
    void DoStatusPacket(TObject* theSender, int theLength, const uint8_t* theRawData);
    void DoChange(TObject* Sender);

    TScanPacketEvent OnScanPacket;
    TScanPacketEvent OnStatusPacket;
    TNotifyEvent OnChange;

private:
    bool open_ = false;
    std::unique_ptr<TKX5_Bg_Usb> thread_;
};

}  // namespace tavrel
