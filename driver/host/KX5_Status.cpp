#include "driver/host/KX5_Status.h"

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
    save_ = poly_.AddItem("Status", "Save", "Int", 1, handler(&TKX5_Status::DoSaveChange), nullptr, false);
    load_ = poly_.AddItem("Status", "Load", "Int", 1, handler(&TKX5_Status::DoLoadChange), nullptr, false);
    terminate_ =
        poly_.AddItem("Status", "Terminate", "Int", 1, handler(&TKX5_Status::DoTerminateChange), nullptr, false);
    reset_ = poly_.AddItem("Status", "Reset", "Int", 1, handler(&TKX5_Status::DoResetChange), nullptr, false);
    heartBeat_ = poly_.AddItem("Status", "HeartBeat", "Int", 1, nullptr, nullptr, false);
    dirty_ = poly_.AddItem("Status", "Dirty", "Bool", 1, nullptr, nullptr, false);
    logRecord_ =
        poly_.AddItem("Status", "LogRecord", "Int", 1, handler(&TKX5_Status::DoLogRecordChange), nullptr, false);
    logPlay_ = poly_.AddItem("Status", "LogPlay", "Int", 1, handler(&TKX5_Status::DoLogPlayChange), nullptr, false);
    logStop_ = poly_.AddItem("Status", "LogStop", "Int", 1, handler(&TKX5_Status::DoLogStopChange), nullptr, false);
    reqPriorityLevel_ = poly_.AddItem("Status", "ReqPriorityLevel", "Int", 1,
                                      handler(&TKX5_Status::DoReqPriorityChange), nullptr, true);
    priorityLevel_ = poly_.AddItem("Status", "PriorityLevel", "Int", 1, nullptr, nullptr, false);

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
