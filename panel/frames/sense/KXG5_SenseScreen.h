#pragma once

#include "panel/frames/common/KXG5_Frame.h"
#include "shared/TObject.h"

namespace tavrel {

// Where the sense screen's two targets go on a screen of the given size, and
// how far each ring has run, for the phase and progress fractions.
struct TKXGF5_SenseTargets {
    bool PlaceTarget0 = false;  // only in phases 2 and 3
    int Target0Position = 0;
    TKX5_Bounds Target0{0, 0, 0, 0};
    int TimeOutPosition = 0;
    TKX5_Bounds TimeOut{0, 0, 0, 0};
};

// The full-screen form of a guided sensitivity measurement: a target that
// moves to the centre and a time-out box. The panel creates it hidden at start
// and keeps it, hidden, until it ends.
class TKXGF5_SenseScreen : public TObject {
public:
    // The range of both targets' rings.
    static constexpr int kTargetMax = 100;
    static constexpr const char* kTouchText = "Touch The Follow The Target";
    static constexpr const char* kReleaseText = "Remove your hand from the screen";
    static constexpr const char* kTimeOutText = "Time Out";

    TKXGF5_SenseScreen() = default;

    // OnClick of the time-out box.
    void KX5_TargetGauge2Click(TObject* Sender);

    // The targets for a form of width x height.
    TKXGF5_SenseTargets LayoutTargets(int width, int height) const;

    int Phase = 0;
    float Fraction[3] = {0.0f, 0.0f, 0.0f};  // moving target, centred target, time-out box
    TNotifyEvent OnTimeOut;
};

}  // namespace tavrel
