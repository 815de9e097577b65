/*
 * Splits each coordinate into a part held inside a window and the signed excess beyond it, then
 * scales only the excess by the gain of the border it crossed. The gains arrive by two routes: the
 * setters write both field and shared variable, while the change handlers only copy from variable
 * to field. Input reads the fields alone, so the latest accepted value applies from the next
 * packet on.
 */
#include "driver/processing/KX5_EdgeStretch.h"

#include "contract/TuningCatalogue.h"
#include "driver/processing/FloatRules.h"

#include <cmath>

namespace tavrel {

namespace {

// The field takes the clamped value; the variable keeps what was written.
// A NaN written by another process is no gain at all: the field keeps the last
// good gain instead of the clamp's low end.
void CopyGain(TShareVarBase* var, float& field)
{
    const float v = var->ValueFloat();
    if (std::isnan(v)) return;
    field = processing::LimitFloat(v, 0.0f, 2.0f);
}

}  // namespace

TKX5_EdgeStretch::TKX5_EdgeStretch()
{
    varTopGain_ = AddShareVar(poly_, edge_vars::TopGain, [this](TObject* s) { DoTopGainChange(s); });
    varBottomGain_ = AddShareVar(poly_, edge_vars::BottomGain, [this](TObject* s) { DoBottomGainChange(s); });
    varLeftGain_ = AddShareVar(poly_, edge_vars::LeftGain, [this](TObject* s) { DoLeftGainChange(s); });
    varRightGain_ = AddShareVar(poly_, edge_vars::RightGain, [this](TObject* s) { DoRightGainChange(s); });
    // Matches the gain fields, which also start at 0, so no border is stretched at first.
    for (TShareVarBase* v : {varTopGain_, varBottomGain_, varLeftGain_, varRightGain_}) v->SetValueFloatX(0.0f);
}

TKX5_EdgeStretch::~TKX5_EdgeStretch()
{
    OnOutput = nullptr;
}

void TKX5_EdgeStretch::SetEdgePos(float e)
{
    edgePos_ = processing::LimitFloat(e, 0.0f, 0.2f);
}

void TKX5_EdgeStretch::SetTopGain(float g)
{
    topGain_ = processing::LimitFloat(g, 0.0f, 2.0f);
    // The clamped value goes to the variable too, so setting 3 writes 2 in both places.
    varTopGain_->SetValueFloat(topGain_);
}

void TKX5_EdgeStretch::SetBottomGain(float g)
{
    bottomGain_ = processing::LimitFloat(g, 0.0f, 2.0f);
    varBottomGain_->SetValueFloat(bottomGain_);
}

void TKX5_EdgeStretch::SetLeftGain(float g)
{
    leftGain_ = processing::LimitFloat(g, 0.0f, 2.0f);
    varLeftGain_->SetValueFloat(leftGain_);
}

void TKX5_EdgeStretch::SetRightGain(float g)
{
    rightGain_ = processing::LimitFloat(g, 0.0f, 2.0f);
    varRightGain_->SetValueFloat(rightGain_);
}

void TKX5_EdgeStretch::DoTopGainChange(TObject*) { CopyGain(varTopGain_, topGain_); }
void TKX5_EdgeStretch::DoBottomGainChange(TObject*) { CopyGain(varBottomGain_, bottomGain_); }
void TKX5_EdgeStretch::DoLeftGainChange(TObject*) { CopyGain(varLeftGain_, leftGain_); }
void TKX5_EdgeStretch::DoRightGainChange(TObject*) { CopyGain(varRightGain_, rightGain_); }

// There is nothing to clear, as each output depends only on its own packet and the settings.
void TKX5_EdgeStretch::Reset(TObject* /*Sender*/) {}

void TKX5_EdgeStretch::DoWindow(float v, float& inner, float& excess) const
{
    // The setter admits 0, but the window keeps a band of at least 0.01. As the band is at most
    // 0.2, e stays below far and at most one branch applies.
    const float e = edgePos_ < 0.01f ? 0.01f : edgePos_;
    const float far = 1.0f - e;
    inner = v;
    excess = 0.0f;
    if (v < e) {
        inner = e;
        // With e at 0.1, a v of 0.04 gives inner 0.1 and excess -0.06; inner plus excess is v
        // again.
        excess = v - e;
    } else if (v > far) {
        inner = far;
        excess = v - far;
    }
}

void TKX5_EdgeStretch::Input(TObject* /*Sender*/, float X, float Y, float M, float MTT, float MPT)
{
    if (!active_) {
        DoOutput(X, Y, M, MTT, MPT);
        return;
    }
    float innerX = 0.0f;
    float excessX = 0.0f;
    float innerY = 0.0f;
    float excessY = 0.0f;
    DoWindow(X, innerX, excessX);
    DoWindow(Y, innerY, excessY);
    // An excess of 0 picks the left or top gain, which has no effect because the gain only
    // multiplies the excess.
    const float gX = excessX > 0.0f ? rightGain_ : leftGain_;
    const float gY = excessY > 0.0f ? bottomGain_ : topGain_;
    const float kX = 1.0f + gX;
    const float kY = 1.0f + gY;
    // For inner 0.1 and excess -0.06, a gain of 0.5 gives 0.01. The result is not limited to the
    // screen: a gain of 2 gives -0.08.
    const float outX = innerX + kX * excessX;
    const float outY = innerY + kY * excessY;
    DoOutput(outX, outY, M, MTT, MPT);
}

}  // namespace tavrel
