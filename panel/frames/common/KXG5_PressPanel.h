#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>

namespace tavrel {

// A raised, coloured panel with a caption that acts when pressed: pressed and
// released over it with the left button. It sinks while held, as a button
// does, so that the user sees the press taken. The second press of a double
// click is no new press: a double click acts once, and the end of a double
// click meant for a window that went away at its first click (the
// calibration screen's cancel box lies over the start panel) does nothing.
class TKXGF5_PressPanel final : public QLabel {
public:
    TKXGF5_PressPanel(const QString& caption, QColor color, QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace tavrel
