#pragma once

#include "driver/link/KX5_CommTypes.h"
#include "driver/link/KX5_Usb.h"
#include "platform/DeviceInterface.h"
#include "platform/MainThreadExecutor.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

// The USB sensor front end of the link: opens the device only while the link
// has selected ctUsb, passes its scans on unchanged, and keeps the sensor's
// configuration equal to the requested one by sending a configuration request
// at every status report that differs from it. Main thread only.
//
// Status report from the device, and configuration request to it (8 bytes):
//
//   byte  status report (bits read)     configuration request
//   0     1 0 x x x x x x (type)        0x80
//   1     bit 0: run mode               ReqRunMode
//   2     bits 3..0: cycle size         ReqCycleSize
//   3     -                             0x01
//   4     bits 5..0: mux size           ReqMuxSize
//   5     bits 5..0: max mux size       0x00
//   6     bit 0: mux order              ReqMuxOrder
//   7     -                             0x00
class TKX5_UsbSensor : public TObject {
public:
    TKX5_UsbSensor(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices);
    ~TKX5_UsbSensor() override;

    bool GetOpen() const { return open_; }
    void SetOpen(bool value);
    bool GetDevOpen() const;
    void SetDevOpen(bool value);
    TCommType GetComms() const { return comms_; }
    void SetComms(TCommType value);
    int GetLost() const { return lost_; }
    void SetLost(int value) { lost_ = value; }

    int GetReqRunMode() const { return reqRunMode_; }
    void SetReqRunMode(int value);
    int GetReqCycleSize() const { return reqCycleSize_; }
    void SetReqCycleSize(int value);
    int GetReqMuxSize() const { return reqMuxSize_; }
    void SetReqMuxSize(int value);
    int GetReqMuxOrder() const { return reqMuxOrder_; }
    void SetReqMuxOrder(int value);

    int GetActRunMode() const { return actRunMode_; }
    int GetActCycleSize() const { return actCycleSize_; }
    int GetActMuxSize() const { return actMuxSize_; }
    int GetActMaxMuxSize() const { return actMaxMuxSize_; }
    int GetActMuxOrder() const { return actMuxOrder_; }

    int GetTransferCount() const { return usb_->GetTransferCount(); }
    void SetTransferCount(int value) { usb_->SetTransferCount(value); }
    uint32_t GetDroppedFragments() const { return usb_->GetDroppedFragments(); }

    void DoScanPacket(TObject* theSender, int theLength, const uint8_t* theRawData);
    void DoStatusPacket(TObject* theSender, int theLength, const uint8_t* theRawData);
    void DoChange(TObject* Sender);

    TScanPacketEvent OnScanPacket;
    TNotifyEvent OnChange;

private:
    bool open_ = false;
    TCommType comms_ = ctNone;
    int lost_ = 0;
    int reqRunMode_ = 1;
    int reqCycleSize_ = 8;
    int reqMuxSize_ = 32;
    int reqMuxOrder_ = 0;
    int actRunMode_ = 0;
    int actCycleSize_ = 0;
    int actMuxSize_ = 0;
    int actMaxMuxSize_ = 32;
    int actMuxOrder_ = 0;
    std::unique_ptr<TKX5_Usb> usb_;
};

}  // namespace tavrel
