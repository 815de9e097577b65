/*
 * Filters the whole application's mouse events from Arm until the gesture is spent. Presses within
 * the double-click interval are swallowed and their buttons kept in held_, which then decides
 * whether moves and releases go too. The filter takes itself off once it neither waits for a press
 * nor holds a button.
 */
#include "panel/frames/calib/KXG5_ClickShield.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace tavrel {

TKXGF5_ClickShield::~TKXGF5_ClickShield() { Install(false); }

void TKXGF5_ClickShield::Arm(uint64_t releaseTimestamp)
{
    armed_ = true;
    from_ = releaseTimestamp;
    Install(true);
}

void TKXGF5_ClickShield::Install(bool on)
{
    // Arming twice installs one filter. The destructor also comes here, and without an application
    // object there is nothing to remove the filter from.
    if (on == installed_ || QCoreApplication::instance() == nullptr) return;
    installed_ = on;
    if (on) QCoreApplication::instance()->installEventFilter(this);
    else QCoreApplication::instance()->removeEventFilter(this);
}

bool TKXGF5_ClickShield::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    bool swallow = false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // The server's time stamps wrap at 32 bits: compare the difference.
        const uint32_t since = static_cast<uint32_t>(mouse->timestamp() - from_);
        const auto interval = static_cast<uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        // With a release stamped 4294967280 and a press stamped 100, since is 116, which an
        // interval of 400 still covers. A swallowed press leaves armed_ set, so further presses
        // within the interval go as well.
        if (armed_ && since <= interval) {
            // Qt may follow a press with a double-click event: one press.
            if (!(held_ & mouse->button())) ++swallowedPresses_;
            held_ |= mouse->button();
            swallow = true;
        } else {
            // The first press after the interval starts a gesture of its own.
            armed_ = false;
        }
    } else if (type == QEvent::MouseButtonRelease) {
        // Tested before the bit is cleared, or the release of a swallowed press would get through.
        swallow = (held_ & mouse->button()) != Qt::NoButton;
        held_ &= ~mouse->button();
    } else {
        swallow = (held_ & mouse->buttons()) != Qt::NoButton;
    }
    if (!Active()) Install(false);
    return swallow;
}

}  // namespace tavrel
