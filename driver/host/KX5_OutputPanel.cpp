#include "driver/host/KX5_OutputPanel.h"

#include "platform/ScreenSize.h"

namespace tavrel {

TKX5_OutputPanel::TKX5_OutputPanel(TRightClickWindow* window, const platform::ScreenSize& screen)
    : window_(window), screen_(screen)
{
    auto position = [this](TObject* sender) { DoPositionChange(sender); };
    varRCAvailable_ = poly_.AddItem("Output", "RC_Available", "Bool", 1, nullptr, nullptr, false);
    varRCEnabled_ = poly_.AddItem("Output", "RC_Enabled", "Bool", 1, nullptr, nullptr, true);
    varRCTimeMilliSecs_ = poly_.AddItem("Output", "RC_TimeMilliSecs", "Int", 1, nullptr, nullptr, false);
    varRCTimer_ = poly_.AddItem("Output", "RC_Timer", "Int", 1, nullptr,
                                [this](TObject* sender) { DoRCTimerPoll(sender); }, false);
    varX_ = poly_.AddItem("Output", "RC_Panel_X", "Int", 1, position, nullptr, true);
    varY_ = poly_.AddItem("Output", "RC_Panel_Y", "Int", 1, position, nullptr, true);
    varW_ = poly_.AddItem("Output", "RC_Panel_W", "Int", 1, position, nullptr, true);
    varH_ = poly_.AddItem("Output", "RC_Panel_H", "Int", 1, position, nullptr, true);
    varCalibBusy_ = poly_.AddItem("Calib", "Busy", "Bool", 1, nullptr, nullptr, false);
    // The mouse output and the calibration write the initial values.
}

TKX5_OutputPanel::~TKX5_OutputPanel() = default;

bool TKX5_OutputPanel::Wanted()
{
    return varRCAvailable_->ValueBool() && varRCEnabled_->ValueBool() && !varCalibBusy_->ValueBool();
}

TRightClickWindow::Bounds TKX5_OutputPanel::Clamp(TRightClickWindow::Bounds b, int sw, int sh)
{
    if (sw < 1) sw = 1;
    if (sh < 1) sh = 1;
    // A window that cannot fit, or has no area, gets one that does.
    if (b.Width > sw) b.Width = sw;
    if (b.Width < 1) b.Width = 1;
    if (b.Height > sh) b.Height = sh;
    if (b.Height < 1) b.Height = 1;
    if (b.Left < 0) b.Left = 0;
    if (b.Top < 0) b.Top = 0;
    // In 64 bits: a left near the largest int plus the width overflows nothing.
    if (static_cast<long long>(b.Left) + b.Width > sw) b.Left = sw - b.Width;
    if (static_cast<long long>(b.Top) + b.Height > sh) b.Top = sh - b.Height;
    return b;
}

void TKX5_OutputPanel::DoPoll(TObject* /*Sender*/)
{
    if (window_ == nullptr) return;
    window_->SetVisible(Wanted());
    if (!window_->GetVisible()) return;

    window_->StayOnTop();
    const TRightClickWindow::Bounds now = window_->GetBounds();
    const TRightClickWindow::Bounds held = Clamp(now, screen_.Width(), screen_.Height());
    if (!(held == now)) window_->SetBounds(held);
    // What the window took, which a window system may round.
    const TRightClickWindow::Bounds b = window_->GetBounds();
    varX_->SetValueIntX(b.Left);
    varY_->SetValueIntX(b.Top);
    varW_->SetValueIntX(b.Width);
    varH_->SetValueIntX(b.Height);
}

void TKX5_OutputPanel::DoPositionChange(TObject* /*Sender*/)
{
    if (window_ == nullptr) return;
    // The place comes from the settings file or another process: held on the
    // screen as the poll holds it, since a window system cannot take a size of
    // nothing or a place near the ends of the int range.
    const TRightClickWindow::Bounds b =
        Clamp({varX_->ValueInt(), varY_->ValueInt(), varW_->ValueInt(), varH_->ValueInt()}, screen_.Width(),
              screen_.Height());
    if (!(b == window_->GetBounds())) window_->SetBounds(b);
}

void TKX5_OutputPanel::DoClose(TObject* /*Sender*/)
{
    if (window_ == nullptr) return;
    if (Wanted()) varRCEnabled_->SetValueBool(false);
}

void TKX5_OutputPanel::DoRCTimerPoll(TObject* /*Sender*/)
{
    if (window_ == nullptr) return;
    const auto colour =
        varRCTimer_->ValueInt() > 0 ? TRightClickWindow::Colour::Green : TRightClickWindow::Colour::ButtonFace;
    if (colour != window_->GetColour()) window_->SetColour(colour);
}

}  // namespace tavrel
