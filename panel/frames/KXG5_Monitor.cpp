#include "panel/frames/KXG5_Monitor.h"

#include "driver/host/StatusCatalogue.h"

namespace tavrel {

namespace {

// Written by the driver's mouse output: X and Y silently, then the button
// state with a signal. Saveable as the driver has them; the panel never saves.
constexpr TShareVarSpec kX{"Output", "X", "Float", 1, true};
constexpr TShareVarSpec kY{"Output", "Y", "Float", 1, true};
constexpr TShareVarSpec kButton{"Output", "Button", "Int", 1, true};

}  // namespace

TKXGF5_Monitor::TKXGF5_Monitor(TKXGF5_MonitorView* view) : view_(view)
{
    x_ = AddShareVar(poly_, kX);
    y_ = AddShareVar(poly_, kY);
    button_ = AddShareVar(poly_, kButton, [this](TObject* s) { ButtonChange(s); });
}

void TKXGF5_Monitor::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (view_ != nullptr) view_->SetFrameEnabled(enabled);
}

void TKXGF5_Monitor::ButtonChange(TObject*)
{
    if (!enabled_ || view_ == nullptr) return;
    const float x = x_->ValueFloat();
    const float y = y_->ValueFloat();
    const int b = button_->ValueInt();
    view_->GaugeInput(x, y, b);
    if (b > 0) countDown_ = kClearTicks;
}

void TKXGF5_Monitor::Tick()
{
    if (!enabled_ || countDown_ == 0) return;
    --countDown_;
    if (countDown_ == 0 && view_ != nullptr) view_->GaugeClear();
}

void TKXGF5_Monitor::ClearButtonClick(TObject*)
{
    if (view_ != nullptr) view_->GaugeClear();
}

}  // namespace tavrel
