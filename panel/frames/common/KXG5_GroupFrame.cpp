/*
 * Keeps a group box sized to its frame and turns the box's own resize events into GroupResize
 * calls, where a derived class places the contents.
 */
#include "panel/frames/common/KXG5_GroupFrame.h"

#include <QEvent>
#include <QGroupBox>

namespace tavrel {

TKXGF5_GroupFrame::TKXGF5_GroupFrame(const QString& caption, QWidget* parent, int groupHeight)
    : QFrame(parent), groupHeight_(groupHeight)
{
    group_ = new QGroupBox(caption, this);
    group_->installEventFilter(this);
}

// The box is a child, deleted only in the base destructors, so it is still valid here.
TKXGF5_GroupFrame::~TKXGF5_GroupFrame() { group_->removeEventFilter(this); }

void TKXGF5_GroupFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    group_->setGeometry(0, 0, width(), groupHeight_ > 0 ? groupHeight_ : height());
}

bool TKXGF5_GroupFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == group_ && event->type() == QEvent::Resize) GroupResize();
    return QFrame::eventFilter(watched, event);
}

}  // namespace tavrel
