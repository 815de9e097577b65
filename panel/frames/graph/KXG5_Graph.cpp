#include "panel/frames/graph/KXG5_Graph.h"

#include "shared/ShareVarEntry.h"

#include <algorithm>
#include <array>

namespace tavrel {

TKXGF5_Graph::TKXGF5_Graph(TKXGF5_GraphView* view) : TKXGF5_Frame(view), view_(view)
{
    using namespace grapher_vars;
    length0_ = AddShareVar(poly_, Length0, [this](TObject* s) { Length0Change(s); });
    diff0_ = AddShareVar(poly_, Diff0);
    length1_ = AddShareVar(poly_, Length1, [this](TObject* s) { Length1Change(s); });
    diff1_ = AddShareVar(poly_, Diff1);
}

void TKXGF5_Graph::Length0Change(TObject*) { ShowDiff(0, length0_, diff0_); }
void TKXGF5_Graph::Length1Change(TObject*) { ShowDiff(1, length1_, diff1_); }

void TKXGF5_Graph::ShowDiff(int channel, TShareVarBase* length, TShareVarBase* diff)
{
    if (!Enabled() || view_ == nullptr) return;
    // The length comes from shared memory: never past the values there are.
    // A negative one reads nothing and leaves the graph without bars.
    const int n = std::min(length->ValueInt(), kDiffCount);
    std::array<float, kDiffCount> buffer{};
    for (int i = 0; i < n; ++i) buffer[static_cast<size_t>(i)] = diff->GetValueFloatA(i);
    view_->GraphInput(channel, n, buffer.data());
}

TKXGF5_GraphLayout GraphLayout(int clientWidth, int clientHeight)
{
    const int h = clientWidth / 2;
    return {{0, 0, h, clientHeight}, {h, 0, h, clientHeight}};
}

}  // namespace tavrel
