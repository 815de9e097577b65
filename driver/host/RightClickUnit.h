#pragma once

#include "driver/host/KX5_OutputPanel.h"

#include <QTimer>
#include <QWidget>

namespace tavrel {

namespace platform {
class ScreenSize;
}

// The right-click window: a small window captioned "Right Click" with only a
// close box, kept on top of all windows without ever taking the focus. A
// press inside it arms a right-click; its panel component decides when it
// shows, where it sits and what colour it has. Hidden when created.
class TRightClickForm final : public QWidget, public TRightClickWindow {
public:
    static constexpr int kPollInterval = 1000;  // ms

    explicit TRightClickForm(const platform::ScreenSize& screen);
    ~TRightClickForm() override;

    Bounds GetBounds() const override;
    void SetBounds(const Bounds& b) override;
    bool GetVisible() const override;
    void SetVisible(bool visible) override;
    void StayOnTop() override;
    Colour GetColour() const override { return colour_; }
    void SetColour(Colour c) override;

    TKX5_OutputPanel KX5_OutputPanel1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTimer timer_;
    Colour colour_ = Colour::ButtonFace;
};

}  // namespace tavrel
