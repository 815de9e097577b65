#include "panel/frames/comms/KXG5_Status.h"

#include "contract/StatusCatalogue.h"
#include "platform/NamedObjects.h"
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
    DriverLockHeld = [] { return platform::InstanceLockHeld(kDriverInstanceLock); };
}

TKXGF5_Status::~TKXGF5_Status()
{
    QuerySave = nullptr;
    DriverLockHeld = nullptr;
    TellNotStarted = nullptr;
}

// The driver refuses a runtime directory that is not the user's own and
// ends at once, saying why only on its standard error, which nobody reads
// when the panel was started from a menu: the click is answered here.
void TKXGF5_Status::StartDriverButtonClick(TObject*)
{
    StartDriver();
    std::string reason, remedy;
    if (TellNotStarted && !platform::RuntimeDirectory(&reason, &remedy)) TellNotStarted(reason, remedy);
}
void TKXGF5_Status::StopDriverButtonClick(TObject*) { StopDriver(); }
void TKXGF5_Status::ResetDriverButtonClick(TObject*)
{
    RequestReset();
    // A reset changes nothing that shows: the indicator says it was asked
    // for, and then that the driver took it.
    if (!DriverPresent()) return;
    resetTicks_ = kResetShownTicks;
    beatCaption_ = kResetting;
    if (view_ != nullptr) view_->SetBeatCaption(beatCaption_);
}

bool TKXGF5_Status::StartDriver()
{
    // A driver told to stop holds its single-instance lock until it has
    // gone: one launched meanwhile would leave at once, and the old one then
    // stop as told, leaving none. The launch waits for it on the ticks.
    if (StillStopping()) {
        if (!startPending_) startWaitTicks_ = 0;
        startPending_ = true;
        return true;
    }
    return Launch();
}

bool TKXGF5_Status::Launch()
{
    const platform::LaunchResult r = launcher_.Start(driverPath_, {});
    // The indicator stays as it is: only a driver that joins the group shows
    // as present.
    if (!r.Started) std::fprintf(stderr, "panel: the driver was not started: %s\n", r.Error.c_str());
    return r.Started;
}

void TKXGF5_Status::StopDriver()
{
    // A save that was asked for and did not happen leaves the driver running
    // with the changes, instead of ending it and losing them.
    if (QuerySave && !QuerySave()) return;
    stopPending_ = true;
    stopping_ = true;
    // The last click counts: a start still waiting for an earlier stop is
    // given up.
    startPending_ = false;
}

void TKXGF5_Status::Increment(TShareVarBase* counter)
{
    // No lock across read and write: the driver acts on any non-zero value.
    counter->SetValueInt(counter->ValueInt() + 1);
}

void TKXGF5_Status::RequestSave() { Increment(save_); }
void TKXGF5_Status::RequestLoad() { Increment(load_); }
void TKXGF5_Status::RequestReset() { Increment(reset_); }

void TKXGF5_Status::BeginSave()
{
    RequestSave();
    saveTaken_ = false;
    beatAtTake_ = 0;
    saveOutcome_ = so_NoAnswer;
}

// The driver takes the request by writing the counter back to 0 and saves
// at once, on the thread that also beats the heart; each beat then publishes
// its dirty flag. So the flag clean after the take is a save, and the flag
// still set two beats after it is a save that failed: the first beat may
// come just before the flag of the save it follows.
bool TKXGF5_Status::SaveSettled()
{
    // A driver that keeps its mark and does not answer may still take the
    // request late: only a driver gone from the group is no driver.
    if (!DriverMarked()) {
        saveOutcome_ = so_NoDriver;
        return true;
    }
    if (!saveTaken_) {
        if (save_->ValueInt() != 0) return false;
        saveTaken_ = true;
        beatAtTake_ = heartBeat_->ValueInt();
    }
    if (!IsDirty()) {
        saveOutcome_ = so_Saved;
        return true;
    }
    const uint32_t beats = static_cast<uint32_t>(heartBeat_->ValueInt()) - static_cast<uint32_t>(beatAtTake_);
    if (beats < 2u) return false;
    saveOutcome_ = so_Failed;
    return true;
}

bool TKXGF5_Status::DriverPresent() { return TKXGF5_Frame::DriverPresent(*heartBeat_); }

bool TKXGF5_Status::DriverMarked() const { return TKXGF5_Frame::DriverMarked(*heartBeat_); }

bool TKXGF5_Status::DriverGone() { return !DriverPresent() && !(DriverLockHeld && DriverLockHeld()); }

// The stop is over once its Terminate has gone out and the driver has left
// the group and let go of its lock.
bool TKXGF5_Status::StillStopping()
{
    if (stopping_ && !stopPending_ && DriverGone()) stopping_ = false;
    return stopping_;
}

bool TKXGF5_Status::IsDirty() { return dirty_->ValueBool(); }

void TKXGF5_Status::WriteDirty(bool value) { dirty_->SetValueBoolX(value); }

void TKXGF5_Status::ShowHeartBeat()
{
    const bool present = DriverPresent();
    beatCaption_ = present ? kPresent : kNotPresent;
    if (!present) resetTicks_ = 0;
    if (resetTicks_ > 0) {
        --resetTicks_;
        // The driver sets the counter back to 0 when it has reset its chain.
        beatCaption_ = reset_->ValueInt() == 0 ? kResetDone : kResetting;
    }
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

void TKXGF5_Status::ProcessStart()
{
    const bool stopping = StillStopping();
    if (!startPending_) return;
    if (stopping) {
        if (++startWaitTicks_ < kStartWaitTicks) return;
        std::fprintf(stderr, "panel: the stopped driver is still there after %d s; starting the driver anyway\n",
                     kStartWaitTicks);
        stopping_ = false;
    }
    startPending_ = false;
    Launch();
}

void TKXGF5_Status::Tick()
{
    ShowHeartBeat();
    ProcessStop();
    ProcessStart();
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
