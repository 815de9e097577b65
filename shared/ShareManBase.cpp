#include "shared/ShareManBase.h"

#include "platform/IniFile.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NamedObjects.h"
#include "platform/ReportFailure.h"
#include "shared/QZThread.h"
#include "shared/ShareBlocks.h"
#include "shared/ShareVarBase.h"
#include "shared/WaitBudget.h"

#include <algorithm>
#include <utility>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <set>

namespace tavrel {

using namespace shareblock;

namespace {

TShareManBase* g_inst = nullptr;

constexpr unsigned long kMinInterval = 10;
constexpr unsigned long kMaxInterval = 1000;
constexpr uint32_t kFirstPollMs = 100;
constexpr uint32_t kLonePollMs = 1000;
constexpr size_t kMasterSlot = 0;
constexpr size_t kFirstSlaveSlot = 1;

}  // namespace

struct TShareManBase::Impl {
    std::string grpName = "Grp";
    bool master = false;
    bool dirty = false;
    unsigned long interval = 50;
    std::string fileName = "KX5.INI";
    std::string loadRefusals;  // of the last LoadIni(), until taken
    TMonitorEvent onMonitor;
    platform::MainThreadExecutor* executor = nullptr;

    // Held exactly while active.
    std::unique_ptr<platform::SharedMutex> groupMutex;
    std::unique_ptr<platform::SharedMapping> groupMapping;
    uint8_t* group = nullptr;
    std::unique_ptr<TQZThread> thread;
    // Which roles of the group are alive, beside the group block; may be
    // missing, then nothing is corrected.
    std::unique_ptr<platform::RoleRecord> roles;
    std::optional<size_t> roleSlot;

    int readIndex = 0;
    std::array<uint8_t, kRingSlots> ringCopy{};
    std::array<std::vector<TShareVarBase*>, 256> lookup;
    bool rebuild = false;
    // The last poll found no master: the next master starts its ring afresh.
    bool sawNoMaster = false;
    // Announcements whose group-mutex wait timed out, oldest first.
    std::deque<uint8_t> owed;
    // A peer stuck in the group costs one wait, not one per access.
    MutexGate groupGate;
    // The same for joining, across the attempts of a caller that tries again
    // (the programs do, once a second): one wait in all, not one per attempt.
    MutexGate joinGate;
    // What the master put right in the group block has been said (once per
    // activation, whatever a faulty peer keeps doing).
    bool markRestoreSaid = false;
    bool countRestoreSaid = false;
    // Why the group objects could not be opened, as said; the callers try
    // again once a second, and a cause is said once, also one that comes
    // back (a runtime directory exchanged to and fro, say).
    std::set<std::string> openFailSaid;
    // Why variables could not open their blocks, as said.
    std::set<std::string> blockFailSaid;

    // Handlers may deactivate, unregister variables or end the manager; the
    // poll notices each through these.
    uint64_t activations = 0;
    uint64_t removals = 0;
    std::shared_ptr<char> life = std::make_shared<char>();
};

TShareManBase::TShareManBase() : impl_(std::make_unique<Impl>()) {}

TShareManBase* TShareManBase::GetShareManBase()
{
    if (g_inst == nullptr) g_inst = new TShareManBase();
    return g_inst;
}

TShareManBase* TShareManBase::Existing() { return g_inst; }

TShareManBase::~TShareManBase()
{
    if (g_inst == this) g_inst = nullptr;
    impl_->onMonitor = nullptr;
    Deactivate();
}

void TShareManBase::SetExecutor(platform::MainThreadExecutor* executor) { impl_->executor = executor; }

// ---------------------------------------------------------------- properties

std::string TShareManBase::GetGrpName() const { return impl_->grpName; }

void TShareManBase::SetGrpName(const std::string& name)
{
    if (!GetActive()) impl_->grpName = name;
}

bool TShareManBase::GetMaster() const { return impl_->master; }

void TShareManBase::SetMaster(bool master)
{
    if (GetActive() || master == impl_->master) return;
    impl_->master = master;
    DoSignalMasterChange();
}

bool TShareManBase::GetActive() const { return impl_->thread != nullptr; }

int TShareManBase::GetRegisterCount() const { return static_cast<int>(registry_.size()); }
bool TShareManBase::GetDirty() const { return impl_->dirty; }
void TShareManBase::SetDirty(bool dirty) { impl_->dirty = dirty; }
unsigned long TShareManBase::GetInterval() const { return impl_->interval; }
void TShareManBase::SetInterval(unsigned long ms) { impl_->interval = std::clamp(ms, kMinInterval, kMaxInterval); }

int TShareManBase::GetMasterCount() const
{
    if (!GetActive() || impl_->group == nullptr) return 0;
    return LoadByte(impl_->group + kMasterOffset) != 0 ? 1 : 0;
}

int TShareManBase::GetSlaveCount() const
{
    if (!GetActive() || impl_->group == nullptr) return 0;
    return LoadByte(impl_->group + kSlaveOffset);
}

bool TShareManBase::OtherMasterAlive() const { return GetActive() && MasterRoleHeldElsewhere(); }

bool TShareManBase::GroupGone() const
{
    const Impl& d = *impl_;
    return GetActive() && ((d.groupMapping && d.groupMapping->Unlinked()) || (d.groupMutex && d.groupMutex->Unlinked()));
}

unsigned long TShareManBase::PollInterval() const { return impl_->thread ? impl_->thread->GetInterval() : 0; }

std::string TShareManBase::GetFileName() const { return impl_->fileName; }
void TShareManBase::SetFileName(const std::string& name) { impl_->fileName = name; }
void TShareManBase::SetOnMonitor(TMonitorEvent handler) { impl_->onMonitor = std::move(handler); }

// ------------------------------------------------------------------ registry

void TShareManBase::DoRegisterAdd(TShareVarBase* var)
{
    if (GetActive() || var == nullptr) return;
    if (std::find(registry_.begin(), registry_.end(), var) != registry_.end()) return;
    registry_.push_back(var);
}

void TShareManBase::DoRegisterRemove(TShareVarBase* var)
{
    const auto end = std::remove(registry_.begin(), registry_.end(), var);
    if (end == registry_.end()) return;
    registry_.erase(end, registry_.end());
    for (auto& list : impl_->lookup) list.erase(std::remove(list.begin(), list.end(), var), list.end());
    ++impl_->removals;
    // The last variable gone: the next user starts with a fresh manager.
    if (registry_.empty()) delete this;
}

bool TShareManBase::StillRegistered(const TShareVarBase* var, uint64_t removals) const
{
    return removals == impl_->removals || std::find(registry_.begin(), registry_.end(), var) != registry_.end();
}

template <typename Fn>
void TShareManBase::Guarded(const TShareVarBase* var, const char* what, Fn&& fn)
{
    const uint64_t removals = impl_->removals;
    const std::weak_ptr<char> life = impl_->life;
    try {
        fn();
    } catch (...) {
        const std::string message = platform::CurrentExceptionText();
        // The handler may have destroyed its variable, or the whole manager.
        if (var == nullptr) {
            std::fprintf(stderr, "shared variables: %s failed: %s; polling goes on\n", what, message.c_str());
        } else if (!life.expired() && StillRegistered(var, removals)) {
            std::fprintf(stderr, "shared variable %s/%s: %s failed: %s; polling goes on\n", var->SecName().c_str(),
                         var->VarName().c_str(), what, message.c_str());
        } else {
            std::fprintf(stderr, "shared variable (destroyed by its handler): %s failed: %s\n", what, message.c_str());
        }
    }
}

// -------------------------------------------------------------------- events

// Gives every registered variable the event, on a copy of the registry: a
// handler may remove variables or end the manager.
void TShareManBase::SignalEach(const char* what, void (TShareVarBase::*signal)())
{
    const std::vector<TShareVarBase*> vars = registry_;
    const uint64_t removals = impl_->removals;
    const std::weak_ptr<char> life = impl_->life;
    for (TShareVarBase* var : vars) {
        if (!StillRegistered(var, removals)) continue;
        Guarded(var, what, [var, signal] { (var->*signal)(); });
        if (life.expired()) return;
    }
}

void TShareManBase::DoSignalActiveChange()
{
    SignalEach("active-change handler", &TShareVarBase::DoSignalActiveChange);
}

void TShareManBase::DoSignalMasterChange()
{
    SignalEach("master-change handler", &TShareVarBase::DoSignalMasterChange);
}

// ---------------------------------------------------------------- group mutex

// Waits for the group mutex within the access's budget, or only tries while
// an earlier wait of this activation timed out. A time-out is said once, and
// so is the mutex becoming free again.
bool TShareManBase::WaitGroup(const char* doing)
{
    Impl& d = *impl_;
    switch (d.groupGate.Take(*d.groupMutex)) {
    case MutexGate::Outcome::kHeld:
        return true;
    case MutexGate::Outcome::kFreeAgain:
        std::fprintf(stderr, "shared group %s: the group is free again\n", d.grpName.c_str());
        return true;
    case MutexGate::Outcome::kGaveUp:
        std::fprintf(stderr,
                     "shared group %s: the group is locked by another process beyond the wait; %s is put off, and "
                     "later accesses do not wait until it is free\n",
                     d.grpName.c_str(), doing);
        return false;
    case MutexGate::Outcome::kStillBusy:
        break;
    }
    return false;
}

// ---------------------------------------------------------------- liveness

// The master role is taken by a live process other than this one. Under the
// group mutex that process is an active master, whatever its mark says: roles
// are claimed and given up together with the marks.
bool TShareManBase::MasterRoleHeldElsewhere() const
{
    const Impl& d = *impl_;
    return d.roles && d.roleSlot != kMasterSlot && d.roles->Alive(kMasterSlot);
}

// A process that ended without deactivating leaves its master byte or its
// share of the slave count behind. The role record tells which roles were
// taken by processes that are gone; only those are removed, so a peer that
// keeps no record (and so never shows up in it) keeps its role. Returns the
// number of other slaves that the record shows alive (0 unless slavesToo).
// Runs under the group mutex.
int TShareManBase::CorrectStaleRoles(bool slavesToo)
{
    Impl& d = *impl_;
    if (!d.roles || d.group == nullptr) return 0;
    if (d.roleSlot != kMasterSlot && d.roles->Taken(kMasterSlot) && !d.roles->Alive(kMasterSlot)) {
        d.roles->ClearTaken(kMasterSlot);
        if (LoadByte(d.group + kMasterOffset) != 0) {
            StoreByte(d.group + kMasterOffset, 0);
            std::fprintf(stderr, "shared group %s: the master ended without leaving; its mark is removed\n",
                         d.grpName.c_str());
        }
    }
    if (!slavesToo) return 0;
    int dead = 0;
    int alive = 0;
    for (size_t s = kFirstSlaveSlot; s < platform::RoleRecord::kSlots; ++s) {
        if (s == d.roleSlot || !d.roles->Taken(s)) continue;
        if (d.roles->Alive(s)) {
            ++alive;
            continue;
        }
        d.roles->ClearTaken(s);
        ++dead;
    }
    if (dead > 0) {
        const int count = LoadByte(d.group + kSlaveOffset);
        StoreByte(d.group + kSlaveOffset, static_cast<uint8_t>(std::max(0, count - dead)));
        std::fprintf(stderr, "shared group %s: %d slave(s) ended without leaving; the slave count is corrected\n",
                     d.grpName.c_str(), dead);
    }
    return alive;
}

// The group block's marks are the master's to keep: a faulty peer that
// cleared them would leave the group without master (nothing announced, no
// panel seeing the driver) or without slaves (nothing published). The master
// puts back its own mark and at least the slaves that the role record shows
// alive; slaves that keep no record stay as the count has them. Runs under
// the group mutex, in the master's poll.
void TShareManBase::RestoreOwnMarks(int liveSlaves)
{
    Impl& d = *impl_;
    if (LoadByte(d.group + kMasterOffset) == 0) {
        // Slaves that saw the group without master read the ring from slot 0
        // at their next poll, as behind a master that has just arrived; the
        // others read on from where they were. With the ring emptied and its
        // write index left where it stands, both meet nothing stale and miss
        // nothing written after; what this master still owes goes out next.
        std::memset(d.group + kRingOffset, 0, kRingSlots);
        StoreByte(d.group + kMasterOffset, 1);
        if (!d.markRestoreSaid) {
            d.markRestoreSaid = true;
            std::fprintf(stderr, "shared group %s: the master mark was cleared by another process; it is restored\n",
                         d.grpName.c_str());
        }
    }
    const int count = LoadByte(d.group + kSlaveOffset);
    if (count < liveSlaves) {
        StoreByte(d.group + kSlaveOffset, static_cast<uint8_t>(std::min(liveSlaves, 255)));
        if (!d.countRestoreSaid) {
            d.countRestoreSaid = true;
            std::fprintf(stderr,
                         "shared group %s: the slave count (%d) was below the %d slave(s) alive; it is restored\n",
                         d.grpName.c_str(), count, liveSlaves);
        }
    }
}

// ---------------------------------------------------------------- activation

void TShareManBase::SetActive(bool active)
{
    if (!active) {
        Deactivate();
        return;
    }
    Impl& d = *impl_;
    if (GetActive()) return;
    if (d.executor == nullptr) {
        std::fprintf(stderr, "shared group %s: no main-thread executor, sharing stays off\n", d.grpName.c_str());
        return;
    }

    std::string why;
    d.groupMutex = platform::SharedMutex::Open("Mut" + d.grpName, &why);
    if (d.groupMutex) d.groupMapping = platform::SharedMapping::Open("Mem" + d.grpName, kGroupSize, &why);
    if (!d.groupMutex || !d.groupMapping) {
        if (d.openFailSaid.insert(why).second) {
            std::fprintf(stderr, "shared group %s: cannot open the group objects%s%s; not joined\n",
                         d.grpName.c_str(), why.empty() ? "" : ": ", why.c_str());
        }
        DoClose();
        return;
    }
    d.group = d.groupMapping->Data();
    d.roles = platform::RoleRecord::Open("Live" + d.grpName);

    bool noMaster = false;
    {
        WaitBudget budget;
        // Numbering without the lock would race another activation: fail
        // instead, and let the caller try again.
        const MutexGate::Outcome taken = d.joinGate.Take(*d.groupMutex);
        if (taken == MutexGate::Outcome::kGaveUp || taken == MutexGate::Outcome::kStillBusy) {
            std::fprintf(stderr, "shared group %s: the group is locked by another process; not joined\n",
                         d.grpName.c_str());
            DoClose();
            return;
        }
        // A group block that started afresh carries no marks, so roles that the
        // record still shows from an earlier group are stale as well.
        if (d.roles && d.groupMapping->Fresh()) d.roles->ClearGone();
        CorrectStaleRoles(true);
        // Another master is active; one whose mark a faulty peer cleared is
        // still known by its role, and puts the mark back itself.
        if (d.master && (LoadByte(d.group + kMasterOffset) != 0 || MasterRoleHeldElsewhere())) d.master = false;
        if (d.master) {
            uint8_t counter = 0;
            for (size_t i = 0; i < registry_.size(); ++i) {
                TShareVarBase* var = registry_[i];
                const auto same = std::find_if(registry_.begin(), registry_.begin() + static_cast<long>(i),
                                               [var](const TShareVarBase* earlier) {
                                                   return earlier->SecName() == var->SecName() &&
                                                          earlier->VarName() == var->VarName() &&
                                                          earlier->GetVarType() == var->GetVarType();
                                               });
                if (same != registry_.begin() + static_cast<long>(i)) var->DoSlaveAllocate();
                else var->DoMasterAllocate(counter);
            }
            StoreWriteIndex(d.group, 0);
            d.readIndex = 0;
            if (d.roles) d.roleSlot = d.roles->Claim(kMasterSlot, kMasterSlot);
            StoreByte(d.group + kMasterOffset, 1);
        } else {
            for (TShareVarBase* var : registry_) var->DoSlaveAllocate();
            d.readIndex = LoadWriteIndex(d.group);
            // Joined without master: the next master starts its ring at slot
            // 0, wherever it stands now, so read from there as if a poll had
            // seen no master.
            noMaster = LoadByte(d.group + kMasterOffset) == 0;
            const uint8_t count = LoadByte(d.group + kSlaveOffset);
            if (count < 255) StoreByte(d.group + kSlaveOffset, static_cast<uint8_t>(count + 1));
            if (d.roles) d.roleSlot = d.roles->Claim(kFirstSlaveSlot, platform::RoleRecord::kSlots - 1);
        }
        d.groupMutex->Release();
    }
    SayBlockFailures();

    d.thread = std::make_unique<TQZThread>(*d.executor);
    d.thread->SetInterval(kFirstPollMs);
    d.thread->OnPoll = [this](TObject* sender) { DoPoll(sender); };
    d.rebuild = true;
    d.sawNoMaster = noMaster;
    d.owed.clear();
    d.markRestoreSaid = false;
    d.countRestoreSaid = false;
    ++d.activations;
    d.thread->SetRun(true);
    DoSignalActiveChange();
}

// The variables left without their block, one line for each cause: a full
// file system or a refused directory hits every variable alike, and a line
// per variable buried the cause in a hundred of them. A cause is said once.
void TShareManBase::SayBlockFailures()
{
    Impl& d = *impl_;
    std::vector<std::pair<std::string, std::vector<const TShareVarBase*>>> causes;
    for (const TShareVarBase* var : registry_) {
        const std::string& why = var->OpenFailure();
        if (why.empty() || d.blockFailSaid.count(why) != 0) continue;
        auto it = std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.first == why; });
        if (it == causes.end()) it = causes.insert(causes.end(), {why, {}});
        it->second.push_back(var);
    }
    for (const auto& [why, vars] : causes) {
        d.blockFailSaid.insert(why);
        const TShareVarBase* first = vars.front();
        if (vars.size() == 1) {
            std::fprintf(stderr, "shared variable %s/%s: cannot open its block Mem%s (%s); it keeps its values in this "
                                 "process only\n",
                         first->SecName().c_str(), first->VarName().c_str(), first->ObjectSuffix().c_str(),
                         why.c_str());
        } else {
            std::fprintf(stderr, "shared group %s: %zu variables cannot open their blocks (%s/%s and %zu more): %s; "
                                 "they keep their values in this process only\n",
                         d.grpName.c_str(), vars.size(), first->SecName().c_str(), first->VarName().c_str(),
                         vars.size() - 1, why.c_str());
        }
    }
}

void TShareManBase::Deactivate()
{
    Impl& d = *impl_;
    if (!GetActive()) return;
    ++d.activations;
    // Stops and joins the poll thread; a poll it had asked for never runs. From
    // inside a poll, the running poll returns to a manager that notices.
    d.thread.reset();
    d.owed.clear();

    WaitBudget budget;
    const bool held = WaitGroup("leaving the group");
    for (TShareVarBase* var : registry_) var->DoDeAllocate();
    if (held) {
        CorrectStaleRoles(true);
        if (d.master) {
            if (LoadByte(d.group + kMasterOffset) != 0) StoreByte(d.group + kMasterOffset, 0);
        } else {
            const uint8_t count = LoadByte(d.group + kSlaveOffset);
            if (count > 0) StoreByte(d.group + kSlaveOffset, static_cast<uint8_t>(count - 1));
        }
        if (d.roles && d.roleSlot) d.roles->Release(*d.roleSlot);
        d.groupMutex->Release();
    } else {
        // The role stays taken in the record with its holder gone, so that the
        // next activation or master poll removes the mark left behind.
        if (d.roles && d.roleSlot) d.roles->Abandon(*d.roleSlot);
        std::fprintf(stderr, "shared group %s: left without unmarking\n", d.grpName.c_str());
    }
    DoClose();
    DoSignalActiveChange();
}

void TShareManBase::Rejoin()
{
    Impl& d = *impl_;
    if (!GetActive()) return;
    if (d.master)
        for (TShareVarBase* var : registry_) var->CarryValuesOver();
    const std::weak_ptr<char> life = d.life;
    Deactivate();
    // An active-change handler may have ended the manager.
    if (life.expired()) return;
    SetActive(true);
}

void TShareManBase::DoClose()
{
    Impl& d = *impl_;
    d.group = nullptr;
    d.groupGate.Reset();
    d.roleSlot.reset();
    // The role record lasts as long as the group block it describes; a block
    // whose file was removed describes no record under the name any more.
    const bool hadRoles = d.roles != nullptr && d.groupMapping && !d.groupMapping->Unlinked();
    d.roles.reset();
    if (d.groupMapping && d.groupMapping->Close() && hadRoles) platform::RoleRecord::Remove("Live" + d.grpName);
    d.groupMapping.reset();
    d.groupMutex.reset();
}

// ------------------------------------------------------------ announcements

void TShareManBase::DoSignalChange(TObject* Sender)
{
    Impl& d = *impl_;
    auto* var = dynamic_cast<TShareVarBase*>(Sender);
    if (!GetActive() || var == nullptr) return;
    const uint8_t id = var->ID();
    const bool marked = LoadByte(d.group + kMasterOffset) != 0;
    // Without a master nobody hears it; but the master whose mark was cleared
    // keeps its own announcements for the poll that restores the mark.
    if (id == 0 || (!marked && !d.master)) return;
    // More than a ring's worth would overwrite itself anyway.
    if (d.owed.size() >= static_cast<size_t>(kRingSlots)) d.owed.pop_front();
    d.owed.push_back(id);
    if (marked) FlushAnnouncements(false);
}

// Appends the owed announcements to the ring, oldest first. When the group
// mutex cannot be had they stay owed and the next poll tries again.
void TShareManBase::FlushAnnouncements(bool groupMutexHeld)
{
    Impl& d = *impl_;
    if (d.owed.empty()) return;
    WaitBudget budget;
    if (!groupMutexHeld && !WaitGroup("announcing a change")) return;
    int w = LoadWriteIndex(d.group);
    for (const uint8_t id : d.owed) {
        d.group[kRingOffset + static_cast<size_t>(w)] = id;
        w = (w + 1) % kRingSlots;
    }
    StoreWriteIndex(d.group, w);
    d.owed.clear();
    if (!groupMutexHeld) d.groupMutex->Release();
}

// ---------------------------------------------------------------------- poll

void TShareManBase::DoPoll(TObject*)
{
    Impl& d = *impl_;
    if (!GetActive()) return;
    d.thread->SetInterval(LoadByte(d.group + kSlaveOffset) != 0 ? static_cast<uint32_t>(d.interval) : kLonePollMs);
    WaitBudget budget;
    if (!DoPoll1()) return;
    DoPoll2();
}

// The group has no master: the next one numbers the variables afresh and
// starts its ring at slot 0, and what was owed is announced to nobody, as any
// write without a master.
void TShareManBase::NoteNoMaster()
{
    Impl& d = *impl_;
    d.rebuild = true;
    d.sawNoMaster = true;
    d.owed.clear();
}

bool TShareManBase::DoPoll1()
{
    Impl& d = *impl_;
    if (!GetActive()) return false;
    if (!d.master && LoadByte(d.group + kMasterOffset) == 0) {
        NoteNoMaster();
        return true;
    }
    // Busy beyond the wait: the read index stays, the next poll reads on.
    if (!WaitGroup("reading the changes")) return true;
    const int liveSlaves = CorrectStaleRoles(d.master);
    if (d.master) {
        RestoreOwnMarks(liveSlaves);
    } else if (LoadByte(d.group + kMasterOffset) == 0) {
        // The master was found gone just now.
        d.groupMutex->Release();
        NoteNoMaster();
        return true;
    }
    FlushAnnouncements(true);
    const int w = LoadWriteIndex(d.group);
    if (d.sawNoMaster) {
        // A master that arrived since the last poll started its ring at slot 0.
        d.sawNoMaster = false;
        d.readIndex = 0;
    }
    const int r = d.readIndex;
    const uint8_t* ring = d.group + kRingOffset;
    if (r < w) {
        std::memcpy(d.ringCopy.data() + r, ring + r, static_cast<size_t>(w - r));
    } else if (w < r) {
        std::memcpy(d.ringCopy.data() + r, ring + r, static_cast<size_t>(kRingSlots - r));
        std::memcpy(d.ringCopy.data(), ring, static_cast<size_t>(w));
    }
    d.groupMutex->Release();
    if (r == w) return true;

    DoInitLookUpTable();
    const uint64_t activations = d.activations;
    const std::weak_ptr<char> life = d.life;
    for (int slot = r; slot != w; slot = (slot + 1) % kRingSlots) {
        d.readIndex = (slot + 1) % kRingSlots;
        const uint8_t id = d.ringCopy[static_cast<size_t>(slot)];
        if (id == 0) continue;
        const std::vector<TShareVarBase*> targets = d.lookup[id];
        const uint64_t removals = d.removals;
        for (TShareVarBase* var : targets) {
            if (!StillRegistered(var, removals)) continue;
            Guarded(var, "change handler", [var] { var->DoSignalChange(); });
            if (life.expired() || d.activations != activations) return false;
        }
        if (d.onMonitor) {
            const TMonitorEvent monitor = d.onMonitor;
            Guarded(nullptr, "monitor handler", [&] { monitor(this, id); });
            if (life.expired() || d.activations != activations) return false;
        }
    }
    return true;
}

void TShareManBase::DoPoll2()
{
    Impl& d = *impl_;
    const std::vector<TShareVarBase*> vars = registry_;
    const uint64_t removals = d.removals;
    const uint64_t activations = d.activations;
    const std::weak_ptr<char> life = d.life;
    for (TShareVarBase* var : vars) {
        if (!StillRegistered(var, removals)) continue;
        var->ClearPendingWrite();
        Guarded(var, "poll handler", [var] { var->DoSignalPoll(); });
        if (life.expired() || d.activations != activations) return;
    }
}

void TShareManBase::DoInitLookUpTable()
{
    Impl& d = *impl_;
    if (!d.rebuild) return;
    d.rebuild = false;
    for (auto& list : d.lookup) list.clear();
    for (TShareVarBase* var : registry_) d.lookup[var->ID()].push_back(var);
}

// ------------------------------------------------------------- settings file

// A file that is missing or cannot be read loads as empty; a failed write
// back throws platform::IniFileError to the caller. One variable's failure
// stops no other.

namespace {

// Runs op on every registered variable that `all` or its Saveable admits, in
// registry order, on a copy of the registry; sums what op returns.
template <typename Op>
int EachVariable(const std::vector<TShareVarBase*>& registry, bool all, Op op)
{
    const std::vector<TShareVarBase*> vars = registry;
    int sum = 0;
    for (TShareVarBase* var : vars) {
        if (!all && !var->Saveable()) continue;
        try {
            sum += op(var);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "settings: [%s] %s skipped: %s\n", var->SecName().c_str(),
                         var->SettingKey().c_str(), e.what());
        }
    }
    return sum;
}

}  // namespace

void TShareManBase::LoadIni()
{
    impl_->loadRefusals.clear();
    if (impl_->fileName.empty()) return;
    TMemIniFile file(impl_->fileName);
    file.NoteRefusals();
    LoadIni(&file);
    // Told by the caller, who knows whether a save replaces them.
    if (!file.Refusals().empty()) impl_->loadRefusals = file.RefusalText();
}

std::string TShareManBase::TakeLoadRefusals() { return std::exchange(impl_->loadRefusals, std::string()); }

void TShareManBase::LoadIni(TMemIniFile* file)
{
    if (file == nullptr) return;
    EachVariable(registry_, false, [file](TShareVarBase* var) {
        var->LoadIni(file);
        return 0;
    });
}

void TShareManBase::SaveIni()
{
    if (impl_->fileName.empty()) return;
    TMemIniFile file(impl_->fileName);
    SaveIni(&file);
    file.UpdateFile();
}

void TShareManBase::SaveIni(TMemIniFile* file)
{
    if (file == nullptr) return;
    EachVariable(registry_, false, [file](TShareVarBase* var) {
        var->SaveIni(file);
        return 0;
    });
}

int TShareManBase::TestIni()
{
    if (impl_->fileName.empty()) return 0;
    TMemIniFile file(impl_->fileName);
    return TestIni(&file);
}

int TShareManBase::TestIni(TMemIniFile* file)
{
    if (file == nullptr) return 0;
    return EachVariable(registry_, false, [file](TShareVarBase* var) { return var->TestIni(file); });
}

void TShareManBase::SaveAll(const std::string& fileName)
{
    if (fileName.empty()) return;
    TMemIniFile file(fileName);
    SaveAll(&file);
    file.UpdateFile();
}

void TShareManBase::SaveAll(TMemIniFile* file)
{
    if (file == nullptr) return;
    EachVariable(registry_, true, [file](TShareVarBase* var) {
        var->SaveIni(file);
        return 0;
    });
}

}  // namespace tavrel
