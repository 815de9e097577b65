/*
 * Passes settings and requests straight down to the owned reader thread object, and brings its
 * three events back up through the Do methods, which fire them again with this object as the
 * sender. SetOpen records the wished state and then applies it, while SetDevOpen applies a state
 * and leaves the recorded one alone.
 */
#include "driver/link/KX5_Usb.h"

namespace tavrel {

TKX5_Usb::TKX5_Usb(platform::MainThreadExecutor& executor, platform::DeviceInterfaces& devices)
    : thread_(std::make_unique<TKX5_Bg_Usb>(executor, devices))
{
    thread_->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) { DoScanPacket(s, n, d); };
    thread_->OnStatusPacket = [this](TObject* s, int n, const uint8_t* d) { DoStatusPacket(s, n, d); };
    thread_->OnChange = [this](TObject* s) { DoChange(s); };
}

TKX5_Usb::~TKX5_Usb()
{
    // The handlers capture this, so they are cleared before the thread object goes and cannot call
    // into a half-destroyed component.
    thread_->OnScanPacket = nullptr;
    thread_->OnStatusPacket = nullptr;
    thread_->OnChange = nullptr;
    thread_.reset();
}

void TKX5_Usb::SetOpen(bool value)
{
    open_ = value;
    SetDevOpen(value);
}

bool TKX5_Usb::GetDevOpen() const { return thread_->GetDevOpen(); }

void TKX5_Usb::SetDevOpen(bool value) { thread_->SetOpen(value); }

int TKX5_Usb::GetTransferCount() const { return thread_->GetTransferCount(); }

void TKX5_Usb::SetTransferCount(int value) { thread_->SetTransferCount(value); }

uint32_t TKX5_Usb::GetDroppedFragments() const { return thread_->GetDroppedFragments(); }

void TKX5_Usb::SendPacket(const uint8_t* data) { thread_->SendPacket(data); }

void TKX5_Usb::DoScanPacket(TObject*, int theLength, const uint8_t* theRawData)
{
    if (OnScanPacket) OnScanPacket(this, theLength, theRawData);
}

void TKX5_Usb::DoStatusPacket(TObject*, int theLength, const uint8_t* theRawData)
{
    if (OnStatusPacket) OnStatusPacket(this, theLength, theRawData);
}

void TKX5_Usb::DoChange(TObject*)
{
    if (OnChange) OnChange(this);
}

}  // namespace tavrel
