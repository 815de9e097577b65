#pragma once

#include "platform/ProcessPriority.h"

#include <vector>

namespace tavrel::platform {

// A process priority that a test can make refuse the high level, as a system
// without the privilege does.
class FakeProcessPriority final : public ProcessPriority {
public:
    int Apply(int level, std::string* error) override
    {
        requests_.push_back(level);
        if (level == pl_High && refuseHigh_) {
            if (error != nullptr) *error = "permission denied";
            return inForce_;
        }
        if (error != nullptr) error->clear();
        inForce_ = level == pl_High ? pl_High : pl_Normal;
        return inForce_;
    }

    void SetRefuseHigh(bool refuse) { refuseHigh_ = refuse; }
    int InForce() const { return inForce_; }
    const std::vector<int>& Requests() const { return requests_; }

private:
    bool refuseHigh_ = false;
    int inForce_ = pl_Normal;
    std::vector<int> requests_;
};

}  // namespace tavrel::platform
