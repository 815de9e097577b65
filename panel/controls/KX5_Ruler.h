#pragma once

#include <QWidget>

namespace tavrel {

// A row of whole-number labels from Min to Max, evenly spaced across the
// width, as a scale under a slider, in the ruler's font on the button face.
class TKX5_Ruler : public QWidget {
public:
    explicit TKX5_Ruler(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    bool ShowTick() const { return showTick_; }
    bool ShowPlus() const { return showPlus_; }
    bool ShowMinus() const { return showMinus_; }
    float EndSize() const { return endSize_; }

    void SetMin(int value);
    void SetMax(int value);
    // Kept and repainted, but draws nothing.
    void SetShowTick(bool value);
    // "+" before positive labels.
    void SetShowPlus(bool value);
    // "-" before negative labels; without it they show their digits only.
    void SetShowMinus(bool value);
    // The margin before the first label and after the last, in label steps:
    // limited to 0..1, NaN gives 0.
    void SetEndSize(float value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int min_ = 0;
    int max_ = 10;
    bool showTick_ = false;
    bool showPlus_ = false;
    bool showMinus_ = false;
    float endSize_ = 0.5f;
};

}  // namespace tavrel
