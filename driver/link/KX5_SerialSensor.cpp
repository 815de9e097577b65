/*
 * Turns the bytes of a serial port into packet and change events. DoPoll reads a block and steps
 * the framing byte by byte, and each finished packet goes out before the next byte is looked at.
 * Calls that may open or close the port end by matching the poller to the port's real state.
 */
#include "driver/link/KX5_SerialSensor.h"

#include "platform/SerialPort.h"

namespace tavrel {

TKX5_SerialSensor::TKX5_SerialSensor(platform::MainThreadExecutor& executor,
                                     std::unique_ptr<platform::SerialPort> port)
    : comm_(std::move(port)), thread_(std::make_unique<TKX5_Thread>(executor))
{
    thread_->SetInterval(10);
    thread_->OnPoll = [this](TObject* sender) { DoPoll(sender); };
    PollWhileOpen();
}

TKX5_SerialSensor::~TKX5_SerialSensor()
{
    // Cleared first, so that the close below is not reported to an owner that may itself be going
    // away.
    OnScanPacket = nullptr;
    OnChange = nullptr;
    // The poller goes first, so no poll can run on a half-destroyed sensor.
    thread_.reset();
    SetOpen(false);
}

void TKX5_SerialSensor::SetOpen(bool value)
{
    open_ = value;
    SetDevOpen(value);
}

void TKX5_SerialSensor::SetDevOpen(bool value)
{
    // Compares the real state before and after, so an open that fails raises no event.
    const bool was = comm_.GetDevOpen();
    comm_.SetOpen(value);
    PollWhileOpen();
    if (comm_.GetDevOpen() != was) DoChange();
}

void TKX5_SerialSensor::SetComms(TCommType value)
{
    const TCommType was = comm_.GetComms();
    comm_.SetComm(value);
    PollWhileOpen();
    if (comm_.GetComms() != was) DoChange();
}

void TKX5_SerialSensor::SetBaud(TBaudType value)
{
    const TBaudType was = comm_.GetBaud();
    comm_.SetBaud(value);
    PollWhileOpen();
    if (comm_.GetBaud() != was) DoChange();
}

void TKX5_SerialSensor::PollWhileOpen()
{
    // The null check is needed by the destructor, which closes the port after the poller is gone.
    if (thread_) thread_->SetRun(comm_.GetDevOpen());
}

bool TKX5_SerialSensor::GetPolling() const { return thread_ && thread_->GetRun(); }

void TKX5_SerialSensor::DoPoll(TObject*)
{
    // Losses are compared over the whole poll, so several in one block raise a single event, after
    // the block's packets.
    const int lostBefore = lost_;
    const bool wasOpen = comm_.GetDevOpen();
    if (wasOpen) {
        int got = 0;
        comm_.Read(readBuffer_, kReadSize, &got);
        for (int i = 0; i < got; ++i) {
            switch (framing_.Step(readBuffer_[i])) {
            case SerialFraming::Event::Packet: DoScanPacket(); break;
            case SerialFraming::Event::Lost: ++lost_; break;
            case SerialFraming::Event::None: break;
            }
        }
    }
    // A failed read closes the port: that is a change of open state too.
    PollWhileOpen();
    if (lost_ != lostBefore || comm_.GetDevOpen() != wasOpen) DoChange();
}

void TKX5_SerialSensor::DoScanPacket()
{
    if (OnScanPacket) OnScanPacket(this, framing_.Length(), framing_.Packet());
}

void TKX5_SerialSensor::DoChange()
{
    if (OnChange) OnChange(this);
}

}  // namespace tavrel
