#include "shared/ShareVarBase.h"

#include "platform/NamedObjects.h"
#include "shared/ShareBlocks.h"
#include "shared/ShareManBase.h"
#include "shared/WaitBudget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace tavrel {

using namespace shareblock;

TShareVarBase::TShareVarBase() = default;

void TShareVarBase::Init()
{
    TShareManBase* man = TShareManBase::GetShareManBase();
    // A variable made while sharing is active stays inert: no values, no
    // registration, no events.
    if (man->GetActive()) return;
    SetVarCount(1);
    man->DoRegisterAdd(this);
    registered_ = true;
}

TShareVarBase::~TShareVarBase()
{
    OnChange = nullptr;
    OnPoll = nullptr;
    OnActiveChange = nullptr;
    OnMasterChange = nullptr;
    if (registered_) {
        registered_ = false;
        // May end the manager, when this was its last variable.
        if (TShareManBase* man = TShareManBase::Existing()) man->DoRegisterRemove(this);
    }
    DoClose();
}

// ------------------------------------------------------------------ identity

std::string TShareVarBase::GetVarType() const { return {}; }
int TShareVarBase::SizeOfValue() const { return 0; }

namespace {

bool IdentityChangeable()
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr && !man->GetActive();
}

}  // namespace

void TShareVarBase::SetSecName(const std::string& name)
{
    if (IdentityChangeable()) secName_ = name;
}

void TShareVarBase::SetVarName(const std::string& name)
{
    if (IdentityChangeable()) varName_ = name;
}

void TShareVarBase::SetVarCount(int n)
{
    if (!IdentityChangeable()) return;
    varCount_ = std::clamp(n, kMinCount, kMaxCount);
    local_.assign(static_cast<size_t>(SizeOfValue()) * static_cast<size_t>(varCount_), 0);
    pendingMask_.assign(static_cast<size_t>(varCount_), pendingWrite_ ? uint8_t(kPending | kSignal) : uint8_t(0));
}

uint8_t TShareVarBase::ID() const { return block_ != nullptr ? LoadByte(block_ + kIdOffset) : 0; }

std::string TShareVarBase::SettingKey() const { return varName_ + GetVarType() + std::to_string(varCount_); }

// ------------------------------------------------------------ manager faces

std::string TShareVarBase::GrpName() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr ? man->GetGrpName() : std::string();
}

void TShareVarBase::SetGrpName(const std::string& name)
{
    if (TShareManBase* man = TShareManBase::Existing()) man->SetGrpName(name);
}

bool TShareVarBase::Master() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr && man->GetMaster();
}

void TShareVarBase::SetMaster(bool master)
{
    if (TShareManBase* man = TShareManBase::Existing()) man->SetMaster(master);
}

int TShareVarBase::RegisterCount() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr ? man->GetRegisterCount() : 0;
}

bool TShareVarBase::GetActive() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr && man->GetActive();
}

void TShareVarBase::SetActive(bool active)
{
    if (TShareManBase* man = TShareManBase::Existing()) man->SetActive(active);
}

int TShareVarBase::GetMasterCount() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr ? man->GetMasterCount() : 0;
}

int TShareVarBase::GetSlaveCount() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr ? man->GetSlaveCount() : 0;
}

bool TShareVarBase::GetDirty() const
{
    const TShareManBase* man = TShareManBase::Existing();
    return man != nullptr && man->GetDirty();
}

void TShareVarBase::SetDirty(bool dirty)
{
    if (TShareManBase* man = TShareManBase::Existing()) man->SetDirty(dirty);
}

// ------------------------------------------------------- accessors of the base

bool TShareVarBase::GetValueBoolA(int) { return false; }
void TShareVarBase::SetValueBoolA(int, bool) {}
void TShareVarBase::SetValueBoolXA(int, bool) {}
int32_t TShareVarBase::GetValueIntA(int) { return 0; }
void TShareVarBase::SetValueIntA(int, int32_t) {}
void TShareVarBase::SetValueIntXA(int, int32_t) {}
float TShareVarBase::GetValueFloatA(int) { return 0.0f; }
void TShareVarBase::SetValueFloatA(int, float) {}
void TShareVarBase::SetValueFloatXA(int, float) {}
double TShareVarBase::GetValueDoubleA(int) { return 0.0; }
void TShareVarBase::SetValueDoubleA(int, double) {}
void TShareVarBase::SetValueDoubleXA(int, double) {}

// ------------------------------------------------------------------- storage

uint8_t* TShareVarBase::LocalValuePtr(int i)
{
    const int size = SizeOfValue();
    if (i < 0 || i >= varCount_ || size <= 0 || local_.empty()) return nullptr;
    return local_.data() + static_cast<size_t>(i) * static_cast<size_t>(size);
}

uint8_t* TShareVarBase::ShareValuePtr(int i)
{
    const int size = SizeOfValue();
    if (i < 0 || i >= varCount_ || size <= 0 || shared_ == nullptr) return nullptr;
    return shared_ + static_cast<size_t>(i) * static_cast<size_t>(size);
}

// A holder that keeps the mutex beyond the wait (stopped, or a mutex word that
// names no live thread) costs one wait: later accesses only try, answering
// from the process's own copy and keeping their writes for a later poll.
void TShareVarBase::Lock()
{
    lockHeld_ = false;
    if (!mutex_) return;
    switch (gate_->Take(*mutex_)) {
    case MutexGate::Outcome::kFreeAgain:
        std::fprintf(stderr, "shared variable %s/%s: Mut%s is free again\n", secName_.c_str(), varName_.c_str(),
                     ObjectSuffix().c_str());
        [[fallthrough]];
    case MutexGate::Outcome::kHeld:
        lockHeld_ = true;
        break;
    case MutexGate::Outcome::kGaveUp:
        std::fprintf(stderr,
                     "shared variable %s/%s: Mut%s is held by another process beyond the wait; this process keeps "
                     "its own values and writes them out later, and does not wait again until it is free\n",
                     secName_.c_str(), varName_.c_str(), ObjectSuffix().c_str());
        break;
    case MutexGate::Outcome::kStillBusy:
        break;
    }
}

void TShareVarBase::ReadUnLock()
{
    // Without the mutex the counter may be mid-change in another process, and
    // the access took nothing from the block anyway.
    if (!lockHeld_) return;
    if (block_ != nullptr) ownCounter_ = LoadByte(block_ + kCounterOffset);
    mutex_->Release();
    lockHeld_ = false;
}

void TShareVarBase::WriteUnLockX()
{
    if (!lockHeld_) return;
    if (block_ != nullptr) {
        ++ownCounter_;
        StoreByte(block_ + kCounterOffset, ownCounter_);
    }
    mutex_->Release();
    lockHeld_ = false;
}

void TShareVarBase::WriteUnLock()
{
    if (!lockHeld_) return;
    WriteUnLockX();
    if (TShareManBase* man = TShareManBase::Existing()) man->DoSignalChange(this);
}

void TShareVarBase::SetPendingWrite()
{
    pendingWrite_ = true;
    std::fill(pendingMask_.begin(), pendingMask_.end(), uint8_t(kPending | kSignal));
}

bool TShareVarBase::ReadElement(int i, uint8_t* out)
{
    uint8_t* local = LocalValuePtr(i);
    if (local == nullptr) return false;
    const size_t size = static_cast<size_t>(SizeOfValue());
    const uint8_t* shared = ShareValuePtr(i);
    // The master's own unflushed values win over what the block holds; so does
    // a write that is waiting for a retry because its mutex was busy.
    const bool keepLocal =
        (pendingWrite_ && Master()) || (pendingMask_[static_cast<size_t>(i)] & kRetry) != 0;
    if (shared != nullptr && !keepLocal) {
        WaitBudget budget;
        Lock();
        // A wait that timed out answers from the process's own copy.
        if (lockHeld_) std::memcpy(local, shared, size);
        ReadUnLock();
    }
    std::memcpy(out, local, size);
    return true;
}

void TShareVarBase::WriteElement(int i, const uint8_t* in, bool signalled)
{
    uint8_t* local = LocalValuePtr(i);
    if (local == nullptr) return;
    const size_t size = static_cast<size_t>(SizeOfValue());
    std::memcpy(local, in, size);
    uint8_t* shared = ShareValuePtr(i);
    if (shared == nullptr) {
        SetPendingWrite();
        return;
    }
    WaitBudget budget;
    Lock();
    if (!lockHeld_) {
        // The block is busy beyond the wait: keep this element for the next
        // poll, which writes it out as this write would have.
        pendingWrite_ = true;
        pendingMask_[static_cast<size_t>(i)] |= uint8_t(kPending | kRetry | (signalled ? kSignal : 0));
        return;
    }
    std::memcpy(shared, local, size);
    // This write supersedes an earlier one of the element that waited for a
    // retry; that one's announcement is owed still.
    uint8_t& mask = pendingMask_[static_cast<size_t>(i)];
    if ((mask & kRetry) != 0) {
        signalled = signalled || (mask & kSignal) != 0;
        mask = 0;
        pendingWrite_ = std::any_of(pendingMask_.begin(), pendingMask_.end(), [](uint8_t m) { return m != 0; });
    }
    if (signalled) WriteUnLock();
    else WriteUnLockX();
}

template <typename T>
T TShareVarBase::ReadValue(int i)
{
    uint8_t b[sizeof(T)];
    return ReadElement(i, b) ? DecodeLE<T>(b) : T{};
}

template <typename T>
void TShareVarBase::WriteValue(int i, T v, bool signalled)
{
    uint8_t b[sizeof(T)];
    EncodeLE<T>(v, b);
    WriteElement(i, b, signalled);
}

template int32_t TShareVarBase::ReadValue<int32_t>(int);
template float TShareVarBase::ReadValue<float>(int);
template double TShareVarBase::ReadValue<double>(int);
template void TShareVarBase::WriteValue<int32_t>(int, int32_t, bool);
template void TShareVarBase::WriteValue<float>(int, float, bool);
template void TShareVarBase::WriteValue<double>(int, double, bool);

void TShareVarBase::ClearPendingWrite()
{
    if (!pendingWrite_) return;
    WaitBudget budget;
    Lock();
    if (!lockHeld_) return;  // no block yet, or busy: the next poll tries again
    const size_t size = static_cast<size_t>(SizeOfValue());
    bool signal = false;
    bool left = false;
    for (int i = 0; i < varCount_; ++i) {
        uint8_t& mask = pendingMask_[static_cast<size_t>(i)];
        if ((mask & kPending) == 0) continue;
        const uint8_t* local = LocalValuePtr(i);
        uint8_t* shared = ShareValuePtr(i);
        if (local == nullptr || shared == nullptr) {
            left = true;
            continue;
        }
        std::memcpy(shared, local, size);
        signal = signal || (mask & kSignal) != 0;
        mask = 0;
    }
    pendingWrite_ = left;
    if (signal) WriteUnLock();
    else WriteUnLockX();
}

void TShareVarBase::CarryValuesOver()
{
    uint8_t element[8];
    for (int i = 0; i < varCount_; ++i) {
        // A read whose wait timed out keeps the process's own copy.
        if (!ReadElement(i, element)) return;
        pendingMask_[static_cast<size_t>(i)] |= kPending;
    }
    pendingWrite_ = true;
}

// ---------------------------------------------------------------- the block

namespace {

// The give-up state of a variable mutex, one per mutex name in the process:
// variables of one identity wait for the same mutex, so a stuck holder costs
// the process one wait however many of them there are.
std::shared_ptr<MutexGate> GateFor(const std::string& mutexName)
{
    static std::map<std::string, std::weak_ptr<MutexGate>> gates;
    std::erase_if(gates, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<MutexGate>& slot = gates[mutexName];
    std::shared_ptr<MutexGate> gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<MutexGate>();
        slot = gate;
    }
    return gate;
}

}  // namespace

std::string TShareVarBase::ObjectSuffix() const
{
    return GrpName() + secName_ + varName_ + GetVarType() + std::to_string(varCount_);
}

void TShareVarBase::DoSlaveAllocate()
{
    DoClose();
    const int size = SizeOfValue();
    const TShareManBase* man = TShareManBase::Existing();
    if (man == nullptr || varCount_ < kMinCount || size <= 0) return;
    const std::string suffix = ObjectSuffix();
    openFailure_.clear();
    mutex_ = platform::SharedMutex::Open("Mut" + suffix, &openFailure_);
    if (mutex_) {
        gate_ = GateFor("Mut" + suffix);
        mapping_ = platform::SharedMapping::Open(
            "Mem" + suffix, kValuesOffset + static_cast<size_t>(size) * static_cast<size_t>(varCount_), &openFailure_);
    }
    if (!mutex_ || !mapping_) {
        // The manager says why, once for each cause however many variables
        // it hits (a full file system hits them all).
        if (openFailure_.empty()) openFailure_ = "unknown failure";
        DoClose();
        return;
    }
    block_ = mapping_->Data();
    shared_ = block_ + kValuesOffset;
    ownCounter_ = LoadByte(block_ + kCounterOffset);
}

void TShareVarBase::DoMasterAllocate(uint8_t& counter)
{
    DoSlaveAllocate();
    if (block_ == nullptr) return;
    ++counter;
    StoreByte(block_ + kIdOffset, counter);
}

void TShareVarBase::DoDeAllocate() { DoClose(); }

void TShareVarBase::DoClose()
{
    if (lockHeld_ && mutex_) mutex_->Release();
    lockHeld_ = false;
    block_ = nullptr;
    shared_ = nullptr;
    mapping_.reset();
    mutex_.reset();
    gate_.reset();
}

// ------------------------------------------------------------------- events

void TShareVarBase::DoSignalChange()
{
    const TShareManBase* man = TShareManBase::Existing();
    if (man == nullptr || !man->GetActive() || !OnChange) return;
    // A copy: the handler may destroy this variable.
    const TNotifyEvent handler = OnChange;
    handler(this);
}

void TShareVarBase::DoSignalPoll()
{
    const TShareManBase* man = TShareManBase::Existing();
    if (man == nullptr || !man->GetActive() || !OnPoll) return;
    const TNotifyEvent handler = OnPoll;
    handler(this);
}

void TShareVarBase::DoSignalActiveChange()
{
    if (!OnActiveChange) return;
    const TNotifyEvent handler = OnActiveChange;
    handler(this);
}

void TShareVarBase::DoSignalMasterChange()
{
    if (!OnMasterChange) return;
    const TNotifyEvent handler = OnMasterChange;
    handler(this);
}

// ------------------------------------------------------------- settings file
// The settings-file entry of a variable; the typed classes give the real ones.

void TShareVarBase::LoadIni(TMemIniFile*) {}
void TShareVarBase::SaveIni(TMemIniFile*) {}
int TShareVarBase::TestIni(TMemIniFile*) { return 0; }

}  // namespace tavrel
