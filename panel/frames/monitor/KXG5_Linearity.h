#pragma once

#include "panel/frames/common/KXG5_Controls.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// The visible side of the smooth-line strip.
class TKXGF5_LinearityView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_LinearityView() = default;
    // 0..100: the de-wiggle strength in hundredths.
    virtual TKXGF5_Slider& DeWiggleInner() = 0;
    virtual TKXGF5_CheckBox& LinearityAdvanced() = 0;
    // The "Smooth Line" group with the slider and its scale.
    virtual void SetSmoothLineVisible(bool visible) = 0;
};

// The "Smooth Line" strip of the Monitor tab: the de-wiggle strength of the
// driver's peak fit, shown only while the driver's advanced flag is set,
// which the strip's "Advanced" box switches.
class TKXGF5_Linearity : public TObject, public TKXGF5_Frame {
public:
    static constexpr int kMinPosition = 0;
    static constexpr int kMaxPosition = 100;

    explicit TKXGF5_Linearity(TKXGF5_LinearityView* view);

    void Tick() override;

    void DeWiggleInnerChange();
    void LinearityAdvancedClick();

    static int StrengthPosition(float strength);
    static float PositionStrength(int position);

private:
    TKXGF5_LinearityView* view_;

    TShareVarPoly poly_;
    TShareVarBase* inner_ = nullptr;
    TShareVarBase* outer_ = nullptr;
    TShareVarBase* advanced_ = nullptr;
};

}  // namespace tavrel
