/*
 * Forwards a program's calls to its process's one share manager, while keeping two things of its
 * own: the executor and the monitor handler. Both have to outlast any single manager, because the
 * manager can end and be made anew while this object lives on. SetActive and Rejoin therefore hand
 * over the executor before the call and the handler after it.
 */
#include "shared/ShareManager.h"

namespace tavrel {

namespace {
// Looked up for each call and not stored: the manager ends with its last variable, and a stored
// pointer would then dangle.
TShareManBase* Man() { return TShareManBase::GetShareManBase(); }
}  // namespace

TShareManager::TShareManager(platform::MainThreadExecutor* executor) : executor_(executor) {}

TShareManager::~TShareManager()
{
    // The manager may outlive this face; a handler given through it must not
    // be called once the face is gone.
    if (onMonitor_) {
        // Existing() is used because Man() would create a manager just to clear its handler.
        if (TShareManBase* man = TShareManBase::Existing()) man->SetOnMonitor(nullptr);
    }
    onMonitor_ = nullptr;
}

std::string TShareManager::GetFileName() const { return Man()->GetFileName(); }
void TShareManager::SetFileName(const std::string& name) { Man()->SetFileName(name); }
std::string TShareManager::GetGrpName() const { return Man()->GetGrpName(); }
void TShareManager::SetGrpName(const std::string& name) { Man()->SetGrpName(name); }
bool TShareManager::GetMaster() const { return Man()->GetMaster(); }
void TShareManager::SetMaster(bool master) { Man()->SetMaster(master); }
bool TShareManager::GetActive() const { return Man()->GetActive(); }

void TShareManager::SetActive(bool active)
{
    TShareManBase* man = Man();
    // Must come before SetActive, since activation fails without an executor. A null executor_
    // leaves the manager's own setting untouched.
    if (executor_ != nullptr) man->SetExecutor(executor_);
    man->SetActive(active);
    // An active-change handler may have ended the manager.
    if (TShareManBase* still = TShareManBase::Existing()) still->SetOnMonitor(onMonitor_);
}

int TShareManager::GetRegisterCount() const { return Man()->GetRegisterCount(); }
bool TShareManager::GetDirty() const { return Man()->GetDirty(); }
void TShareManager::SetDirty(bool dirty) { Man()->SetDirty(dirty); }
int TShareManager::GetSlaveCount() const { return Man()->GetSlaveCount(); }
bool TShareManager::OtherMasterAlive() const { return Man()->OtherMasterAlive(); }
bool TShareManager::GroupGone() const { return Man()->GroupGone(); }

void TShareManager::Rejoin()
{
    TShareManBase* man = Man();
    if (executor_ != nullptr) man->SetExecutor(executor_);
    man->Rejoin();
    // As in SetActive, man may dangle by now, so the manager is looked up again without creating
    // one.
    if (TShareManBase* still = TShareManBase::Existing()) still->SetOnMonitor(onMonitor_);
}
unsigned long TShareManager::GetInterval() const { return Man()->GetInterval(); }
void TShareManager::SetInterval(unsigned long ms) { Man()->SetInterval(ms); }

void TShareManager::SetOnMonitor(TMonitorEvent handler)
{
    onMonitor_ = std::move(handler);
    // Passes a copy, so onMonitor_ can be installed again later. With no manager yet, the handler
    // waits here until the next SetActive or Rejoin; a manager created by another call, such as
    // GetDirty, does not receive it.
    if (TShareManBase* man = TShareManBase::Existing()) man->SetOnMonitor(onMonitor_);
}

// ------------------------------------------------------------- settings file

void TShareManager::LoadIni() { Man()->LoadIni(); }
void TShareManager::LoadIni(TMemIniFile* file) { Man()->LoadIni(file); }
std::string TShareManager::TakeLoadRefusals() { return Man()->TakeLoadRefusals(); }
void TShareManager::SaveIni() { Man()->SaveIni(); }
void TShareManager::SaveIni(TMemIniFile* file) { Man()->SaveIni(file); }
int TShareManager::TestIni() { return Man()->TestIni(); }
int TShareManager::TestIni(TMemIniFile* file) { return Man()->TestIni(file); }
void TShareManager::SaveAll(const std::string& fileName) { Man()->SaveAll(fileName); }
void TShareManager::SaveAll(TMemIniFile* file) { Man()->SaveAll(file); }

}  // namespace tavrel
