/*
 * Moves a held position part of the way towards each new one and outputs it; while inactive,
 * packets pass through and the held position stays where it was.
 */
#include "driver/processing/KX5_Damping.h"

namespace tavrel {

TKX5_Damping::TKX5_Damping() = default;

TKX5_Damping::~TKX5_Damping()
{
    OnOutput = nullptr;
}

void TKX5_Damping::SetDamping(float d)
{
    // A NaN ends at the lower bound rather than in the state.
    damping_ = processing::LimitFloat(d, 0.1f, 1.0f);
}

void TKX5_Damping::Input(TObject* /*Sender*/, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    Input(X, Y, MX, MY, MTT, MPT);
}

void TKX5_Damping::Input(float X, float Y, float MX, float MY, float MTT, float MPT)
{
    if (!active_) {
        DoOutput(X, Y, MX, MY, MTT, MPT);
        return;
    }
    const float firm = 2.0f * MTT;
    const float k = (MX > firm && MY > firm) ? 1.0f : damping_;
    const float dx = X - smoothX_;
    const float dy = Y - smoothY_;
    // With k at 0.5, a held 0.2 and an X of 0.6 give 0.4.
    smoothX_ = smoothX_ + k * dx;
    smoothY_ = smoothY_ + k * dy;
    DoOutput(smoothX_, smoothY_, MX, MY, MTT, MPT);
}

}  // namespace tavrel
