#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

namespace tavrel {

// One row of a bar graph: a white strip inside a raised one-pixel bevel with
// a red vertical marker whose place stands for Position between Min and Max.
// The marker moves by drawing over the old one in white, on a backing image
// that every paint copies, so an expose shows the row as it was.
class TKX5_GraphItem : public QFrame {
public:
    static inline const QColor kField{255, 255, 255};
    static inline const QColor kMarker{255, 0, 0};

    explicit TKX5_GraphItem(QWidget* parent = nullptr);

    float Min() const { return min_; }
    float Max() const { return max_; }
    float Position() const { return position_; }
    // Store and redraw the row, changed or not.
    void SetMin(float value);
    void SetMax(float value);
    // A change below 0.001 does nothing, not even store the value.
    void SetPosition(float value);

    // The field in white with the marker at Position.
    void ReDraw();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Draw(float value, const QColor& colour);

    float min_ = 0.0f;
    float max_ = 100.0f;
    float position_ = 0.0f;
    QImage field_;
};

}  // namespace tavrel
