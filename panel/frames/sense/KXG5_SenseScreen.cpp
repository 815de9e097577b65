#include "panel/frames/sense/KXG5_SenseScreen.h"

namespace tavrel {

void TKXGF5_SenseScreen::KX5_TargetGauge2Click(TObject*)
{
    if (OnTimeOut) OnTimeOut(this);
}

TKXGF5_SenseTargets TKXGF5_SenseScreen::LayoutTargets(int width, int height) const
{
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    // The fractions are public and may hold anything: every conversion to
    // int saturates.
    TKXGF5_SenseTargets t;
    const auto placeTarget0 = [&](float fraction, float offset) {
        t.PlaceTarget0 = true;
        t.Target0Position = TruncPlace(kTargetMax * fraction);
        const int side = TruncPlace(0.1f * W);
        t.Target0 = {TruncPlace(W / 2 + offset - 0.05f * W), TruncPlace(H / 2 + offset - 0.05f * W), side, side};
    };
    // The moving target runs diagonally towards the centre as its fraction
    // grows; then it stays centred.
    if (Phase == 2) placeTarget0(Fraction[0], (2 * Fraction[0] - 1) * 0.025f * W);
    if (Phase == 3) placeTarget0(Fraction[1], 0.0f);

    const float w12 = W / 12;
    const float h12 = H / 12;
    t.TimeOutPosition = TruncPlace(kTargetMax * Fraction[2]);
    t.TimeOut = {TruncPlace(0.1f * W - w12), TruncPlace(0.1f * H - h12), TruncPlace(W / 6), TruncPlace(H / 6)};
    return t;
}

}  // namespace tavrel
