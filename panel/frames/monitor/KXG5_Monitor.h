#pragma once

#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// The visible side of the Monitor frame: the XY gauge with its trace.
class TKXGF5_MonitorView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_MonitorView() = default;
    // A position as fractions of the gauge, with its type: 0 no touch,
    // 1 touch, 2 press.
    virtual void GaugeInput(float x, float y, int type) = 0;
    virtual void GaugeClear() = 0;
};

// The "Monitor" frame: the driver's output position as a trace coloured by
// touch state, wiped by the Clear button or after a minute on the tab without
// a touched position.
class TKXGF5_Monitor : public TObject, public TKXGF5_Frame {
public:
    // Ticks on the tab, without a touch, before the trace is wiped.
    static constexpr int kClearTicks = 60;

    explicit TKXGF5_Monitor(TKXGF5_MonitorView* view);

    // Counts down only while the tab is shown.
    void Tick() override;

    void ButtonChange(TObject* Sender);
    void ClearButtonClick(TObject* Sender);

    int ClearCountDown() const { return countDown_; }

private:
    TKXGF5_MonitorView* view_;
    int countDown_ = 0;
    TShareVarPoly poly_;
    TShareVarBase* x_ = nullptr;
    TShareVarBase* y_ = nullptr;
    TShareVarBase* button_ = nullptr;
};

}  // namespace tavrel
