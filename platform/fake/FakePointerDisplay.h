#pragma once

#include "platform/PointerDisplay.h"

#include <climits>

namespace tavrel::platform {

// A display count held in memory, with the calls counted. Failing, it takes
// no change, as a count file that cannot be written.
class FakePointerDisplay final : public PointerDisplay {
public:
    explicit FakePointerDisplay(int count = 0, bool shapeSet = true) : count_(count), shapeSet_(shapeSet) {}

    int ShowCursor(bool show) override
    {
        const auto changed = ChangeCount(show ? 1 : -1);
        return changed ? *changed : count_;
    }
    std::optional<int> ChangeCount(int64_t by) override
    {
        ++calls_;
        if (failing_) return std::nullopt;
        const int64_t v = int64_t {count_} + by;
        count_ = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return count_;
    }
    bool ShapeSet() const override { return shapeSet_; }
    void SetArrowShape() override
    {
        shapeSet_ = true;
        ++arrowSets_;
    }

    void SetFailing(bool failing) { failing_ = failing; }
    int Count() const { return count_; }
    int Calls() const { return calls_; }
    int ArrowSets() const { return arrowSets_; }

private:
    int count_;
    bool shapeSet_;
    bool failing_ = false;
    int calls_ = 0;
    int arrowSets_ = 0;
};

}  // namespace tavrel::platform
