#pragma once

#include "driver/link/KX5_Comm.h"
#include "driver/link/KX5_CommTypes.h"
#include "driver/link/KX5_Thread.h"
#include "driver/link/SerialFraming.h"
#include "shared/ShareVarPoly.h"
#include "shared/TObject.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tavrel {

namespace platform {
class MainThreadExecutor;
class SerialPort;
class TickClock;
}  // namespace platform

// A serial-only sensor link in one component, for hosts that need no USB and
// no search: it owns the port and a 20 ms poller, frames the zero-terminated
// packets itself (see SerialFraming for the wire format) and passes on a
// packet of 8 to 64 bytes when the three packets before it had the same
// length. Its state goes out in the shared-variable section "Comm" under the
// link manager's names; here Comm/Port and Comm/Baud are themselves the
// requests, so a write from the panel or the settings file moves the port at
// once.
//
// A backlog of five packets' worth of bytes or more is cut to its last four
// to five packets; the framing hunts for a fresh zero after the cut, so bytes
// from either side of it never make one packet.
//
// Main thread only: the polls come through the poll thread, the variables'
// handlers from the share manager's poll.
class TKX5_Comms : public TObject {
public:
    static constexpr int kMinPacket = 8;
    static constexpr int kMaxPacket = 64;
    static constexpr int kReadSize = 1024;
    static constexpr int kReopenDelayMs = 2000;
    static constexpr unsigned long kDefaultInterval = 20;

    TKX5_Comms(platform::MainThreadExecutor& executor, const platform::TickClock& clock,
               std::unique_ptr<platform::SerialPort> port);
    ~TKX5_Comms() override;

    // Published state.
    bool GetActive() const { return active_; }
    bool GetValid() const { return valid_; }
    int GetLength() const { return length_; }
    int GetLost() const { return lost_; }
    int GetRate() const { return rate_; }
    unsigned long GetInterval() const { return thread_->GetInterval(); }
    void SetInterval(unsigned long ms) { thread_->SetInterval(ms); }

    // A valid packet, or the no-data notice (length 0, no data) whenever the
    // open request is applied; the sender is the link.
    TScanPacketEvent OnRawData;

    TCommType GetPort() const { return comm_.GetComms(); }
    void SetPortA(TCommType value);
    TBaudType GetBaud() const { return comm_.GetBaud(); }
    void SetBaud(TBaudType value);

    // Open = ReqOpen1 and ReqOpen2: the first is the settings' and the
    // panel's, the second is lowered for two seconds by Reset.
    bool GetReqOpen1() const { return reqOpen1_; }
    void SetReqOpen1(bool value);
    bool GetReqOpen2() const { return reqOpen2_; }
    void SetReqOpen2(bool value);
    void SetReqOpen();
    bool GetDevOpen() const { return comm_.GetDevOpen(); }

    // Closes the port for two seconds; nothing while such a pause runs.
    void Reset(TObject* Sender);

    // The steps of a poll, public so that tests can drive them by hand.
    void DoPoll(TObject* Sender);
    void BufferInit();
    void SerialBufferUpdate();
    void SerialBufferAdd(uint8_t b);
    void BufferPacket();

    // Change handlers of the Comm requests.
    void DoPortChange(TObject* Sender);
    void DoBaudChange(TObject* Sender);
    void DoReqOpen1Change(TObject* Sender);

private:
    void SetActive(bool value);
    void SetValid(bool value);
    void SetLength(int value);
    void SetLost(int value);
    void SetRate(int value);
    void DoRawData(int theLength, const uint8_t* theRawData);

    const platform::TickClock& clock_;
    TKX5_Comm comm_;

    bool reqOpen1_ = false;
    bool reqOpen2_ = true;
    bool active_ = false;
    bool valid_ = false;
    int length_ = 0;
    int lost_ = 0;
    int rate_ = 0;
    uint32_t activeTime_ = 0;
    uint32_t validTime_ = 0;
    uint32_t rateWindowStart_ = 0;
    int validInWindow_ = 0;
    int reopenCountdown_ = 0;

    SerialFraming framing_;
    std::array<int, 4> lengths_{};  // the last four judged lengths, oldest first
    std::array<uint8_t, kReadSize> readBuffer_{};

    TShareVarPoly poly_;
    TShareVarBase* varPort_ = nullptr;
    TShareVarBase* varBaud_ = nullptr;
    TShareVarBase* varReqOpen_ = nullptr;
    TShareVarBase* varDevOpen_ = nullptr;
    TShareVarBase* varActive_ = nullptr;
    TShareVarBase* varValid_ = nullptr;
    TShareVarBase* varLength_ = nullptr;
    TShareVarBase* varLost_ = nullptr;
    TShareVarBase* varRate_ = nullptr;

    std::unique_ptr<TKX5_Thread> thread_;  // last: stops first
};

}  // namespace tavrel
