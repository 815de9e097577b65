#pragma once

#include "shared/ShareManBase.h"

#include <string>

namespace tavrel {

// The face through which a program's main form reaches its process's share
// manager; every call but SetOnMonitor makes the manager when there is none.
class TShareManager : public TObject {
public:
    // The executor is handed to the manager before every activation.
    explicit TShareManager(platform::MainThreadExecutor* executor = nullptr);
    ~TShareManager() override;

    std::string GetFileName() const;
    void SetFileName(const std::string& name);
    void LoadIni();
    void LoadIni(TMemIniFile* file);
    std::string TakeLoadRefusals();
    void SaveIni();
    void SaveIni(TMemIniFile* file);
    int TestIni();
    int TestIni(TMemIniFile* file);
    void SaveAll(const std::string& fileName);
    void SaveAll(TMemIniFile* file);
    std::string GetGrpName() const;
    void SetGrpName(const std::string& name);
    bool GetMaster() const;
    void SetMaster(bool master);
    bool GetActive() const;
    void SetActive(bool active);
    int GetRegisterCount() const;
    bool GetDirty() const;
    void SetDirty(bool dirty);
    int GetSlaveCount() const;
    bool OtherMasterAlive() const;
    bool GroupGone() const;
    void Rejoin();
    unsigned long GetInterval() const;
    void SetInterval(unsigned long ms);
    void SetOnMonitor(TMonitorEvent handler);

private:
    platform::MainThreadExecutor* executor_;
    TMonitorEvent onMonitor_;
};

}  // namespace tavrel
