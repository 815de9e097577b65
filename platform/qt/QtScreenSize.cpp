#include "platform/qt/QtScreenSize.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tavrel::platform {

namespace {

// Logical size times the pixel ratio, rounded: the pixels that the pointer
// output addresses.
int DevicePixels(int logical, double ratio)
{
    const double v = std::round(static_cast<double>(logical) * ratio);
    return v > 0.0 && v < 1e9 ? static_cast<int>(v) : 0;
}

}  // namespace

int QtScreenSize::Width() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s != nullptr ? DevicePixels(s->geometry().width(), s->devicePixelRatio()) : 0;
}

int QtScreenSize::Height() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s != nullptr ? DevicePixels(s->geometry().height(), s->devicePixelRatio()) : 0;
}

}  // namespace tavrel::platform
