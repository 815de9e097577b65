#pragma once

#include "panel/frames/common/KXG5_QtControls.h"
#include "panel/frames/sense/KXG5_SenseA.h"
#include "platform/qt/ControlAdapters.h"

#include <QFrame>
#include <QPushButton>
#include <QTimer>

#include <memory>

class QGroupBox;
class QLabel;
class QSlider;

namespace tavrel {

class TKX5_Graph;
class TKX5_Ruler;

// A button that clicks only once it has been held down for a while, without
// the pointer leaving it; a shorter press does nothing. The sensor's noise
// under too keen a sensitivity presses and lets go all over the screen, but
// seldom holds one place; a finger held on the button does.
class TKXGF5_HoldButton final : public QPushButton {
public:
    TKXGF5_HoldButton(const QString& caption, int holdMs, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer hold_;
};

// The Qt side of the Sensitivity frame: three groups stacked from the top
// (the threshold slider; the press-ratio slider with the live press
// threshold; the live touch level), each with its 0 to 10 scale, and the
// three buttons of the timed change below them.
class TKXGF5_SenseAWidget final : public QFrame, public TKXGF5_SenseAView {
public:
    explicit TKXGF5_SenseAWidget(QWidget* parent);
    ~TKXGF5_SenseAWidget() override;

    // Connects the sliders and buttons to the frame's handlers.
    void Bind(TKXGF5_SenseA* frame);

    TKXGF5_Slider& FixedThresholdSlider() override { return *fixedSlider_; }
    TKXGF5_Slider& PressRatioSlider() override { return *ratioSlider_; }
    void SetBarsMax(float max) override;
    void ShowLevels(float pressThresh, float pressValue) override;
    void SetChangeControlsEnabled(bool enabled) override;
    void SetChangeSettingsEnabled(bool enabled) override;
    void SetChangeHint(const std::string& hint) override;
    void SetFrameEnabled(bool enabled) override;

    QSlider* FixedThreshold() const { return fixedThreshold_; }
    QSlider* PressRatio() const { return pressRatio_; }
    TKX5_Graph* GraphPressThresh() const { return graphPressThresh_; }
    TKX5_Graph* GraphPressValue() const { return graphPressValue_; }
    QPushButton* ChangeSettingsButton() const { return changeSettings_; }
    QPushButton* KeepChangesButton() const { return keepChanges_; }
    QPushButton* DiscardChangesButton() const { return discardChanges_; }
    QLabel* ChangeHint() const { return changeHint_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    QGroupBox* group3_;  // "Sensitivity"
    QGroupBox* group2_;  // "Activation Threshold"
    QGroupBox* group7_;  // "Applied Touch Level"
    QWidget* sensitivityEnds_;
    QWidget* activationEnds_;
    QWidget* appliedEnds_;
    QSlider* fixedThreshold_;
    QSlider* pressRatio_;
    TKX5_Ruler* ruler1_;
    TKX5_Ruler* ruler2_;
    TKX5_Ruler* ruler3_;
    TKX5_Graph* graphPressThresh_;
    TKX5_Graph* graphPressValue_;
    QPushButton* changeSettings_;
    QPushButton* keepChanges_;
    QPushButton* discardChanges_;
    QLabel* changeHint_;
    std::unique_ptr<TKXGF5_QtSlider> fixedSlider_, ratioSlider_;
    std::unique_ptr<platform::ButtonAdapter> changeAdapter_, keepAdapter_, discardAdapter_;
};

}  // namespace tavrel
