#include "driver/link/KX5_Comms.h"

#include "platform/SerialPort.h"
#include "platform/TickClock.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr uint32_t kQuietMs = 1000;       // no bytes this long: not active
constexpr uint32_t kRateWindowMs = 1000;  // Rate counts the packets of a window just over this
constexpr int kBacklogPackets = 4;        // of a longer backlog, only the last four to five packets are framed

}  // namespace

TKX5_Comms::TKX5_Comms(platform::MainThreadExecutor& executor, const platform::TickClock& clock,
                       std::unique_ptr<platform::SerialPort> port)
    : clock_(clock), comm_(std::move(port))
{
    const uint32_t now = clock_.TickCount();
    activeTime_ = now;
    validTime_ = now;
    rateWindowStart_ = now;

    auto add = [this](const char* name, const char* type, bool saveable, void (TKX5_Comms::*handler)(TObject*)) {
        TNotifyEvent onChange;
        if (handler != nullptr) onChange = [this, handler](TObject* s) { (this->*handler)(s); };
        return poly_.AddItem("Comm", name, type, 1, onChange, nullptr, saveable);
    };
    varPort_ = add("Port", "Int", true, &TKX5_Comms::DoPortChange);
    varPort_->SetValueIntX(comm_.GetComms());
    varBaud_ = add("Baud", "Int", true, &TKX5_Comms::DoBaudChange);
    varBaud_->SetValueIntX(comm_.GetBaud());
    varReqOpen_ = add("ReqOpen", "Bool", true, &TKX5_Comms::DoReqOpen1Change);
    varReqOpen_->SetValueBoolX(reqOpen1_);
    varDevOpen_ = add("DevOpen", "Bool", false, nullptr);
    varDevOpen_->SetValueBoolX(false);
    varActive_ = add("Active", "Bool", false, nullptr);
    varActive_->SetValueBoolX(active_);
    varValid_ = add("Valid", "Bool", false, nullptr);
    varValid_->SetValueBoolX(valid_);
    varLength_ = add("Length", "Int", false, nullptr);
    varLength_->SetValueIntX(length_);
    varLost_ = add("Lost", "Int", false, nullptr);
    varLost_->SetValueIntX(lost_);
    varRate_ = add("Rate", "Int", false, nullptr);
    varRate_->SetValueIntX(rate_);

    BufferInit();

    thread_ = std::make_unique<TKX5_Thread>(executor);
    thread_->SetInterval(kDefaultInterval);
    thread_->OnPoll = [this](TObject* s) { DoPoll(s); };
    thread_->SetRun(true);
}

TKX5_Comms::~TKX5_Comms()
{
    OnRawData = nullptr;
    thread_.reset();
}

// ------------------------------------------------------------ open requests

void TKX5_Comms::SetReqOpen()
{
    comm_.SetOpen(reqOpen1_ && reqOpen2_);
    varDevOpen_->SetValueBool(comm_.GetDevOpen());
    if (!comm_.GetOpen()) {
        SetActive(false);
        SetValid(false);
    }
    SetRate(0);
    DoRawData(0, nullptr);
}

void TKX5_Comms::SetReqOpen1(bool value)
{
    reqOpen1_ = value;
    varReqOpen_->SetValueBool(value);
    SetReqOpen();
}

void TKX5_Comms::SetReqOpen2(bool value)
{
    reqOpen2_ = value;
    SetReqOpen();
}

void TKX5_Comms::DoReqOpen1Change(TObject*)
{
    const bool value = varReqOpen_->ValueBool();
    if (value == reqOpen1_) return;
    reqOpen1_ = value;
    SetReqOpen();
}

void TKX5_Comms::Reset(TObject*)
{
    if (!reqOpen2_) return;
    reopenCountdown_ = kReopenDelayMs;
    SetReqOpen2(false);
}

// ----------------------------------------------------------- port and speed

void TKX5_Comms::SetPortA(TCommType value)
{
    comm_.SetComm(value);
    varPort_->SetValueInt(comm_.GetComms());
}

void TKX5_Comms::SetBaud(TBaudType value)
{
    comm_.SetBaud(value);
    varBaud_->SetValueInt(comm_.GetBaud());
}

void TKX5_Comms::DoPortChange(TObject*)
{
    // Any number is a port here: the port opens only the ones it knows.
    const auto value = static_cast<TCommType>(varPort_->ValueInt());
    if (value != comm_.GetComms()) comm_.SetComm(value);
}

void TKX5_Comms::DoBaudChange(TObject*)
{
    const auto value = static_cast<TBaudType>(varBaud_->ValueInt());
    if (value != comm_.GetBaud()) comm_.SetBaud(value);
}

// ------------------------------------------------------------------ state

void TKX5_Comms::SetActive(bool value)
{
    activeTime_ = clock_.TickCount();
    if (value == active_) return;
    active_ = value;
    varActive_->SetValueBool(value);
}

void TKX5_Comms::SetValid(bool value)
{
    validTime_ = clock_.TickCount();
    if (value == valid_) return;
    valid_ = value;
    varValid_->SetValueBool(value);
}

void TKX5_Comms::SetLength(int value)
{
    if (value == length_) return;
    length_ = value;
    varLength_->SetValueInt(value);
}

void TKX5_Comms::SetLost(int value)
{
    if (value == lost_) return;
    lost_ = value;
    varLost_->SetValueInt(value);
}

void TKX5_Comms::SetRate(int value)
{
    rateWindowStart_ = clock_.TickCount();
    validInWindow_ = 0;
    if (value == rate_) return;
    rate_ = value;
    varRate_->SetValueInt(value);
}

void TKX5_Comms::DoRawData(int theLength, const uint8_t* theRawData)
{
    // A copy: the handler may replace itself.
    if (TScanPacketEvent handler = OnRawData) handler(this, theLength, theRawData);
}

// ------------------------------------------------------------ poll and framing

void TKX5_Comms::DoPoll(TObject*)
{
    if (reopenCountdown_ > 0) {
        reopenCountdown_ -= static_cast<int>(thread_->GetInterval());
        if (reopenCountdown_ <= 0) SetReqOpen2(true);
        return;
    }
    SerialBufferUpdate();
}

void TKX5_Comms::BufferInit()
{
    framing_ = SerialFraming{};
    lengths_ = {};
    SetActive(false);
    SetValid(false);
    SetLength(0);
    SetLost(0);
}

void TKX5_Comms::SerialBufferUpdate()
{
    int n = 0;
    comm_.Read(readBuffer_.data(), kReadSize, &n);
    const uint32_t now = clock_.TickCount();

    if (platform::TicksSince(rateWindowStart_, now) > kRateWindowMs) SetRate(validInWindow_);

    if (n <= 0) {
        if (active_ && platform::TicksSince(activeTime_, now) > kQuietMs) {
            SetActive(false);
            SetValid(false);
        }
        if (valid_ && platform::TicksSince(validTime_, now) > kQuietMs) SetValid(false);
        return;
    }

    SetActive(true);
    const int chunk = std::max(length_, kMaxPacket) + 1;
    const int packets = n / chunk;
    int start = 0;
    if (packets > kBacklogPackets) {
        SetLost(lost_ + packets - kBacklogPackets);
        start = chunk * (packets - kBacklogPackets);
        // The cut lands anywhere in a packet: what was collected before it
        // belongs to bytes that are gone.
        framing_ = SerialFraming{};
    }
    for (int i = start; i < n; ++i) SerialBufferAdd(readBuffer_[static_cast<size_t>(i)]);
}

void TKX5_Comms::SerialBufferAdd(uint8_t b)
{
    const int collected = framing_.Position();
    // The decoder takes one byte more than this link does; a frame of 65
    // is dropped here without being counted, as is one that runs longer.
    if (framing_.Step(b) == SerialFraming::Event::Packet && framing_.Length() >= kMinPacket &&
        framing_.Length() <= kMaxPacket) {
        BufferPacket();
    } else if (b == 0 && collected >= 0 && collected < kMinPacket) {
        SetValid(false);  // an empty or short frame: not entered in the length history
    }
}

void TKX5_Comms::BufferPacket()
{
    const int p = framing_.Length();
    lengths_[0] = lengths_[1];
    lengths_[1] = lengths_[2];
    lengths_[2] = lengths_[3];
    lengths_[3] = p;
    const bool valid = p == lengths_[0] && p == lengths_[1] && p == lengths_[2];
    if (valid != valid_) SetLength(valid ? p : 0);
    // At every packet, not only on a change: Valid times out a second after
    // the last judged packet, not a second after the stream became valid.
    SetValid(valid);
    if (valid) {
        ++validInWindow_;
        DoRawData(length_, framing_.Packet());
    }
}

}  // namespace tavrel
