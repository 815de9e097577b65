#include "driver/host/KX5_Status.h"

#include "contract/StatusCatalogue.h"
#include "platform/ProcessPriority.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrel {

TKX5_Status::TKX5_Status(platform::ProcessPriority& priority) : priority_(priority)
{
    const auto handler = [this](void (TKX5_Status::*method)(TObject*)) -> TNotifyEvent {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    // The order of creation is the order of registration; keep it.
    namespace sv = status_vars;
    save_ = AddShareVar(poly_, sv::Save, handler(&TKX5_Status::DoSaveChange));
    load_ = AddShareVar(poly_, sv::Load, handler(&TKX5_Status::DoLoadChange));
    terminate_ = AddShareVar(poly_, sv::Terminate, handler(&TKX5_Status::DoTerminateChange));
    reset_ = AddShareVar(poly_, sv::Reset, handler(&TKX5_Status::DoResetChange));
    heartBeat_ = AddShareVar(poly_, sv::HeartBeat);
    dirty_ = AddShareVar(poly_, sv::Dirty);
    logRecord_ = AddShareVar(poly_, sv::LogRecord, handler(&TKX5_Status::DoLogRecordChange));
    logPlay_ = AddShareVar(poly_, sv::LogPlay, handler(&TKX5_Status::DoLogPlayChange));
    logStop_ = AddShareVar(poly_, sv::LogStop, handler(&TKX5_Status::DoLogStopChange));
    reqPriorityLevel_ = AddShareVar(poly_, sv::ReqPriorityLevel, handler(&TKX5_Status::DoReqPriorityChange));
    priorityLevel_ = AddShareVar(poly_, sv::PriorityLevel);

    // Silent, and local until sharing is active: they go out at the first
    // poll, so a counter that a panel left non-zero is cleared, not obeyed.
    for (TShareVarBase* v : {save_, load_, terminate_, reset_, heartBeat_, logRecord_, logPlay_, logStop_,
                             reqPriorityLevel_, priorityLevel_})
        v->SetValueIntX(0);
    dirty_->SetValueBoolX(false);
}

TKX5_Status::~TKX5_Status()
{
    OnSave = nullptr;
    OnLoad = nullptr;
    OnTerminate = nullptr;
    OnReset = nullptr;
    OnLogRecord = nullptr;
    OnLogPlay = nullptr;
    OnLogStop = nullptr;
}

void TKX5_Status::DoCommand(TShareVarBase* counter, const TNotifyEvent& event)
{
    if (counter->ValueInt() == 0) return;
    // Cleared first: the echo of this write finds 0 and does nothing, and a
    // handler that fails leaves no command pending.
    counter->SetValueInt(0);
    const TNotifyEvent fire = event;  // the handler may reassign the event
    if (fire) fire(this);
}

void TKX5_Status::DoSaveChange(TObject*) { DoCommand(save_, OnSave); }
void TKX5_Status::DoLoadChange(TObject*) { DoCommand(load_, OnLoad); }
void TKX5_Status::DoTerminateChange(TObject*) { DoCommand(terminate_, OnTerminate); }
void TKX5_Status::DoResetChange(TObject*) { DoCommand(reset_, OnReset); }
void TKX5_Status::DoLogRecordChange(TObject*) { DoCommand(logRecord_, OnLogRecord); }
void TKX5_Status::DoLogPlayChange(TObject*) { DoCommand(logPlay_, OnLogPlay); }
void TKX5_Status::DoLogStopChange(TObject*) { DoCommand(logStop_, OnLogStop); }

void TKX5_Status::DoReqPriorityChange(TObject*)
{
    const int32_t req = reqPriorityLevel_->ValueInt();
    const int level = req >= 1 ? platform::ProcessPriority::pl_High : platform::ProcessPriority::pl_Normal;
    std::string error;
    const int inForce = priority_.Apply(level, &error);
    if (inForce != level || !error.empty())
        std::fprintf(stderr, "driver: the %s process priority was refused (%s); %s priority stays in force\n",
                     level == platform::ProcessPriority::pl_High ? "high" : "normal",
                     error.empty() ? "no reason given" : error.c_str(),
                     inForce == platform::ProcessPriority::pl_High ? "high" : "normal");
    // What is in force, not what was asked for: a refusal never reads as success.
    priorityLevel_->SetValueInt(inForce);
}

void TKX5_Status::DoHeartBeat()
{
    // Counts on, wrapping instead of overflowing after 2^31 beats.
    const uint32_t next = static_cast<uint32_t>(heartBeat_->ValueInt()) + 1u;
    heartBeat_->SetValueInt(static_cast<int32_t>(next));
    dirty_->SetValueBool(dirty_->GetDirty());
}

}  // namespace tavrel
