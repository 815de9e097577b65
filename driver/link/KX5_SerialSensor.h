#pragma once

#include "driver/link/KX5_Comm.h"
#include "driver/link/KX5_CommTypes.h"
#include "driver/link/KX5_Thread.h"
#include "driver/link/SerialFraming.h"
#include "shared/TObject.h"

#include <cstdint>
#include <memory>

namespace tavrel {

namespace platform {
class MainThreadExecutor;
class SerialPort;
}  // namespace platform

// The serially attached sensor: every 10 ms, on the main thread, reads what the
// port holds and cuts it into scan packets (see SerialFraming for the wire
// format). OnChange tells of every change of port, speed, open state or loss
// count. Packet lengths are the link manager's to judge.
class TKX5_SerialSensor : public TObject {
public:
    TKX5_SerialSensor(platform::MainThreadExecutor& executor, std::unique_ptr<platform::SerialPort> port);
    ~TKX5_SerialSensor() override;

    bool GetOpen() const { return open_; }
    void SetOpen(bool value);
    bool GetDevOpen() const { return comm_.GetDevOpen(); }
    void SetDevOpen(bool value);
    int GetLost() const { return lost_; }
    void SetLost(int value) { lost_ = value; }  // no event: the link manager clears it
    TCommType GetComms() const { return comm_.GetComms(); }
    void SetComms(TCommType value);
    TBaudType GetBaud() const { return comm_.GetBaud(); }
    void SetBaud(TBaudType value);
    int GetTransferCount() const { return comm_.GetTransferCount(); }
    void SetTransferCount(int value) { comm_.SetTransferCount(value); }

    TScanPacketEvent OnScanPacket;  // theSender is the serial sensor
    TNotifyEvent OnChange;          // Sender is the serial sensor

    // The poll handler (public so that tests can poll by hand).
    void DoPoll(TObject* Sender);
    // Whether the 10 ms polls run: only while the port is open, since a
    // closed port has nothing to read and a driver without a sensor idles.
    bool GetPolling() const;

    static constexpr int kReadSize = 1024;

private:
    void DoScanPacket();
    void DoChange();
    void PollWhileOpen();

    bool open_ = false;
    int lost_ = 0;
    SerialFraming framing_;
    uint8_t readBuffer_[kReadSize];
    TKX5_Comm comm_;
    std::unique_ptr<TKX5_Thread> thread_;
};

}  // namespace tavrel
