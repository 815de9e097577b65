#pragma once

#include "driver/link/KX5_CommTypes.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

namespace platform {
class SerialPort;
}

// The sensor's serial port. Open is what the owner asks for, DevOpen what is:
// they differ while the port cannot be opened (missing, held by another
// program, a setting refused, or the device failed), and nothing retries by
// itself. The next change of port or line setting, or the next request to
// open, tries again. Main thread only.
class TKX5_Comm : public TObject {
public:
    explicit TKX5_Comm(std::unique_ptr<platform::SerialPort> port);
    ~TKX5_Comm() override;

    TCommType GetComms() const { return comms_; }
    void SetComm(TCommType value);
    TBaudType GetBaud() const { return baud_; }
    void SetBaud(TBaudType value);
    TParityType GetParity() const { return parity_; }
    void SetParity(TParityType value);
    TStopBitType GetStopBit() const { return stopBit_; }
    void SetStopBit(TStopBitType value);
    bool GetOpen() const { return open_; }
    void SetOpen(bool value);
    bool GetDevOpen() const;
    void SetDevOpen(bool value);

    // Bytes read since the device last opened or closed, or since last set.
    int GetTransferCount() const { return transferCount_; }
    void SetTransferCount(int value) { transferCount_ = value; }

    // Reads what is waiting, up to count bytes, without waiting. False with 0
    // bytes when the port is not requested open or not open; a failed read
    // (device gone) closes the device and is false with 0 bytes too.
    bool Read(uint8_t* buffer, int count, int* numRead);
    // Writes without waiting; the bytes are not counted. False when the port
    // is not open or the write failed.
    bool Write(const uint8_t* buffer, int count, int* numWritten);

    // The line speed in bits per second that a speed setting gives.
    static uint32_t BaudRate(TBaudType baud);

private:
    void DeviceOpen();
    void DeviceClose();

    std::unique_ptr<platform::SerialPort> port_;
    TCommType comms_ = ctNone;
    TBaudType baud_ = bt9600;
    TParityType parity_ = ptNone;
    TStopBitType stopBit_ = sb1_0;
    bool open_ = false;
    int transferCount_ = 0;
};

}  // namespace tavrel
