/*
 * Decides where the four gauges go and which positions they show, and passes both to the view when
 * there is one. Target places are only stored until the next layout, so a caller sets them before
 * Show; positions reach the view at once and are kept here as well. Show resets every position, so
 * a count set before it is lost. The key and the cancel box share one path, which hides the screen
 * and then calls OnCancel.
 */
#include "panel/frames/calib/KXG5_CalibScreen.h"

namespace tavrel {

namespace {

bool ValidGauge(int i) { return i >= 0 && i < kCalibGauges; }

}  // namespace

std::array<TKX5_Bounds, kCalibGauges> LayoutTargets(int width, int height, const std::array<float, kCalibGauges>& x,
                                                    const std::array<float, kCalibGauges>& y)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Half a side comes from the width on both axes, which keeps the gauges square on any screen.
    // At 1920 by 1080, c is 192 and the side 384, so a target at 0.5, 0.5 gets left 768 and top
    // 348.
    const float c = 0.1f * w;
    const float twoC = 2.0f * c;
    const int side = TruncPlace(twoC);
    std::array<TKX5_Bounds, kCalibGauges> out{};
    for (int i = 0; i < kCalibGauges; ++i) {
        const float px = w * x[static_cast<size_t>(i)];
        const float py = h * y[static_cast<size_t>(i)];
        const float left = px - c;
        const float top = py - c;
        out[static_cast<size_t>(i)] = {TruncPlace(left), TruncPlace(top), side, side};
    }
    return out;
}

TKXGF5_CalibScreen::TKXGF5_CalibScreen(TKXGF5_CalibScreenView* view) : view_(view) {}

TKXGF5_CalibScreen::~TKXGF5_CalibScreen() { OnCancel = nullptr; }

void TKXGF5_CalibScreen::SetTargetPosition(int i, int value)
{
    if (!ValidGauge(i)) return;
    position_[static_cast<size_t>(i)] = value;
    if (view_ != nullptr) view_->SetGaugePosition(i, value);
}

void TKXGF5_CalibScreen::SetTargetX(int i, float x)
{
    if (ValidGauge(i)) targetX_[static_cast<size_t>(i)] = x;
}

void TKXGF5_CalibScreen::SetTargetY(int i, float y)
{
    if (ValidGauge(i)) targetY_[static_cast<size_t>(i)] = y;
}

void TKXGF5_CalibScreen::LayoutTargets()
{
    // Reads the view's size anew at each call, so the stored fractions hold through a resize.
    if (view_ == nullptr) return;
    const auto bounds = tavrel::LayoutTargets(view_->ScreenWidth(), view_->ScreenHeight(), targetX_, targetY_);
    for (int i = 0; i < kCalibGauges; ++i) view_->SetGaugeBounds(i, bounds[static_cast<size_t>(i)]);
}

void TKXGF5_CalibScreen::Show()
{
    // Visible before FormShow, so that a count that the driver publishes in
    // answer to the start (written right after this) is never dropped.
    visible_ = true;
    if (view_ != nullptr) view_->ShowScreen();
    LayoutTargets();
    FormShow();
}

void TKXGF5_CalibScreen::Hide()
{
    visible_ = false;
    if (view_ != nullptr) view_->HideScreen();
}

void TKXGF5_CalibScreen::FormShow()
{
    // Clears what the last run left, the cancel box's gauge included.
    for (int i = 0; i < kCalibGauges; ++i) SetTargetPosition(i, -1);
}

void TKXGF5_CalibScreen::FormKeyPress(char key)
{
    if (key == kEscapeKey) CancelByUser();
}

void TKXGF5_CalibScreen::KX5_TargetGauge4Click() { CancelByUser(); }

void TKXGF5_CalibScreen::CancelByUser()
{
    // The screen goes first, so that it is gone even when no driver answers.
    Hide();
    if (OnCancel) OnCancel(this);
}

int TKXGF5_CalibScreen::Position(int i) const { return ValidGauge(i) ? position_[static_cast<size_t>(i)] : 0; }
float TKXGF5_CalibScreen::TargetX(int i) const { return ValidGauge(i) ? targetX_[static_cast<size_t>(i)] : 0.0f; }
float TKXGF5_CalibScreen::TargetY(int i) const { return ValidGauge(i) ? targetY_[static_cast<size_t>(i)] : 0.0f; }

}  // namespace tavrel
