#include "panel/frames/calib/KXG5_Calib.h"

#include "contract/CalibCatalogue.h"
#include "shared/ShareVarEntry.h"

namespace tavrel {

TKX5_Bounds CalibStartPanelPlace(int clientWidth, int clientHeight)
{
    // 64-bit, so that no client size can overflow the difference.
    const long long left = (static_cast<long long>(clientWidth) - kCalibStartPanelWidth) / 2;
    const long long top = (static_cast<long long>(clientHeight) - kCalibStartPanelHeight) / 2;
    return {static_cast<int>(left), static_cast<int>(top), kCalibStartPanelWidth, kCalibStartPanelHeight};
}

TKXGF5_Calib::TKXGF5_Calib(TKXGF5_CalibScreen& screen, TKXGF5_CalibView* view)
    : TKXGF5_Frame(view), screen_(screen), view_(view)
{
    // The driver owns every one of these; the panel writes only the triggers.
    static_assert(calib_vars::Count.size() == kCalibGauges);
    for (int i = 0; i < kCalibGauges; ++i) {
        count_[static_cast<size_t>(i)] =
            AddShareVar(poly_, calib_vars::Count[static_cast<size_t>(i)], [this, i](TObject*) { CountChange(i); });
    }
    AddShareVar(poly_, calib_vars::State);
    AddShareVar(poly_, calib_vars::TargetPos);
    start_ = AddShareVar(poly_, calib_vars::Start);
    cancel_ = AddShareVar(poly_, calib_vars::Cancel);
    busy_ = AddShareVar(poly_, calib_vars::Busy, [this](TObject* s) { BusyChange(s); },
                        [this](TObject* s) { BusyPoll(s); });
    static_assert(calibrate_vars::Targets.size() == std::tuple_size_v<decltype(ref_)>);
    for (size_t i = 0; i < ref_.size(); ++i) ref_[i] = AddShareVar(poly_, calibrate_vars::Targets[i]);
}

TKXGF5_Calib::~TKXGF5_Calib() { screen_.OnCancel = nullptr; }

void TKXGF5_Calib::StartCalibrationPanelClick(TObject*)
{
    // Without a driver nothing would collect the targets or time the run out:
    // the screen would stay up over everything.
    if (!DriverPresent(*start_)) return;
    screen_.OnCancel = [this](TObject* s) { CalibCancel(s); };
    for (int i = 0; i < 3; ++i) {
        screen_.SetTargetX(i, ref_[static_cast<size_t>(2 * i)]->ValueFloat());
        screen_.SetTargetY(i, ref_[static_cast<size_t>(2 * i + 1)]->ValueFloat());
    }
    screen_.SetTargetX(kCalibCancelGauge, 0.5f);
    screen_.SetTargetY(kCalibCancelGauge, 0.5f);
    screen_.Show();
    start_->SetValueBool(true);
}

void TKXGF5_Calib::CountChange(int target)
{
    // The screen covers every tab: whatever the page below it, it shows the
    // target that the driver collects, or a change of tab in the middle of a
    // run would leave it on a target the driver has finished with.
    if (!screen_.Visible()) return;
    screen_.SetTargetPosition(target, count_[static_cast<size_t>(target)]->ValueInt());
}

void TKXGF5_Calib::CalibCancel(TObject*) { cancel_->SetValueBool(true); }

void TKXGF5_Calib::BusyChange(TObject*)
{
    if (!busy_->ValueBool()) screen_.Hide();
}

void TKXGF5_Calib::BusyPoll(TObject*)
{
    // A driver stopped during a run leaves it marked busy in the block, and
    // no change of it ever comes: without a driver the screen goes as it
    // does when the run ends. Whatever the tab: the screen covers them all.
    const bool present = DriverPresent(*busy_);
    if (!present && screen_.Visible()) screen_.Hide();
    if (view_ != nullptr) view_->SetStartAvailable(present);
}

}  // namespace tavrel
