#include "panel/frames/KXG5_Status.h"

#include "contract/StatusCatalogue.h"
#include "platform/ProgramLauncher.h"

#include <cstdio>
#include <utility>

namespace tavrel {

TKXGF5_Status::TKXGF5_Status(platform::ProgramLauncher& launcher, std::string driverPath, TKXGF5_StatusView* view)
    : TKXGF5_Frame(view), launcher_(launcher), driverPath_(std::move(driverPath)), view_(view)
{
    // No initial values: the driver clears its counters when it starts, and
    // a write from here would go out at the first poll and overwrite what the
    // driver published.
    namespace sv = status_vars;
    save_ = AddShareVar(poly_, sv::Save);
    load_ = AddShareVar(poly_, sv::Load);
    terminate_ = AddShareVar(poly_, sv::Terminate);
    reset_ = AddShareVar(poly_, sv::Reset);
    heartBeat_ = AddShareVar(poly_, sv::HeartBeat);
    dirty_ = AddShareVar(poly_, sv::Dirty);
    logRecord_ = AddShareVar(poly_, sv::LogRecord);
    logPlay_ = AddShareVar(poly_, sv::LogPlay);
    logStop_ = AddShareVar(poly_, sv::LogStop);
}

TKXGF5_Status::~TKXGF5_Status() { QuerySave = nullptr; }

void TKXGF5_Status::StartDriverButtonClick(TObject*) { StartDriver(); }
void TKXGF5_Status::StopDriverButtonClick(TObject*) { StopDriver(); }
void TKXGF5_Status::ResetDriverButtonClick(TObject*) { RequestReset(); }

bool TKXGF5_Status::StartDriver()
{
    const platform::LaunchResult r = launcher_.Start(driverPath_, {});
    // The indicator stays as it is: only a driver that joins the group shows
    // as present.
    if (!r.Started) std::fprintf(stderr, "panel: the driver was not started: %s\n", r.Error.c_str());
    return r.Started;
}

void TKXGF5_Status::StopDriver()
{
    if (QuerySave) QuerySave();
    stopPending_ = true;
}

void TKXGF5_Status::Increment(TShareVarBase* counter)
{
    // No lock across read and write: the driver acts on any non-zero value.
    counter->SetValueInt(counter->ValueInt() + 1);
}

void TKXGF5_Status::RequestSave() { Increment(save_); }
void TKXGF5_Status::RequestLoad() { Increment(load_); }
void TKXGF5_Status::RequestReset() { Increment(reset_); }

bool TKXGF5_Status::IsDirty() { return dirty_->ValueBool(); }

void TKXGF5_Status::WriteDirty(bool value) { dirty_->SetValueBoolX(value); }

void TKXGF5_Status::ShowHeartBeat()
{
    const bool present = heartBeat_->GetMasterCount() > 0;
    beatCaption_ = present ? kPresent : kNotPresent;
    beatColor_ = present ? kPresentColor : kNotPresentColor;
    if (view_ != nullptr) {
        view_->SetBeatCaption(beatCaption_);
        view_->SetBeatColor(beatColor_);
    }
}

void TKXGF5_Status::ProcessStop()
{
    // The clear comes first, so a second click before it still gets its own
    // Terminate and its own clear one tick later.
    if (clearPending_) {
        clearPending_ = false;
        // Nothing updates the flag once the driver is gone; a driver that is
        // still attached writes the true state back with its next beat.
        WriteDirty(false);
    }
    if (stopPending_) {
        stopPending_ = false;
        clearPending_ = true;
        Increment(terminate_);
    }
}

void TKXGF5_Status::Tick()
{
    ShowHeartBeat();
    ProcessStop();
}

TKXGF5_StatusLayout StatusLayout(int groupWidth, int groupHeight)
{
    const int a = groupWidth / 11;
    const int b = groupHeight / 12;
    TKXGF5_StatusLayout l;
    l.BeatPanel = {a, 2 * b, 4 * a, 4 * b};
    l.ResetDriverButton = {6 * a, 2 * b, 4 * a, 4 * b};
    l.StopDriverButton = {a, 7 * b, 4 * a, 4 * b};
    l.StartDriverButton = {6 * a, 7 * b, 4 * a, 4 * b};
    return l;
}

}  // namespace tavrel
