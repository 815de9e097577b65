#pragma once

#include "shared/TObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

namespace platform {
class IniFile;
class MainThreadExecutor;
}  // namespace platform
using TMemIniFile = platform::IniFile;

class TShareVarBase;
class TQZThread;

// An event with a sender and a variable identifier (the monitor handler).
using TMonitorEvent = std::function<void(TObject* Sender, int ID)>;

// The process's share manager: exactly one per process, created on first use.
// It keeps the registry of the process's shared variables, represents the
// process in its group (master or slave), announces signalled writes in the
// group's change ring and runs the poll on the main thread: ring reading and
// change delivery, then the flush of pending writes and the poll events.
// It ends when its last variable unregisters.
class TShareManBase : public TObject {
public:
    static TShareManBase* GetShareManBase();
    // The manager of this process if there is one, without creating it.
    static TShareManBase* Existing();

    ~TShareManBase() override;

    // Where polls run. Activation needs one; without it activation fails.
    // The executor must outlive the active period.
    void SetExecutor(platform::MainThreadExecutor* executor);

    std::string GetGrpName() const;
    void SetGrpName(const std::string& name);  // ignored while active
    bool GetMaster() const;
    void SetMaster(bool master);  // ignored while active or when equal
    bool GetActive() const;
    void SetActive(bool active);
    int GetRegisterCount() const;
    bool GetDirty() const;
    void SetDirty(bool dirty);
    unsigned long GetInterval() const;
    void SetInterval(unsigned long ms);  // clamped to 10..1000
    int GetMasterCount() const;          // 0 while inactive
    int GetSlaveCount() const;           // 0 while inactive
    // Another process holds the master role and is alive, as the group's role
    // record shows; false while inactive or without a record.
    bool OtherMasterAlive() const;
    // The group's objects are no longer under their names (removed with the
    // runtime directory, say): a process that joins now meets a new group,
    // and never this process. Cheap enough for once a second; false while
    // inactive.
    bool GroupGone() const;
    // Leaves the group and joins the one that now stands under its name,
    // making it when missing. A master takes its values along into the new
    // blocks, unannounced. When joining fails the manager stays inactive, as
    // after any failed activation.
    void Rejoin();
    std::string GetFileName() const;
    void SetFileName(const std::string& name);
    void SetOnMonitor(TMonitorEvent handler);

    // Registry.
    void DoRegisterAdd(TShareVarBase* var);
    void DoRegisterRemove(TShareVarBase* var);  // may destroy the manager

    // Announces a signalled write of Sender (a variable).
    void DoSignalChange(TObject* Sender);
    void DoSignalActiveChange();
    void DoSignalMasterChange();

    // The poll; normally run by the poll thread on the main thread. Tests of
    // logic call it directly.
    void DoPoll(TObject* Sender);

    // Settings file (by FileName / by an INI object the caller owns).
    void LoadIni();
    void LoadIni(TMemIniFile* file);
    // The values that the last LoadIni() found but could not use, as one
    // line ("[Section] Key=text (used 5), ..."), or "" when none; forgotten
    // once taken.
    std::string TakeLoadRefusals();
    void SaveIni();
    void SaveIni(TMemIniFile* file);
    int TestIni();
    int TestIni(TMemIniFile* file);
    void SaveAll(const std::string& fileName);
    void SaveAll(TMemIniFile* file);

    const std::vector<TShareVarBase*>& Registry() const { return registry_; }
    // The poll thread's current period in ms; 0 while inactive.
    unsigned long PollInterval() const;

private:
    TShareManBase();
    bool DoPoll1();  // false when the poll must end here
    void NoteNoMaster();
    void DoPoll2();
    void DoInitLookUpTable();
    void DoClose();
    void SayBlockFailures();
    void Deactivate();
    bool WaitGroup(const char* doing);
    bool MasterRoleHeldElsewhere() const;
    int CorrectStaleRoles(bool slavesToo);
    void RestoreOwnMarks(int liveSlaves);
    void FlushAnnouncements(bool groupMutexHeld);
    bool StillRegistered(const TShareVarBase* var, uint64_t removals) const;
    void SignalEach(const char* what, void (TShareVarBase::*signal)());
    // Runs one handler; an exception that escapes it is reported and
    // swallowed, so that the others still run.
    template <typename Fn>
    void Guarded(const TShareVarBase* var, const char* what, Fn&& fn);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<TShareVarBase*> registry_;
};

}  // namespace tavrel
