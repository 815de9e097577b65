#pragma once

#include "platform/ScreenSize.h"

namespace tavrel::platform {

// The primary screen's geometry in device pixels; 0 x 0 without a screen.
// Needs a QGuiApplication.
class QtScreenSize final : public ScreenSize {
public:
    int Width() const override;
    int Height() const override;
};

}  // namespace tavrel::platform
