#pragma once

#include "platform/PointerDisplay.h"

namespace tavrel::platform {

// A display count held in memory, with the calls counted.
class FakePointerDisplay final : public PointerDisplay {
public:
    explicit FakePointerDisplay(int count = 0, bool shapeSet = true) : count_(count), shapeSet_(shapeSet) {}

    int ShowCursor(bool show) override
    {
        ++calls_;
        count_ += show ? 1 : -1;
        return count_;
    }
    bool ShapeSet() const override { return shapeSet_; }
    void SetArrowShape() override
    {
        shapeSet_ = true;
        ++arrowSets_;
    }

    int Count() const { return count_; }
    int Calls() const { return calls_; }
    int ArrowSets() const { return arrowSets_; }

private:
    int count_;
    bool shapeSet_;
    int calls_ = 0;
    int arrowSets_ = 0;
};

}  // namespace tavrel::platform
