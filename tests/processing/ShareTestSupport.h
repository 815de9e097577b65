#pragma once

#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarBase.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel::test {

// A variable of this process by section and name (the first registered).
inline TShareVarBase* FindVar(const std::string& section, const std::string& name)
{
    TShareManBase* m = TShareManBase::Existing();
    if (m == nullptr) return nullptr;
    for (TShareVarBase* v : m->Registry())
        if (v->SecName() == section && v->VarName() == name) return v;
    return nullptr;
}

// This process as the master of its own group, polled by hand: create the
// components first, then Activate(). Records the identifier of every change
// that a poll delivers, so a test can tell signalled writes from silent ones.
class HandPolledSharing {
public:
    HandPolledSharing() = default;
    HandPolledSharing(const HandPolledSharing&) = delete;
    HandPolledSharing& operator=(const HandPolledSharing&) = delete;
    ~HandPolledSharing()
    {
        if (TShareManBase* m = TShareManBase::Existing()) {
            m->SetActive(false);
            m->SetOnMonitor(nullptr);
            m->SetExecutor(nullptr);
        }
    }

    bool Activate()
    {
        TShareManBase* m = TShareManBase::Existing();
        if (m == nullptr) return false;
        m->SetExecutor(&executor_);
        m->SetMaster(true);
        m->SetOnMonitor([this](TObject*, int id) { delivered_.push_back(id); });
        m->SetActive(true);
        if (!m->GetActive()) return false;
        Poll();  // writes made before activation go out here ...
        Poll();  // ... and are delivered here
        delivered_.clear();
        return true;
    }

    void Poll()
    {
        if (TShareManBase* m = TShareManBase::Existing()) m->DoPoll(nullptr);
    }

    // Signalled writes of var delivered since the last Clear.
    int Signals(const TShareVarBase* var) const
    {
        if (var == nullptr || var->ID() == 0) return -1;
        return static_cast<int>(std::count(delivered_.begin(), delivered_.end(), static_cast<int>(var->ID())));
    }
    void Clear() { delivered_.clear(); }

private:
    platform::ManualExecutor executor_;
    std::vector<int> delivered_;
};

}  // namespace tavrel::test
