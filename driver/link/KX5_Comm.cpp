/*
 * Keeps a serial port in step with the requested port number, line settings and open flag.
 * Settings reach the port only when it opens, so a changed one closes the device, is stored, and
 * reopens it if open_ still asks. Opening and closing go through SetDevOpen, also when a failed
 * read closes the port.
 */
#include "driver/link/KX5_Comm.h"

#include "platform/SerialPort.h"

#include <climits>

namespace tavrel {

TKX5_Comm::TKX5_Comm(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

TKX5_Comm::~TKX5_Comm() { SetOpen(false); }

uint32_t TKX5_Comm::BaudRate(TBaudType baud)
{
    switch (baud) {
    case bt1200: return 1200;
    case bt2400: return 2400;
    case bt4800: return 4800;
    case bt9600: return 9600;
    case bt19200: return 19200;
    case bt38400: return 38400;
    default: return 9600;  // btAuto opens the line at 9600; detection is the link manager's
    }
}

void TKX5_Comm::SetComm(TCommType value)
{
    // Setting the current port again returns here, so it does not retry a failed open.
    if (value == comms_) return;
    SetDevOpen(false);
    comms_ = value;
    if (value != ctNone) SetDevOpen(open_);
}

void TKX5_Comm::SetBaud(TBaudType value)
{
    if (value == baud_) return;
    SetDevOpen(false);
    baud_ = value;
    SetDevOpen(open_);
}

void TKX5_Comm::SetParity(TParityType value)
{
    if (value == parity_) return;
    SetDevOpen(false);
    parity_ = value;
    SetDevOpen(open_);
}

void TKX5_Comm::SetStopBit(TStopBitType value)
{
    if (value == stopBit_) return;
    SetDevOpen(false);
    stopBit_ = value;
    SetDevOpen(open_);
}

void TKX5_Comm::SetOpen(bool value)
{
    // Stored before the attempt, so the request outlives a failed open and later setting changes
    // act on it.
    open_ = value;
    SetDevOpen(value);
}

bool TKX5_Comm::GetDevOpen() const { return port_->IsOpen(); }

void TKX5_Comm::SetDevOpen(bool value)
{
    // An unchanged state keeps the byte count; a failed open still goes on to zero it.
    if (value == GetDevOpen()) return;
    if (value) DeviceOpen();
    else DeviceClose();
    transferCount_ = 0;
}

void TKX5_Comm::DeviceOpen()
{
    // ctNone (0), ctUsb (9) and numbers outside the enum leave the port closed.
    if (comms_ < ctComm1 || comms_ > ctComm8) return;
    platform::LineSettings line;
    line.baud = BaudRate(baud_);
    line.parity = parity_ == ptEven ? platform::Parity::Even
                  : parity_ == ptOdd ? platform::Parity::Odd
                                     : platform::Parity::None;
    line.stopBits = stopBit_ == sb1_5 ? platform::StopBits::OneAndHalf
                    : stopBit_ == sb2_0 ? platform::StopBits::Two
                                        : platform::StopBits::One;
    // Port numbers start at 1: ctComm3 gives 3 - 1 + 1 = 3.
    port_->Open(static_cast<int>(comms_ - ctComm1) + 1, line);
}

void TKX5_Comm::DeviceClose() { port_->Close(); }

bool TKX5_Comm::Read(uint8_t* buffer, int count, int* numRead)
{
    *numRead = 0;
    // A negative count must stop here, as the cast to size_t would make it huge.
    if (!open_ || !GetDevOpen() || count <= 0) return false;
    const long got = port_->Read(buffer, static_cast<size_t>(count));
    if (got < 0) {
        // The adapter was pulled or the line hung up: the port is no longer
        // open, whatever the owner asked for.
        SetDevOpen(false);
        // open_ stays true, so the next setting change tries to reopen.
        return false;
    }
    *numRead = static_cast<int>(got);
    // Held at the top rather than wrapped: a week of streaming would
    // otherwise run past the int.
    const long long sum = static_cast<long long>(transferCount_) + got;
    transferCount_ = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
    return true;
}

bool TKX5_Comm::Write(const uint8_t* buffer, int count, int* numWritten)
{
    *numWritten = 0;
    if (!open_ || !GetDevOpen() || count < 0) return false;
    const long put = port_->Write(buffer, static_cast<size_t>(count));
    // Unlike a failed read, this leaves the device open.
    if (put < 0) return false;
    *numWritten = static_cast<int>(put);
    return true;
}

}  // namespace tavrel
