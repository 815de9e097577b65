#pragma once

#include "panel/frames/graph/KXG5_Graph.h"

#include <QFrame>

namespace tavrel {

class TKX5_Graph;

// The Qt side of the Graph frame: the X axis's bar graph on the left half,
// the Y axis's on the right, split again at every resize.
class TKXGF5_GraphWidget final : public QFrame, public TKXGF5_GraphView {
public:
    // The scale of both graphs: a difference profile rarely goes below 0.
    static constexpr float kMin = -10.0f;
    static constexpr float kMax = 400.0f;

    explicit TKXGF5_GraphWidget(QWidget* parent);

    void GraphInput(int channel, int count, const float* values) override;
    void SetFrameEnabled(bool enabled) override;

    TKX5_Graph* Graph1() const { return graph1_; }
    TKX5_Graph* Graph2() const { return graph2_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TKX5_Graph* graph1_;
    TKX5_Graph* graph2_;
};

}  // namespace tavrel
