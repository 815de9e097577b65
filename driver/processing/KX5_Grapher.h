#pragma once

#include "driver/processing/KX5_ProfileStage.h"
#include "shared/ShareVarPoly.h"

namespace tavrel {

// Publishes one axis's difference profile in Grapher<Channel>/Diff and
// Grapher<Channel>/Length for the panel's graph, only while a panel is
// attached; passes the profile on unchanged in every case.
class TKX5_Grapher final : public TObject {
public:
    static constexpr int kDiffCount = kProfileBufferLength;

    TKX5_Grapher();

    void Input(TObject* theSender, int theLength, const float* theRawData);

    int GetChannel() const { return channel_; }
    // Renames the variables' section; takes effect only before sharing starts.
    void SetChannel(int value);

    TShareVarBase* LengthVar() const { return varLength_; }
    TShareVarBase* DiffVar() const { return varDiff_; }

    TProfileEvent OnOutput;

private:
    int channel_ = 0;
    TShareVarPoly poly_;
    TShareVarBase* varLength_ = nullptr;
    TShareVarBase* varDiff_ = nullptr;
};

}  // namespace tavrel
