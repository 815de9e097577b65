#pragma once

#include "platform/MainThreadExecutor.h"

#include <QObject>

namespace tavrel::platform {

// Runs posted calls on the thread that owns the context object (the GUI
// thread) through the Qt event loop. Calls posted after the context is gone
// are dropped; their waiting workers are released by their owners' Cancel.
class QtExecutor final : public MainThreadExecutor {
public:
    explicit QtExecutor(QObject* context) : context_(context) {}
    void Post(std::function<void()> call) override;

private:
    QObject* context_;
};

}  // namespace tavrel::platform
