#pragma once

#include "panel/frames/common/KXG5_Controls.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// The visible side of the edge gain frame: four sliders of 0..100, laid out
// like the edges of a monitor, each with its "Max" end toward its edge.
class TKXGF5_EdgeView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_EdgeView() = default;
    virtual TKXGF5_Slider& TopGain() = 0;
    virtual TKXGF5_Slider& BottomGain() = 0;
    virtual TKXGF5_Slider& LeftGain() = 0;
    virtual TKXGF5_Slider& RightGain() = 0;
};

// The Edge Gain tab: the driver's four edge-stretch gains, 0 to 2, on
// sliders. The top and left sliders run from 2 at position 0 down to 0 at
// 100, the bottom and right ones from 0 up to 2.
class TKXGF5_Edge : public TObject, public TKXGF5_Frame {
public:
    static constexpr int kMinPosition = 0;
    static constexpr int kMaxPosition = 100;

    explicit TKXGF5_Edge(TKXGF5_EdgeView* view);

    void Tick() override;

    void TopGainChange();
    void BottomGainChange();
    void LeftGainChange();
    void RightGainChange();

    // A gain as a position and back: falling for top and left, rising for
    // bottom and right.
    static int FallingPosition(float gain);
    static int RisingPosition(float gain);
    static float FallingGain(int position);
    static float RisingGain(int position);

private:
    static void Follow(TShareVarBase* gain, const TKXGF5_Slider& slider, int (*toPosition)(float),
                       float (*toGain)(int));

    TKXGF5_EdgeView* view_;

    TShareVarPoly poly_;
    TShareVarBase* topGain_ = nullptr;
    TShareVarBase* bottomGain_ = nullptr;
    TShareVarBase* leftGain_ = nullptr;
    TShareVarBase* rightGain_ = nullptr;
};

// Where FrameResize puts the four panels within the "Edge Gain" group.
struct TKXGF5_EdgeLayout {
    TKX5_Bounds TopPanel, BottomPanel, LeftPanel, RightPanel;
};
TKXGF5_EdgeLayout EdgeLayout(int groupWidth, int groupHeight);

}  // namespace tavrel
