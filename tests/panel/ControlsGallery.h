#pragma once

// All the panel's instrument controls on one window with sample values, the
// way the tabs use them, for a person to look at (the gallery screenshot, or
// the controls_gallery program on a desktop).

#include <QWidget>

namespace tavrel {
class TKX5_Button;
class TKX5_Panel;
class TKX5_Graph;
class TKX5_Ruler;
class TKX5_GaugeXY;
class TKX5_TargetGauge;
}  // namespace tavrel

namespace tavrel::test {

class ControlsGallery : public QWidget {
public:
    ControlsGallery();

    TKX5_Button* Button() const { return button_; }
    TKX5_Panel* Panel() const { return panel_; }
    TKX5_Graph* Profile() const { return profile_; }
    TKX5_Graph* Level() const { return level_; }
    TKX5_Ruler* Scale() const { return scale_; }
    TKX5_Ruler* SignedScale() const { return signedScale_; }
    TKX5_GaugeXY* Gauge() const { return gauge_; }
    TKX5_TargetGauge* Target() const { return target_; }
    TKX5_TargetGauge* CancelBox() const { return cancel_; }

    // Draws the sample trace; the gauge must have its size by then.
    void PlotSampleTrace();

private:
    TKX5_Button* button_;
    TKX5_Panel* panel_;
    TKX5_Graph* profile_;
    TKX5_Graph* level_;
    TKX5_Ruler* scale_;
    TKX5_Ruler* signedScale_;
    TKX5_GaugeXY* gauge_;
    TKX5_TargetGauge* target_;
    TKX5_TargetGauge* cancel_;
};

}  // namespace tavrel::test
