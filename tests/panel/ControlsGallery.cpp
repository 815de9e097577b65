/*
 * Builds one window of fixed size that holds the instrument controls with sample settings and
 * values, each under a title. The constructor makes the controls as children of the window, so Qt
 * deletes them with it and the members are plain pointers. The window's font is set first, and
 * children without a font of their own take it over. The XY gauge stays empty until
 * PlotSampleTrace feeds it strokes, which has to wait for the final size because a resize wipes
 * the trace.
 */
#include "tests/panel/ControlsGallery.h"

#include "panel/controls/KX5_Button.h"
#include "panel/controls/KX5_GaugeXY.h"
#include "panel/controls/KX5_Graph.h"
#include "panel/controls/KX5_Panel.h"
#include "panel/controls/KX5_Ruler.h"
#include "panel/controls/KX5_TargetGauge.h"
#include "panel/frames/window/KXG5_MainWindow.h"

#include <QLabel>

#include <cmath>
#include <vector>

namespace tavrel::test {

namespace {

// The size is in pixels, not points, so the text keeps its height whatever the screen's
// resolution.
QFont SansSerif(int pixels, bool bold = false, bool italic = false)
{
    QFont f("MS Sans Serif");
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void Title(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->move(left, top);
}

}  // namespace

ControlsGallery::ControlsGallery()
{
    TKXGF5_MainWindow::InstallFontSubstitutes();
    setFont(SansSerif(11));
    setWindowTitle("Instrument controls");
    setFixedSize(1000, 600);

    Title(this, "TKX5_Button", 16, 8);
    button_ = new TKX5_Button(this);
    button_->setGeometry(16, 28, 81, 137);
    button_->SetCaptions({"Clear", "Monitor"});

    Title(this, "TKX5_Panel", 120, 8);
    panel_ = new TKX5_Panel(this);
    panel_->setGeometry(120, 28, 305, 113);
    panel_->SetColor(0x0000FF);
    panel_->SetCaptions({"", "Searching", "for", "Sensor"});

    Title(this, "TKX5_Ruler (0 to 10, 0.2 ends)", 16, 190);
    scale_ = new TKX5_Ruler(this);
    scale_->setGeometry(16, 210, 409, 25);
    scale_->setFont(SansSerif(11, false, true));
    scale_->SetEndSize(0.2f);
    Title(this, "TKX5_Ruler (-5 to +5, signs)", 16, 245);
    signedScale_ = new TKX5_Ruler(this);
    signedScale_->setGeometry(16, 265, 409, 25);
    signedScale_->setFont(SansSerif(11, false, true));
    signedScale_->SetMin(-5);
    signedScale_->SetMax(5);
    signedScale_->SetShowPlus(true);
    signedScale_->SetShowMinus(true);
    signedScale_->SetEndSize(0.2f);

    Title(this, "TKX5_Graph (one row, 0 to 100)", 16, 305);
    level_ = new TKX5_Graph(this);
    level_->setGeometry(24, 325, 393, 19);
    level_->SetLength(1);
    const float level = 40.0f;
    level_->Input(nullptr, 1, &level);

    Title(this, "TKX5_Graph (16 channels, -10 to 400)", 16, 360);
    profile_ = new TKX5_Graph(this);
    profile_->setGeometry(16, 380, 410, 200);
    profile_->SetMin(-10.0f);
    profile_->SetMax(400.0f);
    std::vector<float> profile;
    // A bell curve with its peak of 300 at channel 6. Channels 5 and 7 get 300 * exp(-1 / 6) =
    // 254, and channel 0 gets 300 * exp(-6) = 0.7, close to the zero mark.
    for (int i = 0; i < 16; ++i) profile.push_back(static_cast<float>(300.0 * std::exp(-(i - 6) * (i - 6) / 6.0)));
    profile_->Input(nullptr, static_cast<int>(profile.size()), profile.data());

    Title(this, "TKX5_GaugeXY (trace: touch green, press red)", 460, 8);
    gauge_ = new TKX5_GaugeXY(this);
    gauge_->setGeometry(460, 28, 520, 300);
    gauge_->SetTrace(true);

    Title(this, "TKX5_TargetGauge (circle, 25 of 0..100)", 460, 345);
    target_ = new TKX5_TargetGauge(this);
    target_->setGeometry(460, 365, 204, 204);
    target_->setFont(SansSerif(16, true));
    target_->SetContract(true);
    target_->SetPosition(25);
    target_->SetCaptions({"Touch and Hold."});

    Title(this, "(rectangle, 60 of 0..100)", 700, 345);
    cancel_ = new TKX5_TargetGauge(this);
    cancel_->setGeometry(700, 365, 204, 204);
    cancel_->SetShape(tgst_Rectangle);
    cancel_->SetContract(true);
    cancel_->SetPosition(60);
    cancel_->SetCaptions({"To Cancel:", "Touch and Hold Here", "or Press ESC"});
}

void ControlsGallery::PlotSampleTrace()
{
    // A touched stroke along an arc, then a press drawn as a short zigzag,
    // then the finger lifts.
    for (int i = 0; i <= 20; ++i) {
        // The angle runs from 0 to about pi, so x goes from 0.5 back to 0.1 while y rises from 0.6
        // to 0.2 and returns. The 21 points make 20 green segments.
        const double a = 3.14159 * i / 20.0;
        gauge_->Input(nullptr, static_cast<float>(0.3 + 0.2 * std::cos(a)), static_cast<float>(0.6 - 0.4 * std::sin(a)), 1);
    }
    for (int i = 0; i <= 8; ++i)
        gauge_->Input(nullptr, static_cast<float>(0.6 + 0.04 * i), static_cast<float>(i % 2 ? 0.3 : 0.7), 2);
    gauge_->Input(nullptr, 0.92f, 0.7f, 0);
    // Coming after type 0, this point draws no line and is just stored as the last position. A
    // second call would therefore join its first point to this one.
    gauge_->Input(nullptr, 0.8f, 0.85f, 1);
}

}  // namespace tavrel::test
