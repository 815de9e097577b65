#pragma once

#include "shared/ShareVarPoly.h"

namespace tavrel {

namespace platform {
class ProcessPriority;
}

// The driver's end of the command protocol with the control panel, and its
// status publisher: the Status section of shared variables. A panel commands
// the driver by incrementing a command counter; the driver writes it back to
// 0 and fires the matching event once, however often it was incremented
// before the poll. The requested process priority is applied through the
// platform and the level actually in force is published. Once a second the
// host calls DoHeartBeat.
class TKX5_Status : public TObject {
public:
    explicit TKX5_Status(platform::ProcessPriority& priority);
    ~TKX5_Status() override;

    TNotifyEvent OnSave;
    TNotifyEvent OnLoad;
    TNotifyEvent OnTerminate;
    TNotifyEvent OnReset;
    TNotifyEvent OnLogRecord;
    TNotifyEvent OnLogPlay;
    TNotifyEvent OnLogStop;

    // Change handlers of the command counters.
    void DoSaveChange(TObject* Sender);
    void DoLoadChange(TObject* Sender);
    void DoTerminateChange(TObject* Sender);
    void DoResetChange(TObject* Sender);
    void DoLogRecordChange(TObject* Sender);
    void DoLogPlayChange(TObject* Sender);
    void DoLogStopChange(TObject* Sender);
    // Change handler of Status/ReqPriorityLevel.
    void DoReqPriorityChange(TObject* Sender);

    // Advances Status/HeartBeat and publishes the dirty flag as Status/Dirty.
    void DoHeartBeat();

private:
    void DoCommand(TShareVarBase* counter, const TNotifyEvent& event);

    platform::ProcessPriority& priority_;
    TShareVarPoly poly_;
    TShareVarBase* save_ = nullptr;
    TShareVarBase* load_ = nullptr;
    TShareVarBase* terminate_ = nullptr;
    TShareVarBase* reset_ = nullptr;
    TShareVarBase* heartBeat_ = nullptr;
    TShareVarBase* dirty_ = nullptr;
    TShareVarBase* logRecord_ = nullptr;
    TShareVarBase* logPlay_ = nullptr;
    TShareVarBase* logStop_ = nullptr;
    TShareVarBase* reqPriorityLevel_ = nullptr;
    TShareVarBase* priorityLevel_ = nullptr;
};

}  // namespace tavrel
