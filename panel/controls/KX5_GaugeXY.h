#pragma once

#include "panel/controls/ControlGeometry.h"
#include "shared/TObject.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tavrel {

// Plots positions given as fractions of the width and height, coloured by
// their type (0 no touch, white; 1 touch, green; 2 press, red): a moving dot,
// or with Trace lines between consecutive positions of the same type. Each
// input draws at once on a backing image that every paint copies, so an
// expose keeps the trace; a resize, Clear or a change of Trace wipes it down
// to the last position.
class TKX5_GaugeXY : public QWidget {
public:
    explicit TKX5_GaugeXY(QWidget* parent = nullptr);

    // The colour of a type; types other than 0, 1 and 2 are black.
    static QColor TypeColor(int type);

    bool Trace() const { return trace_; }
    void SetTrace(bool value);

    void Input(TObject* Sender, float X, float Y, int Type);
    // Forgets the type of the last position and wipes the plot.
    void Clear(TObject* Sender);

    float LastX() const { return last_.X; }
    float LastY() const { return last_.Y; }
    int LastType() const { return last_.Type; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The white field and the last position as a dot.
    void ReDraw();
    void Draw(const TKX5_GaugeMark& mark);

    bool trace_ = false;
    TKX5_GaugeXYState last_;
    QImage plot_;
};

}  // namespace tavrel
