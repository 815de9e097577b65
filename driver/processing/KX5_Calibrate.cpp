/*
 * Runs the three-point screen calibration and maps sensor positions to screen positions. While a
 * run is active, Input feeds pressed samples to the current corner reference and to the centre
 * reference XX; a completed corner moves SetState on to the next target, and a completed XX
 * cancels the run. At the end DoCalibrate turns the three measured and three target positions into
 * one affine mapping, which Input applies to every sample, calibrating or not. A non-null current_
 * marks an active run, and the references report back through events that re-enter SetState and
 * DoRefUpdated.
 */
#include "driver/processing/KX5_Calibrate.h"

#include "contract/CalibCatalogue.h"
#include "driver/processing/FloatRules.h"

#include <cmath>
#include <limits>
#include <string>

namespace tavrel {

namespace {
// No published count ever equals it, so the next write of every count goes out.
constexpr int32_t kCountForgotten = std::numeric_limits<int32_t>::min();
}  // namespace

TKX5_Calibrate::TKX5_Calibrate()
{
    for (TKX5_CalibReference* ref : {&TL, &TR, &BL, &XX}) {
        ref->OnComplete = [this](TObject* s) { DoRefComplete(s); };
        ref->OnUpdated = [this](TObject* s) { DoRefUpdated(s); };
    }

    static_assert(calib_vars::Count.size() == std::tuple_size_v<decltype(varCount_)>);
    for (size_t i = 0; i < varCount_.size(); ++i) varCount_[i] = AddShareVar(poly_, calib_vars::Count[i]);
    varState_ = AddShareVar(poly_, calib_vars::State);
    varTargetPos_ = AddShareVar(poly_, calib_vars::TargetPos);
    varStart_ = AddShareVar(poly_, calib_vars::Start, [this](TObject* s) { DoExtStart(s); });
    varCancel_ = AddShareVar(poly_, calib_vars::Cancel, [this](TObject* s) { DoExtCancel(s); });
    varBusy_ = AddShareVar(poly_, calib_vars::Busy);

    // The variables have to exist before this point, since SetTargetPos below writes one of them
    // as well.
    for (size_t i = 0; i < varCount_.size(); ++i) WriteCount(static_cast<int>(i), -1);
    WriteTargetPos(0.2f);
    varBusy_->SetValueBoolX(false);

    SetTargetPos(0.2f);
    SetTargetPosAB(0.2f);
    SetEdgeDivider(0.4f);
    SetCentreDivider(0.35f);

    state_ = cst_Reset;
    WriteState();
    // Taken after the positions are set, so that a load without an earlier DoPreLoad falls back on
    // 0.2 and 0.8 and not on the 0.5 the references start with.
    KeepLoadDefaults();
}

TKX5_Calibrate::~TKX5_Calibrate()
{
    OnOutput = nullptr;
    OnComplete = nullptr;
    OnUpdate = nullptr;
    OnCancel = nullptr;
    // The handlers capture this, so they are cleared before the members they use are destroyed.
    for (TKX5_CalibReference* ref : {&TL, &TR, &BL, &XX}) {
        ref->OnComplete = nullptr;
        ref->OnUpdated = nullptr;
    }
}

// ---------------------------------------------------------------- position stage

void TKX5_Calibrate::Input(TObject* /*Sender*/, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    if (current_ != nullptr) {
        // Both axes must exceed the press level; one alone counts as released.
        const bool pressed = MX > MPT && MY > MPT;
        if (pressed) {
            // A press already held when the run starts is not measured; collecting begins after
            // the first released sample.
            if (!ignore_) {
                // The current reference may complete here and move the
                // procedure on; the centre reference still gets this sample.
                TKX5_CalibReference* ref = current_;
                ref->Input(this, X, Y);
                XX.Input(this, X, Y);
            }
        } else {
            // Released samples drive the time-out: every sixth adds one to XX, so with its default
            // stop count of 100 and no centre presses, 606 of them cancel the run. XX is reset at
            // each new target, which restarts the time.
            XX.SlowInc(this);
            ignore_ = false;
        }
    }
    float ox = 0.0f;
    float oy = 0.0f;
    // Mapped after the procedure step, so the sample that completes a run already goes out through
    // the new mapping.
    Map(X, Y, ox, oy);
    DoOutput(ox, oy, MX, MY, MTT, MPT);
}

void TKX5_Calibrate::Map(float x, float y, float& ox, float& oy) const
{
    float oz = 0.0f;
    mapping_.Transform(x, y, 1.0f, ox, oy, oz);
}

void TKX5_Calibrate::Reset(TObject* /*Sender*/) {}

// ---------------------------------------------------------------- procedure

void TKX5_Calibrate::DoExtStart(TObject* /*Sender*/)
{
    SetState(cst_Start);
}

void TKX5_Calibrate::DoStartCalibration(TObject* /*Sender*/)
{
    SetState(cst_Start);
}

void TKX5_Calibrate::DoExtCancel(TObject* /*Sender*/)
{
    // Without a run there is nothing to undo, so the request is ignored.
    if (current_ != nullptr) SetState(cst_Cancel);
}

void TKX5_Calibrate::DoCancelCalibration(TObject* Sender)
{
    DoExtCancel(Sender);
}

// Performs the entry action of a state and publishes the result. Start, Complete and Cancel are
// requests that settle at once in cst_TopLeft or cst_Calibrated, so they never appear in the State
// variable. OnCancel and OnComplete fire inside the switch, while that variable still holds the
// previous state.
void TKX5_Calibrate::SetState(CalibrationStateType state)
{
    switch (state) {
    case cst_Start: {
        const bool restart = current_ != nullptr;
        DoStart();
        // A restart keeps what was kept at the first start: the aborted run's
        // measurements are no calibration to go back to.
        if (!restart) DoStore();
        DoResetRefs();
        state_ = cst_TopLeft;
        current_ = &TL;
        ignore_ = true;
        // A panel that shows its targets afresh must hear every count again.
        countCache_.fill(kCountForgotten);
        break;
    }
    case cst_TopLeft:
        state_ = cst_TopLeft;
        current_ = &TL;
        // Only XX is reset between targets. Resetting the corner references too would switch on
        // the zones DoRefComplete has just closed and lose the finished means, which are not
        // copied until DoCalibrate.
        XX.Reset(this);
        break;
    case cst_TopRight:
        state_ = cst_TopRight;
        current_ = &TR;
        XX.Reset(this);
        break;
    case cst_BottomLeft:
        state_ = cst_BottomLeft;
        current_ = &BL;
        XX.Reset(this);
        break;
    case cst_Complete:
        current_ = nullptr;
        // Set before DoCalibrate, because the resets in there raise updates, and those must
        // publish -1 and not the counts of a target that is done.
        state_ = cst_Calibrated;
        DoCalibrate(this);
        // Stored after DoCalibrate has copied the new means.
        DoStore();
        DoComplete();
        break;
    case cst_Cancel:
        current_ = nullptr;
        state_ = cst_Calibrated;
        // Restoring clears each reference's leading zone, so the DoCalibrate that follows copies
        // the stored positions and not the means of the aborted run.
        DoRestore();
        DoCalibrate(this);
        DoCancel();
        DoComplete();
        break;
    case cst_Calibrated:
        current_ = nullptr;
        state_ = cst_Calibrated;
        break;
    case cst_Reset:
    default:
        DoResetRefs();
        state_ = cst_Reset;
        current_ = nullptr;
        break;
    }
    DoRefUpdated(this);
    DoUpdate();
    WriteState();
}

void TKX5_Calibrate::DoRefComplete(TObject* Sender)
{
    // XX completes through presses in the middle of the sensor, through the time-out, or through
    // both together.
    if (Sender == &XX) {
        SetState(cst_Cancel);
        return;
    }
    switch (state_) {
    case cst_TopLeft: {
        // The corner used for one target is closed for the later ones, so a finger still resting
        // there cannot count for the next target. If the top left was measured in zone 2, the top
        // right accepts 0, 1 and 3; if that takes 3, the bottom left accepts 0 and 1.
        const int zone = TL.GetBestZone();
        TR.SetActive(zone, false);
        BL.SetActive(zone, false);
        SetState(cst_TopRight);
        break;
    }
    case cst_TopRight:
        BL.SetActive(TR.GetBestZone(), false);
        SetState(cst_BottomLeft);
        break;
    case cst_BottomLeft:
        SetState(cst_Complete);
        break;
    default:
        break;
    }
}

// Publishes the count of the current target and of XX, with -1 for the others. With 37 counts for
// the top right and 4 in the centre the four values are -1, 37, -1, 4; outside a run all are -1.
void TKX5_Calibrate::DoRefUpdated(TObject* /*Sender*/)
{
    int32_t c0 = -1;
    int32_t c1 = -1;
    int32_t c2 = -1;
    int32_t c3 = -1;
    bool collecting = true;
    switch (state_) {
    case cst_TopLeft:
        c0 = TL.GetCounter();
        break;
    case cst_TopRight:
        c1 = TR.GetCounter();
        break;
    case cst_BottomLeft:
        c2 = BL.GetCounter();
        break;
    default:
        collecting = false;
        break;
    }
    if (collecting) c3 = XX.GetCounter();
    SetCount0(c0);
    SetCount1(c1);
    SetCount2(c2);
    SetCount3(c3);
    if (collecting) DoUpdate();
}

void TKX5_Calibrate::SetCount(int i, int n)
{
    const auto k = static_cast<size_t>(i);
    if (countCache_[k] == n) return;
    countCache_[k] = n;
    WriteCount(i, n);
}

// ---------------------------------------------------------------- mapping

void TKX5_Calibrate::DoCalibrate(TObject* /*Sender*/)
{
    // Order matters: the copy puts the means into the shared variables before the reset discards
    // them, and the getters below then read those variables.
    DoRefsCopyABAB();
    DoResetRefs();
    mapping_.SetIdentity();

    const float xTL = TL.GetX(), xTR = TR.GetX(), xBL = BL.GetX();
    const float yTL = TL.GetY(), yTR = TR.GetY(), yBL = BL.GetY();
    // The columns are the edges from top left to top right and to bottom left, plus the top left
    // itself, so (0,0), (1,0) and (0,1) map to the three targets. The measured matrix does the
    // same for the sensor.
    targetMatrix_.SetValues(xTR - xTL, xBL - xTL, xTL, yTR - yTL, yBL - yTL, yTL, 0.0f, 0.0f, 1.0f);

    const float aTL = TL.GetA(), aTR = TR.GetA(), aBL = BL.GetA();
    const float bTL = TL.GetB(), bTR = TR.GetB(), bBL = BL.GetB();
    measuredMatrix_.SetValues(aTR - aTL, aBL - aTL, aTL, bTR - bTL, bBL - bTL, bTL, 0.0f, 0.0f, 1.0f);

    inverseMeasured_.Invert(measuredMatrix_);
    // Sensor to unit corner, then unit corner to screen. If the top left target at (0.2, 0.2) was
    // measured at (0.8, 0.2), the inverse turns (0.8, 0.2) into (0, 0) and the target matrix turns
    // that into (0.2, 0.2).
    mapping_.Multiply(targetMatrix_, inverseMeasured_);
    inverseMapping_.Invert(mapping_);

    // Sensor positions of the screen's top-left and bottom-left corners.
    float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f, z = 0.0f;
    inverseMapping_.Transform(0.0f, 0.0f, 1.0f, a0, b0, z);
    inverseMapping_.Transform(0.0f, 1.0f, 1.0f, a1, b1, z);
    // The sensor axis that changes more along the screen's left edge is the vertical one; a tie
    // goes to B. If the edge runs from (1, 0) at the top to (1, 1) at the bottom, da is 0 and db
    // is -1, which gives ot_BBottom.
    const float da = a0 - a1;
    const float db = b0 - b1;
    if (std::fabs(da) > std::fabs(db)) {
        orient_ = a0 > a1 ? ot_ATop : ot_ABottom;
    } else {
        orient_ = b0 > b1 ? ot_BTop : ot_BBottom;
    }
}

// ---------------------------------------------------------------- settings hooks

void TKX5_Calibrate::DoPreSave()
{
    // Ends a run first, so the references are back on their stored positions.
    if (current_ != nullptr) SetState(cst_Cancel);
}

void TKX5_Calibrate::DoPostSave() {}

void TKX5_Calibrate::DoPreLoad()
{
    if (current_ != nullptr) SetState(cst_Cancel);
    // With no leading zone left, the getters return the shared values, and those are what
    // KeepLoadDefaults must record.
    DoResetRefs();
    KeepLoadDefaults();
}

void TKX5_Calibrate::DoPostLoad()
{
    // Repair comes before DoCalibrate, as one NaN position would spread through the matrices into
    // the mapped output.
    RepairLoadedRefs();
    DoCalibrate(this);
    SetState(cst_Calibrated);
}

void TKX5_Calibrate::WriteCount(int i, int32_t n) { varCount_[static_cast<size_t>(i)]->SetValueInt(n); }
void TKX5_Calibrate::WriteState() { varState_->SetValueInt(state_); }
void TKX5_Calibrate::WriteBusy(bool busy) { varBusy_->SetValueBool(busy); }
void TKX5_Calibrate::WriteTargetPos(float t) { varTargetPos_->SetValueFloat(t); }

// Records four values per corner reference in the order A, B, X, Y. RepairLoadedRefs indexes the
// same layout, so the two loops must change together.
void TKX5_Calibrate::KeepLoadDefaults()
{
    size_t k = 0;
    for (TKX5_CalibReference* ref : {&TL, &TR, &BL}) {
        loadDefaults_[k++] = ref->GetA();
        loadDefaults_[k++] = ref->GetB();
        loadDefaults_[k++] = ref->GetX();
        loadDefaults_[k++] = ref->GetY();
    }
}

void TKX5_Calibrate::RepairLoadedRefs()
{
    // A value the file gives as NaN or infinite counts as missing: the
    // reference keeps what it had before the load.
    const auto keep = [](float loaded, float before) { return std::isfinite(loaded) ? loaded : before; };
    size_t k = 0;
    for (TKX5_CalibReference* ref : {&TL, &TR, &BL}) {
        const float a = ref->GetA(), b = ref->GetB(), x = ref->GetX(), y = ref->GetY();
        // Each value is judged alone: a loaded A of NaN with B at 0.3 and a former A of 0.2 gives
        // (0.2, 0.3).
        const float ka = keep(a, loadDefaults_[k]), kb = keep(b, loadDefaults_[k + 1]);
        const float kx = keep(x, loadDefaults_[k + 2]), ky = keep(y, loadDefaults_[k + 3]);
        k += 4;
        if (!std::isfinite(a) || !std::isfinite(b)) ref->SetAB(ka, kb);
        if (!std::isfinite(x) || !std::isfinite(y)) ref->SetXY(kx, ky);
    }
}

// ---------------------------------------------------------------- properties

void TKX5_Calibrate::SetTargetPos(float t)
{
    // The limit of 0.4 keeps the targets at least 0.2 apart. At 0.1 they lie at (0.1, 0.1), (0.9,
    // 0.1) and (0.1, 0.9). The mapping follows only at the next DoCalibrate.
    t = processing::LimitFloat(t, 0.05f, 0.4f);
    targetPos_ = t;
    const float far = 1.0f - t;
    TL.SetXY(t, t);
    TR.SetXY(far, t);
    BL.SetXY(t, far);
    XX.SetXY(0.5f, 0.5f);
    WriteTargetPos(t);
}

// Sets the assumed sensor positions in the same pattern; with the same t as SetTargetPos, the next
// DoCalibrate yields the identity mapping.
void TKX5_Calibrate::SetTargetPosAB(float t)
{
    t = processing::LimitFloat(t, 0.05f, 0.4f);
    const float far = 1.0f - t;
    TL.SetAB(t, t);
    TR.SetAB(far, t);
    BL.SetAB(t, far);
    XX.SetAB(0.5f, 0.5f);
}

void TKX5_Calibrate::SetEdgeDivider(float d)
{
    for (TKX5_CalibReference* ref : {&TL, &TR, &BL}) {
        ref->SetCornerMode(true);
        ref->SetEdgeDivider(d);
    }
    // Read back from the reference, so the property shows the clamped value.
    edgeDivider_ = TL.GetEdgeDivider();
}

void TKX5_Calibrate::SetCentreDivider(float d)
{
    XX.SetCornerMode(false);
    // A larger divider makes the centre zone smaller: 0.35 accepts 0.35 to 0.65 on both axes.
    XX.SetEdgeDivider(d);
    centreDivider_ = XX.GetEdgeDivider();
}

// XX has no index here, so the accessors below return 0 for it and for other indices outside 0 to
// 2, and their setters do nothing.
TKX5_CalibReference* TKX5_Calibrate::RefAt(int i)
{
    switch (i) {
    case 0: return &TL;
    case 1: return &TR;
    case 2: return &BL;
    default: return nullptr;
    }
}

const TKX5_CalibReference* TKX5_Calibrate::RefAt(int i) const
{
    return const_cast<TKX5_Calibrate*>(this)->RefAt(i);
}

float TKX5_Calibrate::GetA(int i) const { const auto* r = RefAt(i); return r ? r->GetA() : 0.0f; }
float TKX5_Calibrate::GetB(int i) const { const auto* r = RefAt(i); return r ? r->GetB() : 0.0f; }
float TKX5_Calibrate::GetX(int i) const { const auto* r = RefAt(i); return r ? r->GetX() : 0.0f; }
float TKX5_Calibrate::GetY(int i) const { const auto* r = RefAt(i); return r ? r->GetY() : 0.0f; }
void TKX5_Calibrate::SetA(int i, float v) { if (auto* r = RefAt(i)) r->SetA(v); }
void TKX5_Calibrate::SetB(int i, float v) { if (auto* r = RefAt(i)) r->SetB(v); }
void TKX5_Calibrate::SetX(int i, float v) { if (auto* r = RefAt(i)) r->SetX(v); }
void TKX5_Calibrate::SetY(int i, float v) { if (auto* r = RefAt(i)) r->SetY(v); }

// ---------------------------------------------------------------- internal steps

void TKX5_Calibrate::DoStart()
{
    WriteBusy(true);
}

void TKX5_Calibrate::DoComplete()
{
    // Cleared before the event, so a listener already finds the procedure not busy.
    WriteBusy(false);
    if (OnComplete) OnComplete(this);
}

void TKX5_Calibrate::DoUpdate()
{
    if (OnUpdate) OnUpdate(this);
}

void TKX5_Calibrate::DoCancel()
{
    if (OnCancel) OnCancel(this);
}

// XX takes no part in store, restore or copy, because its position does not enter the mapping.
void TKX5_Calibrate::DoStore()
{
    TL.DoStore();
    TR.DoStore();
    BL.DoStore();
}

void TKX5_Calibrate::DoRestore()
{
    TL.DoRestore();
    TR.DoRestore();
    BL.DoRestore();
}

void TKX5_Calibrate::DoResetRefs()
{
    TL.Reset(this);
    TR.Reset(this);
    BL.Reset(this);
    XX.Reset(this);
}

void TKX5_Calibrate::DoRefsCopyABAB()
{
    TL.CopyABAB();
    TR.CopyABAB();
    BL.CopyABAB();
}

}  // namespace tavrel
