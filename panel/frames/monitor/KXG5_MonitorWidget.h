#pragma once

#include "panel/frames/monitor/KXG5_Monitor.h"
#include "platform/qt/ControlAdapters.h"

#include <QFrame>

#include <memory>

namespace tavrel {

class TKX5_Button;
class TKX5_GaugeXY;

// The Qt side of the Monitor frame: the XY gauge with its trace, and the
// "Clear" / "Monitor" button in a strip on the right.
class TKXGF5_MonitorWidget final : public QFrame, public TKXGF5_MonitorView {
public:
    static constexpr int kButtonPanelWidth = 99;

    explicit TKXGF5_MonitorWidget(QWidget* parent);
    ~TKXGF5_MonitorWidget() override;

    void Bind(TKXGF5_Monitor* frame);

    void GaugeInput(float x, float y, int type) override;
    void GaugeClear() override;
    void SetFrameEnabled(bool enabled) override;

    TKX5_GaugeXY* Gauge() const { return gauge_; }
    TKX5_Button* ClearButton() const { return clear_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buttonPanel_;
    QFrame* graphPanel_;
    TKX5_Button* clear_;
    TKX5_GaugeXY* gauge_;
    std::unique_ptr<platform::ButtonAdapter> clearAdapter_;
};

}  // namespace tavrel
