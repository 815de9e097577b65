/*
 * Copies incoming profiles into a pair of shared variables and then hands the same pointer and
 * length to OnOutput. Both variables are created in the constructor under a section named from the
 * channel, and SetChannel renames that section for the two together.
 */
#include "driver/processing/KX5_Grapher.h"

#include "contract/GrapherCatalogue.h"

#include <string>

namespace tavrel {

static_assert(TKX5_Grapher::kDiffCount == grapher_vars::DiffCount, "the panel reads the profile at this size");

TKX5_Grapher::TKX5_Grapher()
{
    const std::string section = "Grapher" + std::to_string(channel_);
    varLength_ = poly_.AddItem(section, "Length", "Int", 1, nullptr, nullptr, false);
    varDiff_ = poly_.AddItem(section, "Diff", "Float", kDiffCount, nullptr, nullptr, false);
    varLength_->SetValueIntX(0);
    for (int i = 0; i < kDiffCount; ++i) {
        varDiff_->SetValueFloatXA(i, 0.0f);
    }
}

void TKX5_Grapher::SetChannel(int value)
{
    if (value == channel_) {
        return;
    }
    channel_ = value;
    const std::string section = "Grapher" + std::to_string(channel_);
    varLength_->SetSecName(section);
    varDiff_->SetSecName(section);
}

void TKX5_Grapher::Input(TObject* /*theSender*/, int theLength, const float* theRawData)
{
    // A profile longer than the variable is not published: the panel would
    // read a Length that Diff cannot hold.
    if (theLength > 0 && theLength <= kDiffCount && theRawData != nullptr && varLength_->GetSlaveCount() > 0) {
        for (int i = 0; i < theLength; ++i) {
            varDiff_->SetValueFloatXA(i, theRawData[i]);
        }
        // Length follows the values, so Diff is filled before Length announces them. Elements past
        // theLength keep what an earlier, longer profile left there.
        varLength_->SetValueInt(theLength);
    }
    // Outside the check above, so empty and overlong profiles are forwarded as well.
    if (OnOutput) {
        OnOutput(this, theLength, theRawData);
    }
}

}  // namespace tavrel
