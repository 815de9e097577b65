#pragma once

#include "driver/link/KX5_CommTypes.h"
#include "driver/link/KX5_SerialSensor.h"
#include "driver/link/KX5_Thread.h"
#include "driver/link/KX5_UsbSensor.h"
#include "shared/ShareVarPoly.h"
#include "shared/TObject.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tavrel {

namespace platform {
class DeviceInterfaces;
class MainThreadExecutor;
class SerialPort;
class TickClock;
}  // namespace platform

// The driver's sensor link. It owns the serial and the USB sensor, applies the
// port and speed to them, opens and closes them, checks every scan packet that
// either delivers and passes the good ones on through OnRawData. It publishes
// the link's state in the shared-variable section "Comm" and takes the
// panel's and the settings file's requests from there.
//
// A packet leaves the link when it has 8 to 64 channel bytes and the three
// packets before it had the same length. A packet of length 0 (no data) is the
// notice that the stream stopped or changed; it goes out on every change of an
// open request and on every change a sensor reports, so the chain restarts.
//
// With AutoDetect on, the link searches for the sensor by itself: one step
// of the search per 100 ms poll, through the candidate table below, staying on
// the first candidate whose device opens, whose bytes arrive and whose packets
// are accepted, and checking that stream every second. While the search runs
// no packet is passed on.
//
// Main thread only: the polls come through poll threads, the USB packets
// through the reader's hand-over, the variables' handlers from the share
// manager's poll on the main thread.
class TKX5_CommsA : public TObject {
public:
    static constexpr unsigned long kPollInterval = 100;
    static constexpr int kMinPacket = 8;
    static constexpr int kMaxPacket = 64;
    static constexpr int kReopenDelayMs = 2000;

    // One candidate of the search, and where to go on each failure.
    struct AutoDetectRow {
        TCommType port;
        TBaudType baud;
        int minimumBytes;
        int nextNotOpen;
        int nextTooFewBytes;
        int nextBadPackets;
    };
    static constexpr int kAutoDetectRows = 26;
    static const std::array<AutoDetectRow, kAutoDetectRows> kAutoDetectTable;

    // Steps of one trial: 0 restart (close), 1 settle, then open; 2 opened;
    // 3 bytes; 4 packets; 5 locked.
    enum AutoDetectStep : int { adsRestart, adsSettle, adsOpened, adsBytes, adsPackets, adsLocked };

    TKX5_CommsA(platform::MainThreadExecutor& executor, const platform::TickClock& clock,
                std::unique_ptr<platform::SerialPort> serialPort, platform::DeviceInterfaces& devices);
    ~TKX5_CommsA() override;

    // Published state.
    bool GetActive() const { return active_; }
    bool GetValid() const { return valid_; }
    int GetLength() const { return length_; }
    int GetLost() const { return lost_; }
    int GetLostFiveMin() const { return lostFiveMin_; }
    int GetRate() const { return rate_; }
    bool GetAdvanced() const { return advanced_; }
    // Comm/Port: the port in use as the search set it.
    TShareVarBase& PortVariable() const { return *varPort_; }
    void SetAdvanced(bool value);

    // An accepted packet, or the no-data notice (length 0, no data); the
    // sender is the link. Runs the whole chain inside the delivery.
    TScanPacketEvent OnRawData;

    // Port and speed as the search (or SetPortA/SetBaud) set them.
    TCommType GetPort() const { return serial_->GetComms(); }
    void SetPortA(TCommType value);
    TBaudType GetBaud() const { return serial_->GetBaud(); }
    void SetBaud(TBaudType value);

    // The three open requests: the first from the settings and the host's
    // shutdown, the second lowered during settings loads and resets, the
    // third the search's. Open = ReqOpen3 with AutoDetect on, else ReqOpen1
    // and ReqOpen2.
    bool GetReqOpen1() const { return reqOpen1_; }
    void SetReqOpen1(bool value);
    bool GetReqOpen2() const { return reqOpen2_; }
    void SetReqOpen2(bool value);
    bool GetReqOpen3() const { return reqOpen3_; }
    void SetReqOpen3(bool value);

    bool GetDevOpen() const;
    void SetDevOpen(bool value);  // publishes Comm/DevOpen when it differs

    int GetPacketCounter() const { return packetCounter_; }
    void SetPacketCounter(int value) { packetCounter_ = value; }
    int GetBadPacketCounter() const { return badPacketCounter_; }
    void SetBadPacketCounter(int value) { badPacketCounter_ = value; }
    int GetTransferCount() const;
    void SetTransferCount(int value);

    // The USB sensor's configuration: reads give what the device reports,
    // writes set the request.
    int GetRunMode() const { return usb_->GetActRunMode(); }
    void SetRunMode(int value) { usb_->SetReqRunMode(value); }
    int GetCycleSize() const { return usb_->GetActCycleSize(); }
    void SetCycleSize(int value) { usb_->SetReqCycleSize(value); }
    int GetMuxSize() const { return usb_->GetActMuxSize(); }
    void SetMuxSize(int value);
    int GetMuxOrder() const { return usb_->GetActMuxOrder(); }
    void SetMuxOrder(int value);

    bool GetAutoDetect() const { return autoDetect_; }
    void SetAutoDetect(bool value);

    // Closes the sensors for two seconds (with AutoDetect off; with it on,
    // only the two notices go out). Nothing while a reset or a settings load
    // is under way.
    void Reset(TObject* Sender);

    // The handlers, public so that tests can drive them by hand.
    void DoScanPacket(TObject* theSender, int theLength, const uint8_t* theRawData);
    void DoChange(TObject* Sender);
    void DoPoll(TObject* Sender);
    void AutoDetectPoll();
    bool IsAutoDetectBusy();
    int GetAutoDetectStartingPoint();
    bool IsPortAutoDetectable(TCommType port);

    // The search's position, for tests and diagnostics.
    int AutoDetectRowIndex() const { return adRow_; }
    int AutoDetectState() const { return adState_; }

    TKX5_SerialSensor& SerialSensor() { return *serial_; }
    TKX5_UsbSensor& UsbSensor() { return *usb_; }

private:
    bool CombinedReqOpen() const;
    void ApplyPort(TCommType value);  // to both sensors, which keep it
    void SetReqOpen();
    void DoRawData(TObject* theSender, int theLength, const uint8_t* theRawData);
    void SetActive(bool value);
    void SetValid(bool value);
    void SetLength(int value);
    void SetLost(int value);
    void SetLostFiveMin(int value);
    void SetRate(int value);
    void StatisticsSecond(uint32_t now);

    // Change handlers of the Comm variables.
    void DoReqPortChange(TObject* Sender);
    void DoReqBaudChange(TObject* Sender);
    void DoCycleSizeChange(TObject* Sender);
    void DoAdvancedChange(TObject* Sender);
    void DoReqMuxSizeChange(TObject* Sender);
    void DoMuxOrderChange(TObject* Sender);
    void DoReqOpen1Change(TObject* Sender);
    void DoAutoDetectChange(TObject* Sender);
    void ApplyAutoDetect(bool value);
    bool AutoDetectBusy() const;
    void ForceMultiplexer();

    const platform::TickClock& clock_;

    bool reqOpen1_ = false;
    bool reqOpen2_ = true;
    bool reqOpen3_ = true;
    bool active_ = false;
    bool valid_ = false;
    int length_ = 0;
    int lost_ = 0;
    int lostFiveMin_ = 0;
    int rate_ = 0;
    // As every control panel sets it when it joins (with the multiplexer at
    // 32 and 0, the forced values), so that a panel's joining changes no
    // shipped setting.
    bool advanced_ = true;

    // Packet checking: the last four lengths, oldest first.
    std::array<int, 4> lengths_{};
    int packetsThisSecond_ = 0;
    int acceptedInWindow_ = 0;
    int packetCounter_ = 0;
    int badPacketCounter_ = 0;
    bool noData_ = true;
    uint32_t rateWindowStart_ = 0;

    // Statistics clock.
    uint32_t lastPoll_ = 0;
    uint32_t accumulated_ = 0;
    int seconds_ = 0;
    std::array<int, 5> lossBuckets_{};
    int bucketBase_ = 0;

    int reopenCountdown_ = 0;

    // Search.
    bool autoDetect_ = false;
    bool adStartPending_ = true;
    int adRow_ = 0;
    int adState_ = adsRestart;
    int adStateTime_ = 0;

    std::unique_ptr<TKX5_SerialSensor> serial_;
    std::unique_ptr<TKX5_UsbSensor> usb_;

    TShareVarPoly poly_;
    TShareVarBase* varReqPort_ = nullptr;
    TShareVarBase* varPort_ = nullptr;
    TShareVarBase* varReqBaud_ = nullptr;
    TShareVarBase* varBaud_ = nullptr;
    TShareVarBase* varCycleSize_ = nullptr;
    TShareVarBase* varAdvanced_ = nullptr;
    TShareVarBase* varReqMuxSize_ = nullptr;
    TShareVarBase* varMuxOrder_ = nullptr;
    TShareVarBase* varReqOpen_ = nullptr;
    TShareVarBase* varDevOpen_ = nullptr;
    TShareVarBase* varActive_ = nullptr;
    TShareVarBase* varValid_ = nullptr;
    TShareVarBase* varLength_ = nullptr;
    TShareVarBase* varLost_ = nullptr;
    TShareVarBase* varLostFiveMin_ = nullptr;
    TShareVarBase* varRate_ = nullptr;
    TShareVarBase* varAutoDetect_ = nullptr;
    TShareVarBase* varAutoDetectBusy_ = nullptr;
    std::array<TShareVarBase*, 8> varAutoDetectCom_{};
    TShareVarBase* varAutoDetectUsb_ = nullptr;

    std::unique_ptr<TKX5_Thread> thread_;  // last: stops first
};

}  // namespace tavrel
