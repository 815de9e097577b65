/*
 * Shows two bar graphs side by side, handing each channel's values to its graph and splitting the
 * width again through GraphLayout at every resize.
 */
#include "panel/frames/graph/KXG5_GraphWidget.h"

#include "panel/controls/KX5_Graph.h"

namespace tavrel {

TKXGF5_GraphWidget::TKXGF5_GraphWidget(QWidget* parent) : QFrame(parent)
{
    graph1_ = new TKX5_Graph(this);
    graph2_ = new TKX5_Graph(this);
    // One scale for both, so that bars of the two axes compare by height.
    for (TKX5_Graph* g : {graph1_, graph2_}) {
        g->SetMin(kMin);
        g->SetMax(kMax);
    }
}

// Channel 0 goes left; any other number goes right.
void TKXGF5_GraphWidget::GraphInput(int channel, int count, const float* values)
{
    (channel == 0 ? graph1_ : graph2_)->Input(nullptr, count, values);
}

void TKXGF5_GraphWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_GraphWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const TKXGF5_GraphLayout l = GraphLayout(width(), height());
    graph1_->setGeometry(l.Graph1.Left, l.Graph1.Top, l.Graph1.Width, l.Graph1.Height);
    graph2_->setGeometry(l.Graph2.Left, l.Graph2.Top, l.Graph2.Width, l.Graph2.Height);
}

}  // namespace tavrel
