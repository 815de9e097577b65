/*
 * Joins a serial and a USB sensor into one link with a single packet stream, a published state and
 * an optional search for the port. Packets from either sensor go through DoScanPacket, which
 * judges them by length, and then through DoRawData, which holds them back while the search runs.
 * A regular poll drives the rest: the statistics, the delayed reopening after a reset, and the
 * steps of the search. The panel's requests and the search act on the same sensors, and
 * autoDetect_ decides which of them sets the port, the speed and the open state.
 */
#include "driver/link/KX5_CommsA.h"

#include "contract/CommCatalogue.h"
#include "platform/DeviceInterface.h"
#include "platform/MainThreadExecutor.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <climits>
#include <cmath>
#include <numeric>
#include <string>

namespace tavrel {

namespace {

constexpr uint32_t kStatisticsSecondMs = 1000;
constexpr uint32_t kMaxPollGapMs = 1000;
constexpr int kBucketSeconds = 60;  // the counter runs 0..60: a bucket is 61 statistics seconds
// The link counts as active from 11 packets in a statistics second; rejected and empty packets
// count too.
constexpr int kActivePackets = 10;
constexpr int kLostClearAbove = 1000;

// The search's waits and thresholds, in ms since the trial's restart.
constexpr int kOpenAtMs = 500;
constexpr int kOpenTestMs = 1000;
constexpr int kBytesTestMs = 1500;
constexpr int kPacketsTestMs = 2000;
// Counted from the lock or from the last check that passed, since adStateTime_ goes back to 0 at
// both.
constexpr int kLockCheckMs = 1000;
constexpr int kMinPacketsToLock = 10;
// One stray length in a steady stream costs four rejections, the stray and the three packets after
// it, so a single stray does not prevent a lock.
constexpr int kMaxBadToLock = 4;
constexpr int kMaxBadWhileLocked = 8;

}  // namespace

// Each serial port is tried at 9600, 19200 and 38400 baud; a port that does not
// open is left for the next port at once. Row 25 (no port) is a pause of about
// a second before the search starts again at row 0.
const std::array<TKX5_CommsA::AutoDetectRow, TKX5_CommsA::kAutoDetectRows> TKX5_CommsA::kAutoDetectTable = {{
    {ctUsb, bt9600, 300, 1, 1, 1},
    {ctComm1, bt9600, 300, 4, 2, 2},
    {ctComm1, bt19200, 600, 4, 3, 3},
    {ctComm1, bt38400, 1200, 4, 4, 4},
    {ctComm2, bt9600, 300, 7, 5, 5},
    {ctComm2, bt19200, 600, 7, 6, 6},
    {ctComm2, bt38400, 1200, 7, 7, 7},
    {ctComm3, bt9600, 300, 10, 8, 8},
    {ctComm3, bt19200, 600, 10, 9, 9},
    {ctComm3, bt38400, 1200, 10, 10, 10},
    {ctComm4, bt9600, 300, 13, 11, 11},
    {ctComm4, bt19200, 600, 13, 12, 12},
    {ctComm4, bt38400, 1200, 13, 13, 13},
    {ctComm5, bt9600, 300, 16, 14, 14},
    {ctComm5, bt19200, 600, 16, 15, 15},
    {ctComm5, bt38400, 1200, 16, 16, 16},
    {ctComm6, bt9600, 300, 19, 17, 17},
    {ctComm6, bt19200, 600, 19, 18, 18},
    {ctComm6, bt38400, 1200, 19, 19, 19},
    {ctComm7, bt9600, 300, 22, 20, 20},
    {ctComm7, bt19200, 600, 22, 21, 21},
    {ctComm7, bt38400, 1200, 22, 22, 22},
    {ctComm8, bt9600, 300, 25, 23, 23},
    {ctComm8, bt19200, 600, 25, 24, 24},
    {ctComm8, bt38400, 1200, 25, 25, 25},
    {ctNone, bt9600, 0, 0, 0, 0},
}};

TKX5_CommsA::TKX5_CommsA(platform::MainThreadExecutor& executor, const platform::TickClock& clock,
                         std::unique_ptr<platform::SerialPort> serialPort, platform::DeviceInterfaces& devices)
    : clock_(clock),
      serial_(std::make_unique<TKX5_SerialSensor>(executor, std::move(serialPort))),
      usb_(std::make_unique<TKX5_UsbSensor>(executor, devices))
{
    // The handlers are set before the variables exist. A change reported by the multiplexer
    // requests below still touches no null variable: rate_ is already 0, so SetRate returns before
    // it uses varRate_.
    serial_->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) { DoScanPacket(s, n, d); };
    serial_->OnChange = [this](TObject* s) { DoChange(s); };
    usb_->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) { DoScanPacket(s, n, d); };
    usb_->OnChange = [this](TObject* s) { DoChange(s); };
    usb_->SetReqMuxSize(32);
    usb_->SetReqMuxOrder(0);

    const uint32_t now = clock_.TickCount();
    lastPoll_ = now;
    rateWindowStart_ = now;

    // A variable without a handler is either published by the link or, like the AutoDetectCom
    // flags, read when a search step needs it.
    auto add = [this](const TShareVarSpec& spec, void (TKX5_CommsA::*handler)(TObject*)) {
        TNotifyEvent onChange;
        if (handler != nullptr) onChange = [this, handler](TObject* s) { (this->*handler)(s); };
        return AddShareVar(poly_, spec, onChange);
    };
    varReqPort_ = add(comm_vars::ReqPort, &TKX5_CommsA::DoReqPortChange);
    varReqPort_->SetValueIntX(serial_->GetComms());
    varPort_ = add(comm_vars::Port, nullptr);
    varPort_->SetValueIntX(serial_->GetComms());
    varReqBaud_ = add(comm_vars::ReqBaud, &TKX5_CommsA::DoReqBaudChange);
    varReqBaud_->SetValueIntX(serial_->GetBaud());
    varBaud_ = add(comm_vars::Baud, nullptr);
    varBaud_->SetValueIntX(serial_->GetBaud());
    varCycleSize_ = add(comm_vars::CycleSize, &TKX5_CommsA::DoCycleSizeChange);
    varCycleSize_->SetValueIntX(usb_->GetReqCycleSize());
    varAdvanced_ = add(comm_vars::Advanced, &TKX5_CommsA::DoAdvancedChange);
    varAdvanced_->SetValueBoolX(advanced_);
    varReqMuxSize_ = add(comm_vars::ReqMuxSize, &TKX5_CommsA::DoReqMuxSizeChange);
    varReqMuxSize_->SetValueIntX(32);
    varMuxOrder_ = add(comm_vars::MuxOrder, &TKX5_CommsA::DoMuxOrderChange);
    varMuxOrder_->SetValueIntX(0);
    varReqOpen_ = add(comm_vars::ReqOpen, &TKX5_CommsA::DoReqOpen1Change);
    varReqOpen_->SetValueBoolX(reqOpen1_);
    varDevOpen_ = add(comm_vars::DevOpen, nullptr);
    varDevOpen_->SetValueBoolX(false);
    varActive_ = add(comm_vars::Active, nullptr);
    varActive_->SetValueBoolX(active_);
    varValid_ = add(comm_vars::Valid, nullptr);
    varValid_->SetValueBoolX(valid_);
    varLength_ = add(comm_vars::Length, nullptr);
    varLength_->SetValueIntX(length_);
    varLost_ = add(comm_vars::Lost, nullptr);
    varLost_->SetValueIntX(lost_);
    varLostFiveMin_ = add(comm_vars::LostFiveMin, nullptr);
    varLostFiveMin_->SetValueIntX(lostFiveMin_);
    varRate_ = add(comm_vars::Rate, nullptr);
    varRate_->SetValueIntX(rate_);
    varAutoDetect_ = add(comm_vars::AutoDetect, &TKX5_CommsA::DoAutoDetectChange);
    varAutoDetect_->SetValueBoolX(autoDetect_);
    varAutoDetectBusy_ = add(comm_vars::AutoDetectBusy, nullptr);
    varAutoDetectBusy_->SetValueBoolX(false);
    // Names count from 1 and indexes from 0: index 0 is AutoDetectCom1 and answers for ctComm1 in
    // IsPortAutoDetectable.
    for (size_t i = 0; i < varAutoDetectCom_.size(); ++i) {
        const std::string name = "AutoDetectCom" + std::to_string(i + 1);
        varAutoDetectCom_[i] = add(TShareVarSpec{"Comm", name.c_str(), "Bool", 1, true}, nullptr);
        varAutoDetectCom_[i]->SetValueBoolX(true);
    }
    // Off at the start, unlike the serial ports, so the search passes over row 0 until this flag
    // is set.
    varAutoDetectUsb_ = add(comm_vars::AutoDetectUSB, nullptr);
    varAutoDetectUsb_->SetValueBoolX(false);

    // The poll starts last because DoPoll uses the variables from its first run.
    thread_ = std::make_unique<TKX5_Thread>(executor);
    thread_->SetInterval(kPollInterval);
    thread_->OnPoll = [this](TObject* s) { DoPoll(s); };
    thread_->SetRun(true);
}

TKX5_CommsA::~TKX5_CommsA()
{
    // The consumer is cut off first, then the poll stops, so no search step or reopening can run
    // while the sensors are being detached.
    OnRawData = nullptr;
    thread_.reset();
    // The sensors close as they go; nothing of theirs may call back into a
    // link that is being taken apart.
    serial_->OnScanPacket = nullptr;
    serial_->OnChange = nullptr;
    usb_->OnScanPacket = nullptr;
    usb_->OnChange = nullptr;
}

// ------------------------------------------------------------ open requests

bool TKX5_CommsA::CombinedReqOpen() const { return autoDetect_ ? reqOpen3_ : (reqOpen1_ && reqOpen2_); }

// Runs after a change of any of the three requests, even one that leaves the combined result as it
// was. Closing clears the active and valid flags at once instead of leaving them to the next
// statistics second or packet.
void TKX5_CommsA::SetReqOpen()
{
    const bool open = CombinedReqOpen();
    serial_->SetOpen(open);
    usb_->SetOpen(open);
    if (!open) {
        SetActive(false);
        SetValid(false);
    }
    SetRate(0);
    DoRawData(this, 0, nullptr);
}

void TKX5_CommsA::SetReqOpen1(bool value)
{
    // The field changes before the variable, so that DoReqOpen1Change finds them equal and
    // returns. The other way round, the sensors would be set and the notice sent twice.
    reqOpen1_ = value;
    varReqOpen_->SetValueBool(value);
    SetReqOpen();
}

void TKX5_CommsA::SetReqOpen2(bool value)
{
    reqOpen2_ = value;
    SetReqOpen();
}

void TKX5_CommsA::SetReqOpen3(bool value)
{
    reqOpen3_ = value;
    SetReqOpen();
}

void TKX5_CommsA::DoReqOpen1Change(TObject*)
{
    const bool value = varReqOpen_->ValueBool();
    if (value == reqOpen1_) return;
    reqOpen1_ = value;
    SetReqOpen();
}

void TKX5_CommsA::Reset(TObject*)
{
    // With the second request already down, starting the countdown would raise it again in the
    // middle of a settings load.
    if (!reqOpen2_) return;
    reopenCountdown_ = kReopenDelayMs;
    SetReqOpen2(false);
}

// ----------------------------------------------------------- port and speed

void TKX5_CommsA::ApplyPort(TCommType value)
{
    // The serial sensor must be told of each port, ctUsb included, because GetPort reads the port
    // back from it alone.
    serial_->SetComms(value);
    usb_->SetComms(value);
}

void TKX5_CommsA::SetPortA(TCommType value)
{
    if (value == GetPort()) return;
    ApplyPort(value);
    varPort_->SetValueInt(value);
}

void TKX5_CommsA::SetBaud(TBaudType value)
{
    if (value == serial_->GetBaud()) return;
    serial_->SetBaud(value);
    // Publishes the speed the serial sensor reports after the call, not the one asked for.
    varBaud_->SetValueInt(serial_->GetBaud());
}

void TKX5_CommsA::DoReqPortChange(TObject*)
{
    // A request made during a search is not lost: it stays in the variable, and ApplyAutoDetect
    // calls this handler again when the search is switched off.
    if (autoDetect_) return;
    // Any number is a port here: the sensors open only the ports they know.
    const auto value = static_cast<TCommType>(varReqPort_->ValueInt());
    // Comm/Port is not written here, so a later search starts from the port in that variable, not
    // from this request.
    if (value != GetPort()) ApplyPort(value);
}

void TKX5_CommsA::DoReqBaudChange(TObject*)
{
    if (autoDetect_) return;
    const auto value = static_cast<TBaudType>(varReqBaud_->ValueInt());
    if (value != serial_->GetBaud()) serial_->SetBaud(value);
}

// ------------------------------------------------ USB configuration requests

void TKX5_CommsA::ForceMultiplexer()
{
    // Each value goes to the sensor before its variable, so that the variable's change handler
    // compares it with a request already made. Writing the variables too keeps the panel from
    // showing numbers that are not in force; earlier requests do not come back when advanced is
    // switched on again.
    usb_->SetReqMuxSize(32);
    varReqMuxSize_->SetValueInt(32);
    usb_->SetReqMuxOrder(0);
    varMuxOrder_->SetValueInt(0);
}

void TKX5_CommsA::SetAdvanced(bool value)
{
    advanced_ = value;
    varAdvanced_->SetValueBool(value);
    if (!value) ForceMultiplexer();
}

void TKX5_CommsA::DoAdvancedChange(TObject*)
{
    advanced_ = varAdvanced_->ValueBool();
    if (!advanced_) ForceMultiplexer();
}

void TKX5_CommsA::DoReqMuxSizeChange(TObject*)
{
    // With advanced off, a request for 16 is taken as 32, so the sensor's request stays at the
    // forced value.
    const int value = advanced_ ? varReqMuxSize_->ValueInt() : 32;
    if (value != usb_->GetReqMuxSize()) usb_->SetReqMuxSize(value);
}

void TKX5_CommsA::DoMuxOrderChange(TObject*)
{
    const int value = advanced_ ? varMuxOrder_->ValueInt() : 0;
    if (value != usb_->GetReqMuxOrder()) usb_->SetReqMuxOrder(value);
}

void TKX5_CommsA::DoCycleSizeChange(TObject*)
{
    const int value = varCycleSize_->ValueInt();
    if (value != usb_->GetReqCycleSize()) usb_->SetReqCycleSize(value);
}

void TKX5_CommsA::SetMuxSize(int value) { usb_->SetReqMuxSize(advanced_ ? value : 32); }

void TKX5_CommsA::SetMuxOrder(int value) { usb_->SetReqMuxOrder(advanced_ ? value : 0); }

// ------------------------------------------------------- packets and state

void TKX5_CommsA::DoScanPacket(TObject*, int theLength, const uint8_t* theRawData)
{
    // An empty packet is not forwarded from here, but it still enters the length history below and
    // breaks the run of equal lengths.
    if (theLength <= 0) {
        noData_ = true;
        SetRate(0);
    } else {
        // Rejected packets count here as well; the search compares this total with the separate
        // count of bad ones.
        ++packetCounter_;
        // The first packet after a silence opens a new rate window; otherwise the silent time
        // would be averaged into the rate.
        if (noData_) {
            noData_ = false;
            rateWindowStart_ = clock_.TickCount();
            acceptedInWindow_ = 0;
        }
    }

    // The history starts as zeros, so for lengths 32, 32, 32, 32, 31, 32, 32, 32, 32 the fourth
    // packet is the first accepted, the 31 and the three after it are rejected, and the last is
    // accepted again.
    lengths_[0] = lengths_[1];
    lengths_[1] = lengths_[2];
    lengths_[2] = lengths_[3];
    lengths_[3] = theLength;
    const bool accepted = theLength == lengths_[0] && theLength == lengths_[1] && theLength == lengths_[2] &&
                          theLength >= kMinPacket && theLength <= kMaxPacket;

    if (!accepted && theLength > 0) ++badPacketCounter_;
    // A rejected packet sets the length to 0, so the search's test for at least kMinPacket asks
    // whether the latest packet was accepted.
    SetLength(accepted ? theLength : 0);
    SetValid(accepted);
    ++packetsThisSecond_;
    if (accepted) {
        // Counted before delivery and whether or not a search holds the packet back, so the rate
        // also shows a stream that is still on trial.
        ++acceptedInWindow_;
        DoRawData(this, theLength, theRawData);
    }
}

void TKX5_CommsA::DoRawData(TObject*, int theLength, const uint8_t* theRawData)
{
    if (theLength == 0) {
        // Marks the stream as stopped, so that StatisticsSecond computes no rate until a packet
        // with data arrives.
        noData_ = true;
        SetRate(0);
        // The notice goes out while the search runs too: the chain restarts
        // with every candidate.
        if (TScanPacketEvent handler = OnRawData) handler(this, 0, nullptr);
        return;
    }
    // The link's own state, not the published flag: reading that takes the
    // shared section's lock, too dear for every packet.
    if (AutoDetectBusy()) return;
    // The call goes through a copy of the handler, so a consumer may replace or clear OnRawData
    // while it runs.
    if (TScanPacketEvent handler = OnRawData) handler(this, theLength, theRawData);
}

// The serial sensor reports a risen loss count this way too, so lost data also restarts the chain
// and the rate window.
void TKX5_CommsA::DoChange(TObject*) { DoRawData(this, 0, nullptr); }

void TKX5_CommsA::SetActive(bool value)
{
    // An unchanged value is not published, here and in the setters down to SetRate; DoScanPacket
    // calls some of them for every packet.
    if (value == active_) return;
    active_ = value;
    varActive_->SetValueBool(value);
}

void TKX5_CommsA::SetValid(bool value)
{
    if (value == valid_) return;
    valid_ = value;
    varValid_->SetValueBool(value);
}

void TKX5_CommsA::SetLength(int value)
{
    if (value == length_) return;
    length_ = value;
    varLength_->SetValueInt(value);
}

void TKX5_CommsA::SetLost(int value)
{
    if (value == lost_) return;
    lost_ = value;
    varLost_->SetValueInt(value);
}

void TKX5_CommsA::SetLostFiveMin(int value)
{
    if (value == lostFiveMin_) return;
    lostFiveMin_ = value;
    varLostFiveMin_->SetValueInt(value);
}

void TKX5_CommsA::SetRate(int value)
{
    if (value == rate_) return;
    rate_ = value;
    varRate_->SetValueInt(value);
}

bool TKX5_CommsA::GetDevOpen() const { return serial_->GetDevOpen() || usb_->GetDevOpen(); }

void TKX5_CommsA::SetDevOpen(bool value)
{
    // Refreshed once per statistics second, so the variable can lag behind the devices; the search
    // asks GetDevOpen directly.
    if (varDevOpen_->ValueBool() != value) varDevOpen_->SetValueBool(value);
}

int TKX5_CommsA::GetTransferCount() const
{
    // Each count may stand at the top of the int; their sum stops there too.
    const long long sum = static_cast<long long>(serial_->GetTransferCount()) + usb_->GetTransferCount();
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

void TKX5_CommsA::SetTransferCount(int value)
{
    // Each sensor gets half, so that the sum in GetTransferCount comes back as the value. An odd
    // value loses one: 5 gives 2 and 2.
    serial_->SetTransferCount(value / 2);
    usb_->SetTransferCount(value / 2);
}

// -------------------------------------------------------------------- poll

void TKX5_CommsA::DoPoll(TObject*)
{
    const uint32_t now = clock_.TickCount();
    uint32_t elapsed = platform::TicksSince(lastPoll_, now);
    // A stalled main thread ends at most one statistics second per poll.
    if (elapsed > kMaxPollGapMs) elapsed = kMaxPollGapMs;
    lastPoll_ = now;
    accumulated_ += elapsed;
    // At most 1000 ms are left over from earlier polls and at most 1000 are added, so taking off
    // one second brings the sum back to 1000 or less. With exact 100 ms polls the first second
    // ends at 1100 and leaves 100.
    if (accumulated_ > kStatisticsSecondMs) StatisticsSecond(now);

    if (reopenCountdown_ > 0) {
        // Counts the nominal interval, not measured time: 2000 ms at 100 ms are 20 polls, and a
        // stalled main thread makes the pause longer.
        reopenCountdown_ -= static_cast<int>(thread_->GetInterval());
        if (reopenCountdown_ <= 0) SetReqOpen2(true);
    }

    AutoDetectPoll();
    // Publishes after the step, so a lock or a failure found in this poll shows in the same poll.
    IsAutoDetectBusy();
}

void TKX5_CommsA::StatisticsSecond(uint32_t now)
{
    SetActive(packetsThisSecond_ > kActivePackets);
    packetsThisSecond_ = 0;

    const uint32_t window = platform::TicksSince(rateWindowStart_, now);
    // A window that is too short, as after a recent restart of the stream, runs on into the next
    // statistics second. For example, 250 accepted packets in 1100 ms give a rate of 227.
    if (!noData_ && window > kStatisticsSecondMs) {
        // The window is over a second long, so the rate is at most the
        // accepted count: a finite value that fits an int.
        SetRate(static_cast<int>(std::floor(static_cast<double>(acceptedInWindow_) * 1000.0 / window)));
        rateWindowStart_ = now;
        acceptedInWindow_ = 0;
    }

    SetDevOpen(GetDevOpen());
    SetLost(serial_->GetLost() + usb_->GetLost());
    // Subtracts instead of zeroing, so the excess over a second counts towards the next one.
    accumulated_ -= kStatisticsSecondMs;

    if (++seconds_ > kBucketSeconds) {
        seconds_ = 0;
        // Close the ending bucket first, so that the losses of its last
        // second are kept in the history too.
        lossBuckets_[4] = lost_ - bucketBase_;
        // The counts are cleared only here, at the end of a bucket, and bucketBase_ is then taken
        // from the cleared value. A clear in mid-bucket would make the difference negative.
        if (lost_ > kLostClearAbove) {
            SetLost(0);
            serial_->SetLost(0);
            usb_->SetLost(0);
        }
        // Slot 4 is the running bucket and slots 0 to 3 are the finished ones, oldest first. With
        // lost_ at 130 and a base of 100, 30 moves to slot 3, the base becomes 130, and the copy
        // left in slot 4 is overwritten with 0 below.
        for (size_t i = 0; i + 1 < lossBuckets_.size(); ++i) lossBuckets_[i] = lossBuckets_[i + 1];
        bucketBase_ = lost_;
    }
    lossBuckets_[4] = lost_ - bucketBase_;
    SetLostFiveMin(std::accumulate(lossBuckets_.begin(), lossBuckets_.end(), 0));
}

// ------------------------------------------------------------ the search

void TKX5_CommsA::SetAutoDetect(bool value)
{
    if (value == autoDetect_) return;
    // Applied before the variable is written, so that DoAutoDetectChange sees no difference and
    // does not restart the search.
    ApplyAutoDetect(value);
    varAutoDetect_->SetValueBool(autoDetect_);
}

void TKX5_CommsA::DoAutoDetectChange(TObject*)
{
    const bool value = varAutoDetect_->ValueBool();
    if (value == autoDetect_) return;
    ApplyAutoDetect(value);
}

void TKX5_CommsA::ApplyAutoDetect(bool value)
{
    // The open requests are left alone: the devices keep their state until
    // the next change of a request, which with the search on is its first step.
    autoDetect_ = value;
    // The starting row is looked up at the first search step; row 0 is only a placeholder until
    // then.
    adStartPending_ = value;
    adRow_ = 0;
    adStateTime_ = 0;
    adState_ = adsRestart;
    if (!value) {
        // Applies the requests that were ignored during the search. This works only because
        // autoDetect_ is already false, as both handlers return while it is set.
        DoReqPortChange(this);
        DoReqBaudChange(this);
    }
    IsAutoDetectBusy();  // publishes the switch at once; the polls publish every step
}

int TKX5_CommsA::GetAutoDetectStartingPoint()
{
    // Finds the first row of the port, which is its lowest speed: ctComm3 gives row 7. A port that
    // is not in the table starts at row 0.
    const int port = varPort_->ValueInt();
    for (int i = 0; i < kAutoDetectRows; ++i) {
        if (kAutoDetectTable[static_cast<size_t>(i)].port == port) return i;
    }
    return 0;
}

bool TKX5_CommsA::IsPortAutoDetectable(TCommType port)
{
    // The subtraction relies on ctComm1 to ctComm8 being consecutive values. ctNone falls through
    // to true, so the pause row is never passed over, and the search keeps cycling even with all
    // the flags off.
    if (port >= ctComm1 && port <= ctComm8) return varAutoDetectCom_[static_cast<size_t>(port - ctComm1)]->ValueBool();
    if (port == ctUsb) return varAutoDetectUsb_->ValueBool();
    return true;
}

void TKX5_CommsA::AutoDetectPoll()
{
    if (!autoDetect_) return;
    if (adStartPending_) {
        adStartPending_ = false;
        adRow_ = GetAutoDetectStartingPoint();
    }
    if (adRow_ < 0 || adRow_ >= kAutoDetectRows) adRow_ = 0;
    const AutoDetectRow row = kAutoDetectTable[static_cast<size_t>(adRow_)];

    // Read at each step, also while locked, so clearing a port's flag ends its use at the next
    // poll.
    if (!IsPortAutoDetectable(row.port)) {
        // One forbidden row passed over per step; this step restarts.
        ++adRow_;
        adState_ = adsRestart;
    }
    // Waits are counted in polls of the nominal interval. The time runs on from step to step:
    // after a restart the open comes at the 5th poll, and the tests at the 10th, 15th and 20th.
    adStateTime_ += static_cast<int>(thread_->GetInterval());

    auto fail = [this](int nextRow) {
        adState_ = adsRestart;
        adRow_ = nextRow;
    };
    switch (adState_) {
    case adsSettle:
        if (adStateTime_ < kOpenAtMs) break;
        // Port and speed are set while the link is closed, so the open below uses this candidate's
        // settings; the counters are zeroed after it to leave out anything counted earlier.
        SetPortA(row.port);
        SetBaud(row.baud);
        SetReqOpen3(true);
        SetTransferCount(0);
        SetPacketCounter(0);
        SetBadPacketCounter(0);
        adState_ = adsOpened;
        break;
    case adsOpened:
        if (adStateTime_ < kOpenTestMs) break;
        if (GetDevOpen()) adState_ = adsBytes;
        else fail(row.nextNotOpen);
        break;
    case adsBytes:
        if (adStateTime_ < kBytesTestMs) break;
        // A second lies between the open and this test, and also between two checks of a lock, so
        // minimumBytes serves as bytes per second in both places.
        if (GetTransferCount() >= row.minimumBytes) {
            // Drops the rejections a new stream starts with. The packet count runs on from the
            // open, so the ten packets have 1.5 seconds to arrive, while bad ones count only over
            // the last half second.
            SetBadPacketCounter(0);
            adState_ = adsPackets;
        } else {
            fail(row.nextTooFewBytes);
        }
        break;
    case adsPackets:
        if (adStateTime_ < kPacketsTestMs) break;
        if (GetPacketCounter() >= kMinPacketsToLock && GetLength() >= kMinPacket &&
            GetBadPacketCounter() <= kMaxBadToLock) {
            // The bad packet count is kept, so the first check of the lock includes up to four
            // rejections from this step.
            adStateTime_ = 0;
            SetTransferCount(0);
            SetPacketCounter(0);
            adState_ = adsLocked;
        } else {
            fail(row.nextBadPackets);
        }
        break;
    case adsLocked:
        if (adStateTime_ < kLockCheckMs) break;
        if (GetTransferCount() >= row.minimumBytes && GetLength() >= kMinPacket &&
            GetBadPacketCounter() <= kMaxBadWhileLocked) {
            adStateTime_ = 0;
            SetTransferCount(0);
            SetBadPacketCounter(0);
        } else {
            // Tries the same candidate again first, so a short dropout does not send the search
            // through the whole table.
            fail(adRow_);
        }
        break;
    default:  // adsRestart, and any state that is not one of the above
        // A failed test only selects this state; the devices close here, one poll later, and the
        // close sends the no-data notice.
        SetReqOpen3(false);
        adStateTime_ = 0;
        SetTransferCount(0);
        SetPacketCounter(0);
        SetBadPacketCounter(0);
        adState_ = adsSettle;
        break;
    }
}

// A lock stays in adsLocked between its checks, so packets flow without a break; a failed check
// stops them at once.
bool TKX5_CommsA::AutoDetectBusy() const { return autoDetect_ && adState_ != adsLocked; }

bool TKX5_CommsA::IsAutoDetectBusy()
{
    const bool busy = AutoDetectBusy();
    if (varAutoDetectBusy_->ValueBool() != busy) varAutoDetectBusy_->SetValueBool(busy);
    return busy;
}

}  // namespace tavrel
