/*
 * Hands each call to the context's event loop, queued even from its own thread.
 */
#include "platform/qt/QtExecutor.h"

#include <QMetaObject>

namespace tavrel::platform {

void QtExecutor::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

}  // namespace tavrel::platform
