#pragma once

#include <functional>

namespace tavrel::platform {

// Runs calls on the program's main thread. The programs implement it on the
// Qt event loop; tests use a queue they pump by hand. Post never blocks and may
// be called from any thread; the call runs later, on the main thread, unless
// the executor is gone first.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;
    virtual void Post(std::function<void()> call) = 0;
};

}  // namespace tavrel::platform
