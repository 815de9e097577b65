/*
 * Keeps the USB device open while it is both wanted and selected, forwards scans, and steers the
 * device toward the requested configuration. The steering is a loop through the device: a status
 * report updates the act values, a difference from the req values sends a request, and a later
 * report shows whether it took effect.
 */
#include "driver/link/KX5_UsbSensor.h"

#include <algorithm>

namespace tavrel {

TKX5_UsbSensor::TKX5_UsbSensor(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices)
    : usb_(std::make_unique<TKX5_Usb>(executor, devices))
{
    usb_->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) { DoScanPacket(s, n, d); };
    usb_->OnStatusPacket = [this](TObject* s, int n, const uint8_t* d) { DoStatusPacket(s, n, d); };
    usb_->OnChange = [this](TObject* s) { DoChange(s); };
}

TKX5_UsbSensor::~TKX5_UsbSensor()
{
    // The outward events go first, so that closing the device below no longer reaches the owner's
    // handlers.
    OnScanPacket = nullptr;
    OnChange = nullptr;
    SetOpen(false);
    usb_->OnScanPacket = nullptr;
    usb_->OnStatusPacket = nullptr;
    usb_->OnChange = nullptr;
}

void TKX5_UsbSensor::SetOpen(bool value)
{
    open_ = value;
    SetDevOpen(value);
}

bool TKX5_UsbSensor::GetDevOpen() const { return usb_->GetDevOpen(); }

// open_ keeps the wish even when another link type is selected, so SetComms can apply it again on
// a change back to ctUsb.
void TKX5_UsbSensor::SetDevOpen(bool value) { usb_->SetOpen(value && comms_ == ctUsb); }

void TKX5_UsbSensor::SetComms(TCommType value)
{
    comms_ = value;
    SetDevOpen(open_);
}

// These setters send nothing themselves; a new value goes out with the next status report that
// differs from it.
void TKX5_UsbSensor::SetReqRunMode(int value) { reqRunMode_ = std::clamp(value, 0, 1); }
void TKX5_UsbSensor::SetReqCycleSize(int value) { reqCycleSize_ = std::clamp(value, 0, 15); }
void TKX5_UsbSensor::SetReqMuxSize(int value) { reqMuxSize_ = std::clamp(value, 0, 32); }
void TKX5_UsbSensor::SetReqMuxOrder(int value) { reqMuxOrder_ = std::clamp(value, 0, 1); }

void TKX5_UsbSensor::DoScanPacket(TObject*, int theLength, const uint8_t* theRawData)
{
    if (OnScanPacket) OnScanPacket(this, theLength, theRawData);
}

void TKX5_UsbSensor::DoStatusPacket(TObject*, int theLength, const uint8_t* theRawData)
{
    if (theLength != 8 || theRawData == nullptr) return;

    const int runMode = theRawData[1] & 0x01;
    const int cycleSize = theRawData[2] & 0x0F;
    const int muxSize = theRawData[4] & 0x3F;
    const int maxMuxSize = theRawData[5] & 0x3F;
    const int muxOrder = theRawData[6] & 0x01;

    bool changed = false;
    if (runMode != actRunMode_ || cycleSize != actCycleSize_ || muxSize != actMuxSize_ ||
        maxMuxSize != actMaxMuxSize_ || muxOrder != actMuxOrder_) {
        actRunMode_ = runMode;
        actCycleSize_ = cycleSize;
        actMuxSize_ = muxSize;
        actMaxMuxSize_ = maxMuxSize;
        actMuxOrder_ = muxOrder;
        changed = true;
    }

    // The device cannot multiplex more than it says; the link's own request
    // stays as the user set it.
    if (actMaxMuxSize_ < reqMuxSize_) reqMuxSize_ = actMaxMuxSize_;

    if (actRunMode_ != reqRunMode_ || actCycleSize_ != reqCycleSize_ || actMuxSize_ != reqMuxSize_ ||
        actMuxOrder_ != reqMuxOrder_) {
        const uint8_t request[8] = {0x80,
                                    static_cast<uint8_t>(reqRunMode_),
                                    static_cast<uint8_t>(reqCycleSize_),
                                    0x01,
                                    static_cast<uint8_t>(reqMuxSize_),
                                    0x00,
                                    static_cast<uint8_t>(reqMuxOrder_),
                                    0x00};
        usb_->SendPacket(request);
        // Set for a repeated mismatch too, so OnChange fires at each valid report until the device
        // matches.
        changed = true;
    }

    if (changed) DoChange(this);
}

void TKX5_UsbSensor::DoChange(TObject*)
{
    if (OnChange) OnChange(this);
}

}  // namespace tavrel
