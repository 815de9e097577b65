#pragma once

#include "contract/GrapherCatalogue.h"
#include "panel/frames/common/KXG5_Frame.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// The visible side of the Graph frame: one bar graph per axis.
class TKXGF5_GraphView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_GraphView() = default;
    // Input of the graph of channel 0 (X) or 1 (Y): count values, one bar
    // each; a count of 0 leaves the graph as it is, a negative one removes
    // every bar.
    virtual void GraphInput(int channel, int count, const float* values) = 0;
};

// The "Graph" frame: the driver's difference profile of each axis, one bar
// per sensing channel, X on the left half and Y on the right. It draws only
// while its tab is shown, and has no tick: it follows the driver's Length
// writes, which come after the profile's values.
class TKXGF5_Graph : public TObject, public TKXGF5_Frame {
public:
    // The element count of the profile variables.
    static constexpr int kDiffCount = grapher_vars::DiffCount;

    explicit TKXGF5_Graph(TKXGF5_GraphView* view);

    void Length0Change(TObject* Sender);
    void Length1Change(TObject* Sender);
    // Hands the first Length values of Diff to the channel's graph.
    void ShowDiff(int channel, TShareVarBase* length, TShareVarBase* diff);

private:
    TKXGF5_GraphView* view_;
    TShareVarPoly poly_;
    TShareVarBase* length0_ = nullptr;
    TShareVarBase* diff0_ = nullptr;
    TShareVarBase* length1_ = nullptr;
    TShareVarBase* diff1_ = nullptr;
};

// The two graphs side by side, each half the client wide (the odd pixel of an
// odd width stays empty on the right).
struct TKXGF5_GraphLayout {
    TKX5_Bounds Graph1, Graph2;
};
TKXGF5_GraphLayout GraphLayout(int clientWidth, int clientHeight);

}  // namespace tavrel
