#pragma once

#include "platform/ReportFailure.h"

#include <utility>

namespace tavrel::platform {

// The one guard on every call from Qt into a handler of the panel: a control's
// signal, a click on a panel or a drawn control, a key, the timer, the close
// box. Qt must not see an exception leave an event handler, so one is
// reported on standard error as "panel: <what> failed: <reason>" and the panel
// goes on with its event loop. Returns whether the handler ran to its end.
template <class F>
bool RunHandler(const char* what, F&& handler)
{
    return RunReported("panel", what, std::forward<F>(handler));
}

}  // namespace tavrel::platform
