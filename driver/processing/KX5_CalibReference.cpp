/*
 * Measures one calibration target. An accepted sample raises the count of its sensor zone and,
 * past a settling count, adds to that zone's sums; the zone with the highest count supplies the
 * mean that GetA and GetB return. While no zone leads they return the shared variables instead, so
 * Reset and SetAB go back to those values by clearing best_. A mean outlives the next Reset only
 * if CopyABAB has written it to the variables first.
 */
#include "driver/processing/KX5_CalibReference.h"

#include "driver/processing/FloatRules.h"

#include <cctype>

namespace tavrel {

namespace {

bool IsCentreName(const std::string& name)
{
    return name.size() == 2 && std::toupper(static_cast<unsigned char>(name[0])) == 'X' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'X';
}

}  // namespace

TKX5_CalibReference::TKX5_CalibReference(const std::string& name) : name_(name)
{
    // Only the corner targets are part of the stored calibration.
    const bool saveable = !IsCentreName(name);
    const std::string prefix = "Ref_" + name + "_";
    varA_ = poly_.AddItem("Calibrate", prefix + "A", "Float", 1, nullptr, nullptr, saveable);
    varB_ = poly_.AddItem("Calibrate", prefix + "B", "Float", 1, nullptr, nullptr, saveable);
    varX_ = poly_.AddItem("Calibrate", prefix + "X", "Float", 1, nullptr, nullptr, saveable);
    varY_ = poly_.AddItem("Calibrate", prefix + "Y", "Float", 1, nullptr, nullptr, saveable);
    for (TShareVarBase* v : {varA_, varB_, varX_, varY_}) v->SetValueFloatX(0.5f);
}

TKX5_CalibReference::~TKX5_CalibReference()
{
    OnUpdated = nullptr;
    OnComplete = nullptr;
}

// Corner mode adds 0 or 1 for A to 0 or 2 for B: with a divider of 0.4, (0.9, 0.1) is zone 1 and
// (0.9, 0.9) is zone 3. A sample with either axis between the bands, or NaN, belongs to no zone
// and gives -1.
int TKX5_CalibReference::WhichQuad(float A, float B) const
{
    const float d = divider_;
    const float far = 1.0f - d;
    if (cornerMode_) {
        int a = -1;
        int b = -1;
        if (A < d) a = 0;
        else if (A > far) a = 1;
        if (B < d) b = 0;
        else if (B > far) b = 2;
        if (a < 0 || b < 0) return -1;
        return a + b;
    }
    if (d <= A && A <= far && d <= B && B <= far) return 0;
    return -1;
}

int TKX5_CalibReference::FindMaxQuad()
{
    int best = -1;
    int32_t max = 0;
    // The strict comparison from zero means an empty zone cannot lead and a tie goes to the lower
    // index.
    for (int z = 0; z < kZones; ++z) {
        const auto i = static_cast<size_t>(z);
        if (active_[i] && zoneCounts_[i] > max) {
            best = z;
            max = zoneCounts_[i];
        }
    }
    best_ = best;
    return best;
}

void TKX5_CalibReference::AfterCount()
{
    // Must come first, because GetCounter reads the best_ it sets. With stopAt_ at 100, completion
    // fires on count 101 and again on later counts until the reference is reset.
    FindMaxQuad();
    if (OnUpdated) OnUpdated(this);
    if (GetCounter() > stopAt_ && OnComplete) OnComplete(this);
}

void TKX5_CalibReference::Input(TObject* /*Sender*/, float A, float B)
{
    const int z = WhichQuad(A, B);
    if (z < 0 || !active_[static_cast<size_t>(z)]) return;
    const auto i = static_cast<size_t>(z);
    zoneCounts_[i] += 1;
    // The first startAt_ samples of a zone count but stay out of the mean. With 10 and 100, a
    // target completes on 101 counts and averages 91 samples.
    if (zoneCounts_[i] > startAt_) {
        sumA_[i] = sumA_[i] + A;
        sumB_[i] = sumB_[i] + B;
        sampleCounts_[i] += 1;
    }
    AfterCount();
}

void TKX5_CalibReference::SlowInc(TObject* /*Sender*/)
{
    slowCounter_ += 1;
    if (slowCounter_ < 6) return;
    slowCounter_ = 0;
    zoneCounts_[0] += 1;
    AfterCount();
}

void TKX5_CalibReference::Reset(TObject* /*Sender*/)
{
    zoneCounts_.fill(0);
    sampleCounts_.fill(0);
    sumA_.fill(0.0f);
    sumB_.fill(0.0f);
    active_.fill(true);
    best_ = -1;
    slowCounter_ = 0;
    if (OnUpdated) OnUpdated(this);
}

float TKX5_CalibReference::GetA() const
{
    if (best_ >= 0) {
        const auto i = static_cast<size_t>(best_);
        if (sampleCounts_[i] > 0) return sumA_[i] / static_cast<float>(sampleCounts_[i]);
    }
    return varA_->ValueFloat();
}

float TKX5_CalibReference::GetB() const
{
    if (best_ >= 0) {
        const auto i = static_cast<size_t>(best_);
        if (sampleCounts_[i] > 0) return sumB_[i] / static_cast<float>(sampleCounts_[i]);
    }
    return varB_->ValueFloat();
}

void TKX5_CalibReference::SetAB(float a, float b)
{
    // Otherwise a leading zone's mean would still hide the values written here. The counts stay,
    // so the next counted sample picks a leader again.
    best_ = -1;
    varA_->SetValueFloatX(a);
    varB_->SetValueFloatX(b);
}

void TKX5_CalibReference::SetA(float a) { SetAB(a, varB_->ValueFloat()); }
void TKX5_CalibReference::SetB(float b) { SetAB(varA_->ValueFloat(), b); }

void TKX5_CalibReference::CopyABAB()
{
    // Both means are read before either is written: SetA clears best_, after which GetB would
    // return the old shared value.
    const float a = GetA();
    const float b = GetB();
    SetA(a);
    SetB(b);
}

void TKX5_CalibReference::DoStore()
{
    storedA_ = GetA();
    storedB_ = GetB();
}

void TKX5_CalibReference::DoRestore()
{
    SetA(storedA_);
    SetB(storedB_);
}

int TKX5_CalibReference::GetCounter() const
{
    return best_ >= 0 ? zoneCounts_[static_cast<size_t>(best_)] : 0;
}

int TKX5_CalibReference::GetSamples() const
{
    return best_ >= 0 ? sampleCounts_[static_cast<size_t>(best_)] : 0;
}

float TKX5_CalibReference::GetX() const { return varX_->ValueFloat(); }
float TKX5_CalibReference::GetY() const { return varY_->ValueFloat(); }

void TKX5_CalibReference::SetXY(float x, float y)
{
    varX_->SetValueFloatX(x);
    varY_->SetValueFloatX(y);
}

void TKX5_CalibReference::SetX(float x) { SetXY(x, varY_->ValueFloat()); }
void TKX5_CalibReference::SetY(float y) { SetXY(varX_->ValueFloat(), y); }

void TKX5_CalibReference::SetEdgeDivider(float d)
{
    // The upper limit of 0.5 keeps the low and high bands from overlapping.
    divider_ = processing::LimitFloat(d, 0.3f, 0.5f);
}

bool TKX5_CalibReference::GetActive(int i) const
{
    if (i < 0 || i >= kZones) return false;
    return active_[static_cast<size_t>(i)];
}

void TKX5_CalibReference::SetActive(int i, bool flag)
{
    if (i < 0 || i >= kZones) return;
    active_[static_cast<size_t>(i)] = flag;
}

}  // namespace tavrel
