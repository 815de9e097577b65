#pragma once

#include "panel/frames/calib/KXG5_CalibScreen.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

#include <array>

namespace tavrel {

// The visible side of the calibration frame.
class TKXGF5_CalibView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_CalibView() = default;
    // The start panel is live only while a driver can run the procedure.
    virtual void SetStartAvailable(bool available) = 0;
};

// The start panel's size, and its place centred in the group box's client
// area (both offsets truncated toward zero).
inline constexpr int kCalibStartPanelWidth = 265;
inline constexpr int kCalibStartPanelHeight = 177;
TKX5_Bounds CalibStartPanelPlace(int clientWidth, int clientHeight);

// The "Calibration" tab: one large start button. The procedure runs in the
// driver; the frame shows the calibration screen, starts and cancels the
// driver's procedure and turns the driver's counts into the gauges'
// positions.
class TKXGF5_Calib : public TObject, public TKXGF5_Frame {
public:
    TKXGF5_Calib(TKXGF5_CalibScreen& screen, TKXGF5_CalibView* view);
    ~TKXGF5_Calib() override;

    void StartCalibrationPanelClick(TObject* Sender);
    void CountChange(int target);
    void CalibCancel(TObject* Sender);
    void BusyChange(TObject* Sender);
    void BusyPoll(TObject* Sender);

    void Tick() override {}

private:
    TKXGF5_CalibScreen& screen_;
    TKXGF5_CalibView* view_;

    TShareVarPoly poly_;
    std::array<TShareVarBase*, kCalibGauges> count_{};
    TShareVarBase* start_ = nullptr;
    TShareVarBase* cancel_ = nullptr;
    TShareVarBase* busy_ = nullptr;
    // Target places: top-left, top-right, bottom-left, each X then Y.
    std::array<TShareVarBase*, 6> ref_{};
};

}  // namespace tavrel
