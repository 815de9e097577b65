#include "panel/frames/KXG5_Calib.h"

#include <string>

namespace tavrel {

TKXGF5_Rect CalibStartPanelPlace(int clientWidth, int clientHeight)
{
    // 64-bit, so that no client size can overflow the difference.
    const long long left = (static_cast<long long>(clientWidth) - kCalibStartPanelWidth) / 2;
    const long long top = (static_cast<long long>(clientHeight) - kCalibStartPanelHeight) / 2;
    return {static_cast<int>(left), static_cast<int>(top), kCalibStartPanelWidth, kCalibStartPanelHeight};
}

TKXGF5_Calib::TKXGF5_Calib(TKXGF5_CalibScreen& screen, TKXGF5_CalibView* view) : screen_(screen), view_(view)
{
    // The driver owns every one of these; the panel writes only the triggers.
    for (int i = 0; i < kCalibGauges; ++i) {
        count_[static_cast<size_t>(i)] = poly_.AddItem(
            "Calib", "Count" + std::to_string(i), "Int", 1, [this, i](TObject*) { CountChange(i); }, nullptr, false);
    }
    poly_.AddItem("Calib", "State", "Int", 1, nullptr, nullptr, false);
    poly_.AddItem("Calib", "TargetPos", "Float", 1, nullptr, nullptr, false);
    start_ = poly_.AddItem("Calib", "Start", "Bool", 1, nullptr, nullptr, false);
    cancel_ = poly_.AddItem("Calib", "Cancel", "Bool", 1, nullptr, nullptr, false);
    busy_ = poly_.AddItem("Calib", "Busy", "Bool", 1, [this](TObject* s) { BusyChange(s); }, nullptr, false);
    const char* refs[6] = {"Ref_TL_X", "Ref_TL_Y", "Ref_TR_X", "Ref_TR_Y", "Ref_BL_X", "Ref_BL_Y"};
    for (size_t i = 0; i < ref_.size(); ++i) ref_[i] = poly_.AddItem("Calibrate", refs[i], "Float", 1, nullptr, nullptr, false);
}

TKXGF5_Calib::~TKXGF5_Calib() { screen_.OnCancel = nullptr; }

void TKXGF5_Calib::StartCalibrationPanelClick(TObject*)
{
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

void TKXGF5_Calib::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (view_ != nullptr) view_->SetFrameEnabled(enabled);
}

}  // namespace tavrel
