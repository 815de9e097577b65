/*
 * Turns the signal level of each packet into a touch and a press threshold, and runs a guided
 * procedure that works out the settings behind them. CrudeInput judges the shape of the profiles
 * and leaves a flag that Input reads, so it has to run first for the same packet. Input then
 * advances the timed change, the procedure and the level tracker, in that order, and publishes the
 * results. The procedure and the timed change share one stored set of settings to roll back to. A
 * setting lives in a field and in a share variable: setters write both, change handlers copy the
 * variable into the field.
 */
#include "driver/processing/KX5_AutoThreshold.h"

#include "driver/processing/Saturating.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tavrel {

namespace {

// The lowest threshold as a share of FixedThreshold: at 200 no threshold falls below 10.
constexpr float kFloorFactor = 0.05f;
// The share of the gap closed per packet while the level rises: from 10 toward 110, one packet
// reaches 100.
constexpr float kRiseFactor = 0.9f;
constexpr int32_t kChangeTimeMs = 20000;

int Distance(int a, int b) { return std::abs(a - b); }

}  // namespace

TKX5_AutoThreshold::TKX5_AutoThreshold(const platform::TickClock& clock) : clock_(clock)
{
    tracked_ = minThreshold_;

    const auto handler = [this](void (TKX5_AutoThreshold::*method)(TObject*)) {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    // Variables added without a handler are results, or are read at the moment of use, as
    // ChangeTimeMilliSecs is in DoChangeUpdate. The saveable ones are the settings.
    const auto add = [this](const char* name, const char* type, TNotifyEvent onChange, bool saveable) {
        return poly_.AddItem("Sense", name, type, 1, std::move(onChange), nullptr, saveable);
    };

    varFixedThreshold_ = add("FixedThreshold", "Float", handler(&TKX5_AutoThreshold::DoFixedThresholdChange), true);
    varMinThreshold_ = add("MinThreshold", "Float", handler(&TKX5_AutoThreshold::DoMinThresholdChange), true);
    varTouchRatio_ = add("TouchRatio", "Float", handler(&TKX5_AutoThreshold::DoTouchRatioChange), true);
    varPressRatio_ = add("PressRatio", "Float", handler(&TKX5_AutoThreshold::DoPressRatioChange), true);
    varTrackThresh_ = add("TrackThresh", "Float", nullptr, false);
    varTouchThresh_ = add("TouchThresh", "Float", nullptr, false);
    varPressThresh_ = add("PressThresh", "Float", nullptr, false);
    varPressValue_ = add("PressValue", "Float", nullptr, false);
    varA_ = add("A", "Float", nullptr, false);
    varB_ = add("B", "Float", nullptr, false);
    varAdvanced_ = add("Advanced", "Bool", handler(&TKX5_AutoThreshold::DoAdvancedChange), true);
    varFixedThreshold_->SetValueFloatX(fixedThreshold_);
    varMinThreshold_->SetValueFloatX(minThreshold_);
    varTouchRatio_->SetValueFloatX(touchRatio_);
    varPressRatio_->SetValueFloatX(pressRatio_);
    varAdvanced_->SetValueBoolX(advanced_);

    varState_ = add("State", "Int", nullptr, false);
    varStart_ = add("Start", "Bool", handler(&TKX5_AutoThreshold::DoExtInStart), false);
    varCancel_ = add("Cancel", "Bool", handler(&TKX5_AutoThreshold::DoExtInCancel), false);
    varBusy_ = add("Busy", "Bool", nullptr, false);
    varCountRatio0_ = add("CountRatio0", "Float", nullptr, false);
    varCountRatio1_ = add("CountRatio1", "Float", nullptr, false);
    varCountRatio2_ = add("CountRatio2", "Float", nullptr, false);
    // The trigger variables are never written here: a write before sharing
    // is active would go out signalled at the first poll and fire them.
    varState_->SetValueIntX(state_);
    varBusy_->SetValueBoolX(false);
    varCountRatio0_->SetValueFloatX(0.0f);
    varCountRatio1_->SetValueFloatX(0.0f);
    varCountRatio2_->SetValueFloatX(0.0f);

    varChangeStart_ = add("ChangeStart", "Bool", handler(&TKX5_AutoThreshold::DoExtInChangeStart), false);
    varChangeStop_ = add("ChangeStop", "Bool", handler(&TKX5_AutoThreshold::DoExtInChangeStop), false);
    varChangeCancel_ = add("ChangeCancel", "Bool", handler(&TKX5_AutoThreshold::DoExtInChangeCancel), false);
    varChangeBusy_ = add("ChangeBusy", "Bool", nullptr, false);
    varChangeTimeMilliSecs_ = add("ChangeTimeMilliSecs", "Int", nullptr, true);
    varChangeTimer_ = add("ChangeTimer", "Int", nullptr, false);
    varChangeBusy_->SetValueBoolX(false);
    varChangeTimeMilliSecs_->SetValueIntX(kChangeTimeMs);
    varChangeTimer_->SetValueIntX(0);

    // A cancel or a time-out before anything was stored must return to real
    // settings, never to zeros (a press level of 0 makes every contact a press).
    DoStore();
    // Gives each phase a limit of 100 counted packets until another rate is set.
    SetRate(10);
}

TKX5_AutoThreshold::~TKX5_AutoThreshold()
{
    OnStart = nullptr;
    OnComplete = nullptr;
    OnCancel = nullptr;
    OnUpdate = nullptr;
}

// ---------------------------------------------------------------- properties

float TKX5_AutoThreshold::Limit(float v, float lo, float hi)
{
    // Unlike the shared clamp, +inf gives lo here as NaN does: a value that is
    // no finite number is taken as broken, never as a level at the top.
    if (!std::isfinite(v)) return lo;
    return processing::LimitFloat(v, lo, hi);
}

void TKX5_AutoThreshold::SetFixedThreshold(float v)
{
    // Limited first and published after, so the variable shows the value in force.
    fixedThreshold_ = Limit(v, 10.0f, 1000.0f);
    varFixedThreshold_->SetValueFloat(fixedThreshold_);
}

void TKX5_AutoThreshold::SetMinThreshold(float v)
{
    // The level the tracker restarts from in Reset. Input does not hold the tracker above it.
    minThreshold_ = Limit(v, 1.0f, 100.0f);
    varMinThreshold_->SetValueFloat(minThreshold_);
}

void TKX5_AutoThreshold::SetMaxThreshold(float v) { maxThreshold_ = Limit(v, 10.0f, 1000.0f); }

// A share of the gap per packet, not a time: 0.01 closes one percent of it with each packet, so
// the fall in seconds depends on the packet rate.
void TKX5_AutoThreshold::SetTrackingTimeConstant(float v) { trackingTimeConstant_ = Limit(v, 0.00001f, 0.1f); }

void TKX5_AutoThreshold::SetTouchRatio(float v)
{
    touchRatio_ = Limit(v, 0.0f, 1.0f);
    varTouchRatio_->SetValueFloat(touchRatio_);
}

void TKX5_AutoThreshold::SetPressRatio(float v)
{
    pressRatio_ = Limit(v, 0.0f, 1.0f);
    varPressRatio_->SetValueFloat(pressRatio_);
}

void TKX5_AutoThreshold::SetAdvanced(bool v)
{
    advanced_ = v;
    varAdvanced_->SetValueBool(advanced_);
}

// The change handlers limit the field and leave the variable as it was written: 5000 from outside
// gives 1000 here.
void TKX5_AutoThreshold::DoFixedThresholdChange(TObject*)
{
    fixedThreshold_ = Limit(varFixedThreshold_->ValueFloat(), 10.0f, 1000.0f);
}

void TKX5_AutoThreshold::DoMinThresholdChange(TObject*)
{
    minThreshold_ = Limit(varMinThreshold_->ValueFloat(), 1.0f, 100.0f);
}

void TKX5_AutoThreshold::DoTouchRatioChange(TObject*) { touchRatio_ = Limit(varTouchRatio_->ValueFloat(), 0.0f, 1.0f); }

void TKX5_AutoThreshold::DoPressRatioChange(TObject*) { pressRatio_ = Limit(varPressRatio_->ValueFloat(), 0.0f, 1.0f); }

void TKX5_AutoThreshold::DoAdvancedChange(TObject*) { advanced_ = varAdvanced_->ValueBool(); }

// Takes the five settings from their variables and stores them, so that a later rollback returns
// to these values and not to the constructor's defaults.
void TKX5_AutoThreshold::DoPostLoad()
{
    DoFixedThresholdChange(this);
    DoMinThresholdChange(this);
    DoTouchRatioChange(this);
    DoPressRatioChange(this);
    DoAdvancedChange(this);
    DoStore();
}

// ---------------------------------------------------------------- per packet

void TKX5_AutoThreshold::SetRate(int rate)
{
    // The lower bound keeps the limits at 100 or more, which SetCount relies on as divisors. The
    // limits are passed by strict tests: at rate 100 a phase ends with packet 1001.
    rate_ = std::clamp(rate, 10, 1000);
    touchLimit_ = 10 * rate_;
    releaseLimit_ = 10 * rate_;
    rejectLimit_ = 10 * rate_;
}

// Finds the lowest value and the three highest ones by index. For 1 5 9 5 1 the result is Max 2,
// Min 4, Second 3 and Third 1, the ties going to the later index.
TKX5_AutoThreshold::PeakIndices TKX5_AutoThreshold::FindPeaks(const float* d, int n)
{
    PeakIndices p;
    if (n < 3 || d == nullptr) return p;
    // Every search keeps the later index among equal values.
    for (int i = 1; i < n; ++i) {
        if (d[i] >= d[p.Max]) p.Max = i;
        if (d[i] <= d[p.Min]) p.Min = i;
    }
    // Seeded with an index other than Max, or the highest value would be its own runner-up and
    // nothing could replace it.
    p.Second = p.Max == 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        if (i != p.Max && d[i] >= d[p.Second]) p.Second = i;
    }
    // A peak at the edge has a neighbour on one side only, so the third place repeats the second
    // and its distance test asks for nothing beyond the edge.
    if (p.Max == 0 || p.Max == n - 1) {
        p.Third = p.Second;
    } else {
        p.Third = -1;
        for (int i = 0; i < n; ++i) {
            if (i == p.Max || i == p.Second) continue;
            if (p.Third < 0 || d[i] >= d[p.Third]) p.Third = i;
        }
    }
    return p;
}

void TKX5_AutoThreshold::CrudeInput(TObject*, int nX, const float* dataX, int nY, const float* dataY)
{
    const PeakIndices x = FindPeaks(dataX, nX);
    const PeakIndices y = FindPeaks(dataY, nY);
    // Below three values every index is 0 and the contrast test fails anyway;
    // testing the length first keeps an empty profile from being read.
    bool ok = nX >= 3 && nY >= 3 && dataX != nullptr && dataY != nullptr;
    if (ok) {
        // A single steady contact has its runner-up beside the peak and the third value close by,
        // and its peak moves by at most one channel between packets.
        ok = std::max(Distance(x.Max, x.Second), Distance(y.Max, y.Second)) <= 1 &&
             std::max(Distance(x.Max, x.Third), Distance(y.Max, y.Third)) <= 3 &&
             std::max(Distance(x.Max, prevMaxX_), Distance(y.Max, prevMaxY_)) <= 1 &&
             std::max(Distance(x.Second, prevSecondX_), Distance(y.Second, prevSecondY_)) <= 3;
        const float contrastX = dataX[x.Max] - dataX[x.Min];
        const float contrastY = dataY[y.Max] - dataY[y.Min];
        ok = ok && contrastX > 1.0f && contrastY > 1.0f;
    }
    if (ok) {
        okRun_ = processing::AddSaturated(okRun_, 1);
        notOkRun_ = 0;
    } else {
        okRun_ = 0;
        notOkRun_ = processing::AddSaturated(notOkRun_, 1);
    }
    // Four packets in a row are needed to set either flag, while one packet of the other kind
    // clears it. Both are 0 during a changeover.
    crudeTouch_ = okRun_ > 3 ? 1 : 0;
    notCrudeTouch_ = notOkRun_ > 3 ? 1 : 0;
    // Kept from failing packets too, so a contact that lands elsewhere fails the movement test
    // once and can pass it with the next packet.
    prevMaxX_ = x.Max;
    prevMaxY_ = y.Max;
    prevSecondX_ = x.Second;
    prevSecondY_ = y.Second;
}

void TKX5_AutoThreshold::Input(TObject*, float X, float Y, float M)
{
    // Comes first so that a change which has timed out is rolled back before this packet uses the
    // settings.
    DoChangeUpdate();
    // Taken before the procedure step, which may change FixedThreshold.
    const float floor = kFloorFactor * fixedThreshold_;
    InputSampler(this, X, Y, M);

    // Fast up and slow down: the level follows a firm contact at once and then decays gently
    // through lighter ones.
    const float c = M > tracked_ ? kRiseFactor : trackingTimeConstant_;
    const float diff = M - tracked_;
    const float step = c * diff;
    tracked_ = tracked_ + step;
    // Fixed mode replaces the level after the step, so leaving it lets the tracker continue from
    // FixedThreshold.
    if (fixed_) {
        tracked_ = fixedThreshold_;
    } else if (tracked_ > maxThreshold_) {
        tracked_ = maxThreshold_;
    }

    threshold_ = tracked_;
    if (threshold_ < floor) threshold_ = floor;
    // Without Advanced both thresholds use PressRatio and are equal. With it, the press ratio is
    // raised to the touch ratio if it is lower: touch 0.5 and press 0.3 at a threshold of 100 give
    // 50 for both.
    const float tr = advanced_ ? touchRatio_ : pressRatio_;
    const float pr = std::max(pressRatio_, tr);
    touchThreshold_ = threshold_ * tr;
    pressThreshold_ = threshold_ * pr;
    // The floor is applied again because a ratio can take the product below it; a ratio of 0 would
    // otherwise make every contact count.
    if (touchThreshold_ < floor) touchThreshold_ = floor;
    if (pressThreshold_ < floor) pressThreshold_ = floor;

    varTrackThresh_->SetValueFloatX(tracked_);
    varTouchThresh_->SetValueFloatX(touchThreshold_);
    varPressThresh_->SetValueFloatX(pressThreshold_);
    varA_->SetValueFloatX(X);
    varB_->SetValueFloatX(Y);
    // Last, signalled: the panel reads the batch when this one arrives.
    varPressValue_->SetValueFloat(M);
}

void TKX5_AutoThreshold::Reset(TObject*)
{
    // The tracker is set to the very level that is then fed in, so the gap is 0 and the call
    // mainly recomputes and publishes the thresholds.
    tracked_ = minThreshold_;
    Input(this, 0.0f, 0.0f, minThreshold_);
}

// ---------------------------------------------------------------- procedure

void TKX5_AutoThreshold::SetState(AutoThresholdStateType s)
{
    // Start, Compute and Cancel are commands, not resting states: they do their work and leave
    // state_ at Touch or Idle, and that resting state is what the State variable shows.
    switch (s) {
    case ats_Start:
        state_ = ats_Touch;
        // Stored before anything is measured, as this is the set a cancel returns to.
        DoStore();
        DoResetRefs();
        DoOutStart();
        break;
    case ats_Touch:
    case ats_Release:
    case ats_Idle:
        state_ = s;
        DoResetCounters();
        break;
    case ats_Compute:
        state_ = ats_Idle;
        // A successful result becomes the new rollback point; without enough samples the stored
        // settings come back. Listeners get OnComplete in both cases.
        if (DoComputeLevels()) {
            DoStore();
        } else {
            DoRestore();
        }
        DoOutComplete();
        break;
    case ats_Cancel:
        state_ = ats_Idle;
        DoRestore();
        // A cancel fires OnCancel and then OnComplete, so a listener that only waits for the end
        // needs just the latter.
        DoOutCancel();
        DoOutComplete();
        break;
    default:
        state_ = ats_Reset;
        break;
    }
    varState_->SetValueInt(state_);
    DoOutUpdate();
}

void TKX5_AutoThreshold::DoExtInStart(TObject*) { SetState(ats_Start); }
void TKX5_AutoThreshold::DoExtInCancel(TObject*) { SetState(ats_Cancel); }
void TKX5_AutoThreshold::DoLocInStart(TObject*) { SetState(ats_Start); }
void TKX5_AutoThreshold::DoLocInCancel(TObject*) { SetState(ats_Cancel); }

void TKX5_AutoThreshold::InputSampler(TObject*, float X, float Y, float M)
{
    // Touch phase: a packet counts when the contact is steady and centred, and counts as rejected
    // otherwise. The two totals need no unbroken run; whichever passes its limit first decides
    // between Release and Cancel.
    if (state_ == ats_Touch) {
        const bool centred = X > -0.5f && X < 0.5f && Y > -0.5f && Y < 0.5f;
        if (centred && crudeTouch_ != 0) {
            DoIntegrateTouch(M);
            SetCount0(count0_ + 1);
        } else {
            SetCount2(count2_ + 1);
        }
        if (count0_ > touchLimit_) {
            SetState(ats_Release);
        } else if (count2_ > rejectLimit_) {
            SetState(ats_Cancel);
        }
    } else if (state_ == ats_Release) {
        // Release phase: the roles turn round, so packets with the contact still present are the
        // rejected ones, and a finger that is not lifted ends in a cancel. The position no longer
        // matters.
        if (crudeTouch_ != 0) {
            SetCount2(count2_ + 1);
        } else {
            DoIntegrateRelease(M);
            SetCount1(count1_ + 1);
        }
        if (count1_ > releaseLimit_) {
            SetState(ats_Compute);
        } else if (count2_ > rejectLimit_) {
            SetState(ats_Cancel);
        }
    }
}

// Places a level on the line through r and t: a = 0 gives r, a = 1 gives t, and a = 2 lies as far
// above t as t is above r.
float TKX5_AutoThreshold::Interpolate(float a, float t, float r)
{
    const float b = 1.0f - a;
    const float br = b * r;
    const float at = a * t;
    return br + at;
}

bool TKX5_AutoThreshold::DoComputeLevels()
{
    // Too few samples leave the settings untouched, and the test also keeps the averages below
    // from dividing by zero.
    if (touchCount_ < 2 || releaseCount_ < 2) return false;
    const float t = touchSum_ / static_cast<float>(touchCount_);
    const float r = releaseSum_ / static_cast<float>(releaseCount_);
    // With a touch average of 100 and a release average of 10, FixedThreshold becomes 190, mid 37
    // and MinThreshold 14.5. Both ratios are then 37 / 190, about 0.195.
    SetFixedThreshold(Interpolate(2.0f, t, r));
    const float mid = Interpolate(0.3f, t, r);
    SetMinThreshold(Interpolate(0.05f, t, r));
    // Divided by the clamped FixedThreshold, so the levels come out at mid.
    SetPressRatio(mid / fixedThreshold_);
    SetTouchRatio(mid / fixedThreshold_);
    SetAdvanced(false);
    return true;
}

// There is one stored set, and a new store replaces it. MaxThreshold and the tracking constant are
// not part of it, so a rollback leaves them alone.
void TKX5_AutoThreshold::DoStore()
{
    stored_.FixedThreshold = fixedThreshold_;
    stored_.TouchRatio = touchRatio_;
    stored_.PressRatio = pressRatio_;
    stored_.MinThreshold = minThreshold_;
    stored_.Advanced = advanced_;
}

void TKX5_AutoThreshold::DoRestore()
{
    // Works from a copy, so a store made while the setters run cannot mix half-restored values
    // into the rest.
    const StoredSet s = stored_;
    SetFixedThreshold(s.FixedThreshold);
    SetTouchRatio(s.TouchRatio);
    SetPressRatio(s.PressRatio);
    SetMinThreshold(s.MinThreshold);
    SetAdvanced(s.Advanced);
}

void TKX5_AutoThreshold::DoResetRefs()
{
    touchSum_ = 0.0f;
    releaseSum_ = 0.0f;
    touchCount_ = 0;
    releaseCount_ = 0;
    DoResetCounters();
}

// Run at every phase change. The sums stay, because the touch average gathered in one phase is
// needed after the next.
void TKX5_AutoThreshold::DoResetCounters()
{
    SetCount0(0);
    SetCount1(0);
    SetCount2(0);
}

void TKX5_AutoThreshold::DoIntegrateTouch(float M)
{
    // Has its own count beside count0_, which is back at 0 by the time the average is computed.
    touchSum_ = touchSum_ + M;
    touchCount_ = processing::AddSaturated(touchCount_, 1);
}

void TKX5_AutoThreshold::DoIntegrateRelease(float M)
{
    releaseSum_ = releaseSum_ + M;
    releaseCount_ = processing::AddSaturated(releaseCount_, 1);
}

namespace {

void SetCount(int& count, int v, int limit, TShareVarBase* ratio)
{
    // An unchanged count skips the write to the share variable. The ratio is the phase's progress:
    // 50 of 100 shows 0.5.
    if (v == count) return;
    count = v;
    ratio->SetValueFloatX(static_cast<float>(v) / static_cast<float>(limit));
}

}  // namespace

void TKX5_AutoThreshold::SetCount0(int v) { SetCount(count0_, v, touchLimit_, varCountRatio0_); }
void TKX5_AutoThreshold::SetCount1(int v) { SetCount(count1_, v, releaseLimit_, varCountRatio1_); }
void TKX5_AutoThreshold::SetCount2(int v) { SetCount(count2_, v, rejectLimit_, varCountRatio2_); }

void TKX5_AutoThreshold::Fire(const TNotifyEvent& event)
{
    if (event) event(this);
}

void TKX5_AutoThreshold::DoOutStart()
{
    // Busy changes before the event fires, so a handler that reads it sees the new state; the two
    // methods below keep the same order.
    varBusy_->SetValueBool(true);
    Fire(OnStart);
}

void TKX5_AutoThreshold::DoOutComplete()
{
    varBusy_->SetValueBool(false);
    Fire(OnComplete);
}

void TKX5_AutoThreshold::DoOutCancel()
{
    varBusy_->SetValueBool(false);
    Fire(OnCancel);
}

void TKX5_AutoThreshold::DoOutUpdate() { Fire(OnUpdate); }

// ---------------------------------------------------------------- timed change

void TKX5_AutoThreshold::DoExtInChangeStart(TObject*)
{
    // A start during a running change restarts the clock and keeps what the
    // first start stored.
    if (!varChangeBusy_->ValueBool()) DoStore();
    changeStart_ = clock_.TickCount();
    varChangeTimer_->SetValueIntX(0);
    varChangeBusy_->SetValueBool(true);
}

void TKX5_AutoThreshold::DoExtInChangeStop(TObject*)
{
    // Ends the change and keeps the settings made during it; the rollback belongs to the cancel.
    varChangeTimer_->SetValueIntX(0);
    varChangeBusy_->SetValueBool(false);
}

void TKX5_AutoThreshold::DoExtInChangeCancel(TObject*)
{
    // Without a running change there is nothing to take back, so a stray cancel leaves the
    // settings as they are.
    if (varChangeBusy_->ValueBool()) DoRestore();
    varChangeTimer_->SetValueIntX(0);
    varChangeBusy_->SetValueBool(false);
}

// Runs once per packet from Input, so a time-out takes effect with the first packet after it, not
// at the moment itself.
void TKX5_AutoThreshold::DoChangeUpdate()
{
    if (!varChangeBusy_->ValueBool()) return;
    const uint32_t elapsed = platform::TicksSince(changeStart_, clock_.TickCount());
    varChangeTimer_->SetValueIntX(static_cast<int32_t>(elapsed));
    // A negative time becomes a very large unsigned limit: -1 gives 4294967295, which no elapsed
    // value exceeds, so the change lasts until it is stopped or cancelled.
    const auto limit = static_cast<uint32_t>(varChangeTimeMilliSecs_->ValueInt());
    // A time-out is handled as a cancel. With a limit of 20000 the change still stands at 20000 ms
    // and is rolled back at 20001.
    if (limit < elapsed) DoExtInChangeCancel(this);
}

}  // namespace tavrel
