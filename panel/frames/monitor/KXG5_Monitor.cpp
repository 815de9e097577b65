#include "panel/frames/monitor/KXG5_Monitor.h"

#include "contract/OutputCatalogue.h"

namespace tavrel {

TKXGF5_Monitor::TKXGF5_Monitor(TKXGF5_MonitorView* view) : TKXGF5_Frame(view), view_(view)
{
    // Written by the driver's mouse output: X and Y silently, then the button
    // state with a signal.
    x_ = AddShareVar(poly_, output_vars::X);
    y_ = AddShareVar(poly_, output_vars::Y);
    button_ = AddShareVar(poly_, output_vars::Button, [this](TObject* s) { ButtonChange(s); });
}

void TKXGF5_Monitor::ButtonChange(TObject*)
{
    if (!Enabled() || view_ == nullptr) return;
    const float x = x_->ValueFloat();
    const float y = y_->ValueFloat();
    const int b = button_->ValueInt();
    view_->GaugeInput(x, y, b);
    if (b > 0) countDown_ = kClearTicks;
}

void TKXGF5_Monitor::Tick()
{
    if (!Enabled() || countDown_ == 0) return;
    --countDown_;
    if (countDown_ == 0 && view_ != nullptr) view_->GaugeClear();
}

void TKXGF5_Monitor::ClearButtonClick(TObject*)
{
    if (view_ != nullptr) view_->GaugeClear();
}

}  // namespace tavrel
