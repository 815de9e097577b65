#pragma once

#include "driver/processing/KX5_ProfileStage.h"

#include <vector>

namespace tavrel::test {

// Records what a stage passes on: the sender, the length, the very pointer and
// a copy of the values.
struct ProfileProbe {
    int calls = 0;
    TObject* sender = nullptr;
    int length = -1;
    const float* data = nullptr;
    std::vector<float> values;

    TProfileEvent Handler()
    {
        return [this](TObject* s, int n, const float* d) {
            ++calls;
            sender = s;
            length = n;
            data = d;
            values.assign(d != nullptr && n > 0 ? d : nullptr, d != nullptr && n > 0 ? d + n : nullptr);
        };
    }
};

}  // namespace tavrel::test
