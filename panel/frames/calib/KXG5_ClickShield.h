#pragma once

#include <QObject>
#include <Qt>

#include <cstdint>

namespace tavrel {

// Swallows the rest of a mouse gesture whose click took a window away. The
// next press that Qt would count as part of the same double click, the
// double-click event, their releases and the moves while their button is
// held go to no widget at all, instead of to whatever lay beneath the window
// that went. Time is the events' own time stamps, so a press that the panel
// handles late is judged by when it was made.
class TKXGF5_ClickShield final : public QObject {
public:
    TKXGF5_ClickShield() = default;
    ~TKXGF5_ClickShield() override;

    // From the gesture's release at releaseTimestamp, for the application's
    // double-click interval.
    void Arm(uint64_t releaseTimestamp);
    // Still waiting for a press of the gesture, or for the release of one
    // that it swallowed.
    bool Active() const { return armed_ || held_ != Qt::NoButton; }
    // How many presses it has kept from every widget so far.
    int SwallowedPresses() const { return swallowedPresses_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Install(bool on);

    bool armed_ = false;
    bool installed_ = false;
    uint64_t from_ = 0;
    int swallowedPresses_ = 0;
    // Buttons whose press was swallowed: their release goes as well.
    Qt::MouseButtons held_ = Qt::NoButton;
};

}  // namespace tavrel
