#include "panel/frames/sense/KXG5_SenseA.h"

#include "contract/SenseCatalogue.h"
#include "panel/frames/common/SliderConversions.h"
#include "platform/KeyGrab.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavrel {

namespace {

constexpr float kHalfStep = 0.5f;

// The slider position that shows a threshold: the nearer end for one out of
// range. In 64 bits: a threshold far out of range (or NaN, which floors to
// the lowest int) must not overflow.
int ThresholdPosition(float threshold)
{
    const int64_t position = int64_t{TKXGF5_SenseA::kFixedThresholdMax} - FloorToInt(threshold);
    return static_cast<int>(std::clamp<int64_t>(position, TKXGF5_SenseA::kFixedThresholdMin,
                                                TKXGF5_SenseA::kFixedThresholdMax));
}

int PressRatioPosition(float ratio)
{
    return std::clamp(ScaleToPosition(ratio, 0.0f, 1.0f, TKXGF5_SenseA::kPressRatioMin, TKXGF5_SenseA::kPressRatioMax),
                      TKXGF5_SenseA::kPressRatioMin, TKXGF5_SenseA::kPressRatioMax);
}

}  // namespace

TKXGF5_SenseA::TKXGF5_SenseA(TKXGF5_SenseAView* view) : TKXGF5_Frame(view), view_(view)
{
    const auto handler = [this](void (TKXGF5_SenseA::*method)(TObject*)) {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    // The panel's view of the Sense section, in this order; no initial
    // values: the driver owns them.
    namespace sv = sense_vars;
    fixedThreshold_ = AddShareVar(poly_, sv::FixedThreshold);
    AddShareVar(poly_, sv::TouchRatio);
    pressRatio_ = AddShareVar(poly_, sv::PressRatio);
    AddShareVar(poly_, sv::TrackThresh);
    AddShareVar(poly_, sv::TouchThresh);
    pressThresh_ = AddShareVar(poly_, sv::PressThresh);
    pressValue_ = AddShareVar(poly_, sv::PressValue, handler(&TKXGF5_SenseA::PressValueChange));
    AddShareVar(poly_, sv::Advanced);
    AddShareVar(poly_, sv::State);
    AddShareVar(poly_, sv::Start);
    AddShareVar(poly_, sv::Cancel);
    AddShareVar(poly_, sv::Busy, handler(&TKXGF5_SenseA::BusyChange));
    AddShareVar(poly_, sv::CountRatio0);
    AddShareVar(poly_, sv::CountRatio1);
    AddShareVar(poly_, sv::CountRatio2);
    changeStart_ = AddShareVar(poly_, sv::ChangeStart);
    changeStop_ = AddShareVar(poly_, sv::ChangeStop);
    changeCancel_ = AddShareVar(poly_, sv::ChangeCancel);
    changeBusy_ = AddShareVar(poly_, sv::ChangeBusy, nullptr, handler(&TKXGF5_SenseA::ChangeBusyPoll));
    changeTime_ = AddShareVar(poly_, sv::ChangeTimeMilliSecs);
    changeTimer_ = AddShareVar(poly_, sv::ChangeTimer);
}

TKXGF5_SenseA::~TKXGF5_SenseA() = default;

void TKXGF5_SenseA::Tick()
{
    SyncFixedThreshold();
    SyncPressRatio();
}

void TKXGF5_SenseA::FixedThresholdChange(TObject*)
{
    if (view_ == nullptr) return;
    const int position = view_->FixedThresholdSlider().Position();
    const float v = SliderValue(kFixedThresholdMax - position);
    const float t = fixedThreshold_->ValueFloat();
    // A value within half a step, or one that the slider can only show at
    // this end, is what a sync put here: left as the driver has it.
    if (std::fabs(t - v) > kHalfStep && ThresholdPosition(t) != position) fixedThreshold_->SetValueFloat(v);
    view_->SetBarsMax(v);
}

void TKXGF5_SenseA::SyncFixedThreshold()
{
    if (view_ == nullptr) return;
    const float v = SliderValue(kFixedThresholdMax - view_->FixedThresholdSlider().Position());
    const float t = fixedThreshold_->ValueFloat();
    if (synced_ && std::fabs(t - v) <= kHalfStep) return;
    synced_ = true;
    const int a = FloorToInt(t);
    view_->FixedThresholdSlider().SetPosition(ThresholdPosition(t));
    view_->SetBarsMax(static_cast<float>(a));
}

void TKXGF5_SenseA::SyncPressRatio()
{
    if (view_ == nullptr) return;
    const int a = PressRatioPosition(pressRatio_->ValueFloat());
    if (a != view_->PressRatioSlider().Position()) view_->PressRatioSlider().SetPosition(a);
}

void TKXGF5_SenseA::PressRatioChange(TObject*)
{
    if (view_ == nullptr) return;
    const int position = view_->PressRatioSlider().Position();
    // A sync moves the slider onto the ratio's own step: the ratio stays as
    // the driver has it. A user's move leaves that step and writes the centre
    // of the new one.
    if (PressRatioPosition(pressRatio_->ValueFloat()) == position) return;
    pressRatio_->SetValueFloat(Scale(SliderValue(position), kPressRatioMin, kPressRatioMax, 0.0f, 1.0f));
}

// Each click is one trigger for the driver, whatever the value written.
void TKXGF5_SenseA::ChangeSettingsButtonClick(TObject*) { changeStart_->SetValueBool(true); }
void TKXGF5_SenseA::KeepChangesButtonClick(TObject*) { changeStop_->SetValueBool(true); }
void TKXGF5_SenseA::DiscardChangesButtonClick(TObject*) { changeCancel_->SetValueBool(true); }

void TKXGF5_SenseA::PressValueChange(TObject*)
{
    // The driver writes the threshold silently and then the value with a
    // signal, so both are in place here. Only the visible tab is drawn.
    if (!Enabled() || view_ == nullptr) return;
    view_->ShowLevels(pressThresh_->ValueFloat(), pressValue_->ValueFloat());
}

void TKXGF5_SenseA::ChangeBusyPoll(TObject*)
{
    // A driver stopped during a timed change leaves it marked in the block;
    // without a driver nothing can start, keep or discard one.
    const bool present = DriverPresent(*changeBusy_);
    const bool changing = present && changeBusy_->ValueBool();
    // Escape undoes the change wherever the pointer has pulled the keyboard
    // focus; each press is one discard.
    bool escape = false;
    if (escapeKey_ != nullptr) {
        if (changing) {
            escape = escapeKey_->Take();
            if (escape && escapeKey_->TakePresses() > 0) DiscardChangesButtonClick(this);
        } else {
            escapeKey_->Give();
        }
    }
    // Whatever the tab: the controls are ready when the user comes to it.
    if (view_ == nullptr) return;
    view_->SetChangeControlsEnabled(changing);
    // A second start would only set the driver's clock going again, which a
    // press from the noise could do for ever.
    view_->SetChangeSettingsEnabled(present && !changing);
    const int remaining = changeTime_->ValueInt() - changeTimer_->ValueInt();
    view_->SetChangeHint(changing ? ChangeHint(remaining, escape) : std::string());
}

std::string TKXGF5_SenseA::ChangeHint(int remainingMs, bool escape)
{
    const int seconds = remainingMs <= 0 ? 0 : (remainingMs + 999) / 1000;
    // One line: the tab has no room for a second below the buttons.
    std::string hint = "Hold \"Keep Changes\" to keep; ";
    hint += escape ? "Escape or \"Discard Changes\" undoes" : "\"Discard Changes\" undoes";
    hint += "; the driver undoes in " + std::to_string(seconds) + " s.";
    return hint;
}

void TKXGF5_SenseA::BusyChange(TObject*) {}

}  // namespace tavrel
