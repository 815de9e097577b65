#pragma once

#include "platform/ScreenSize.h"

namespace tavrel::platform {

// A screen of a size the test chooses and may change.
class FixedScreenSize final : public ScreenSize {
public:
    FixedScreenSize(int width = 1024, int height = 768) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Set(int width, int height)
    {
        width_ = width;
        height_ = height;
    }

private:
    int width_;
    int height_;
};

}  // namespace tavrel::platform
