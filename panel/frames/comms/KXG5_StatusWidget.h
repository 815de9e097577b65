#pragma once

#include "panel/frames/comms/KXG5_Status.h"
#include "platform/qt/ControlAdapters.h"

#include "panel/frames/common/KXG5_GroupFrame.h"

#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tavrel {

// The Qt side of the driver control frame: the "Driver Status" group with the
// presence indicator and the Reset, Stop and Start buttons, laid out in
// proportion to the group whenever it is resized.
class TKXGF5_StatusWidget final : public TKXGF5_GroupFrame, public TKXGF5_StatusView {
public:
    explicit TKXGF5_StatusWidget(QWidget* parent);

    // Connects the buttons to the frame's handlers.
    void Bind(TKXGF5_Status* frame);

    void SetBeatCaption(const std::string& caption) override;
    void SetBeatColor(uint32_t color) override;
    void SetFrameEnabled(bool enabled) override;

    QGroupBox* HeartBeatGroup() const { return Group(); }
    QLabel* BeatPanel() const { return beat_; }
    QPushButton* ResetDriverButton() const { return reset_; }
    QPushButton* StopDriverButton() const { return stop_; }
    QPushButton* StartDriverButton() const { return start_; }

protected:
    void GroupResize() override;

private:
    QLabel* beat_;
    QPushButton* reset_;
    QPushButton* stop_;
    QPushButton* start_;
    std::unique_ptr<platform::ButtonAdapter> resetAdapter_, stopAdapter_, startAdapter_;
};

}  // namespace tavrel
