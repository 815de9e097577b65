#pragma once

#include "panel/frames/common/KXG5_GroupFrame.h"
#include "panel/frames/common/KXG5_QtControls.h"
#include "panel/frames/edge/KXG5_Edge.h"
#include "panel/frames/monitor/KXG5_Linearity.h"

#include <QFrame>

#include <array>
#include <memory>

class QGroupBox;
class QSlider;

namespace tavrel {

class TKX5_Ruler;

// The Qt side of the edge gain frame: four panels in the "Edge Gain" group,
// laid out like the edges of a monitor whenever the group is resized.
class TKXGF5_EdgeWidget final : public TKXGF5_GroupFrame, public TKXGF5_EdgeView {
public:
    enum Edge : int { e_Top = 0, e_Bottom, e_Left, e_Right };

    explicit TKXGF5_EdgeWidget(QWidget* parent);

    // Connects the sliders to the frame's handlers.
    void Bind(TKXGF5_Edge* frame);

    TKXGF5_Slider& TopGain() override { return *sliders_[e_Top]; }
    TKXGF5_Slider& BottomGain() override { return *sliders_[e_Bottom]; }
    TKXGF5_Slider& LeftGain() override { return *sliders_[e_Left]; }
    TKXGF5_Slider& RightGain() override { return *sliders_[e_Right]; }
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* EdgeGroup() const { return Group(); }
    QWidget* Panel(Edge e) const { return panels_[static_cast<size_t>(e)]; }
    QSlider* Slider(Edge e) const { return sliders_[static_cast<size_t>(e)]->Widget(); }

protected:
    void GroupResize() override;

private:
    std::array<QWidget*, 4> panels_{};
    std::array<std::unique_ptr<TKXGF5_QtSlider>, 4> sliders_;
};

// The Qt side of the smooth-line strip: the "Advanced" box, and the
// "Smooth Line" group with its slider and the scale beneath it.
class TKXGF5_LinearityWidget final : public QFrame, public TKXGF5_LinearityView {
public:
    static constexpr int kHeight = 78;

    explicit TKXGF5_LinearityWidget(QWidget* parent);
    ~TKXGF5_LinearityWidget() override;

    void Bind(TKXGF5_Linearity* frame);

    TKXGF5_Slider& DeWiggleInner() override { return *inner_; }
    TKXGF5_CheckBox& LinearityAdvanced() override { return *advanced_; }
    void SetSmoothLineVisible(bool visible) override;
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* LinearityGroupBox() const { return group_; }
    QSlider* DeWiggleSlider() const { return inner_->Widget(); }
    QCheckBox* AdvancedCheckBox() const { return advanced_->Widget(); }
    TKX5_Ruler* Ruler() const { return ruler_; }

private:
    QGroupBox* group_;
    TKX5_Ruler* ruler_;
    std::unique_ptr<TKXGF5_QtSlider> inner_;
    std::unique_ptr<TKXGF5_QtCheckBox> advanced_;
};

}  // namespace tavrel
