#pragma once

#include "panel/controls/ControlGeometry.h"
#include "panel/controls/KX5_Captions.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// A target, a circle with a cross or a plain rectangle, with a ring of the
// same shape inside whose size follows Position between Min and Max (with
// Contract it shrinks to a point as Position rises), caption lines centred
// over it, and an optional background picture. With AutoHide the gauge shows
// only while Position lies within Min..Max. Each frame is composed off screen
// and copied in one go, and the background is never erased first, so only
// finished frames are seen.
class TKX5_TargetGauge : public QWidget {
public:
    explicit TKX5_TargetGauge(QWidget* parent = nullptr);

    int LineWidth() const { return lineWidth_; }
    // A negative width is stored as 0.
    void SetLineWidth(int value);
    // $00BBGGRR; red until set.
    uint32_t LineColour() const { return lineColour_; }
    void SetLineColour(uint32_t value);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    bool AutoHide() const { return autoHide_; }
    // Applies at once; turning it off leaves the gauge shown or hidden as it is.
    void SetAutoHide(bool value);
    // Takes effect at the next repaint that something else causes.
    bool Contract() const { return contract_; }
    void SetContract(bool value) { contract_ = value; }

    TargetGaugeShapeType Shape() const { return shape_; }
    void SetShape(TargetGaugeShapeType value);

    // The name of a picture file drawn, stretched, as the background. A file
    // that cannot be loaded leaves the name empty and the gauge in its colour.
    const std::string& Picture() const { return picture_; }
    void SetPicture(const std::string& name);

    // The background without a picture, $00BBGGRR; the button face until set.
    uint32_t Color() const;
    void SetColor(uint32_t value);

    TKX5_Captions& Captions() { return captions_; }
    const TKX5_Captions& Captions() const { return captions_; }
    // Copies the given lines (null clears them).
    void SetCaptions(const TKX5_Captions* list);
    void SetCaptions(const std::vector<std::string>& lines);

    // Runs on a click anywhere on the gauge. The second press of a double
    // click is no new press, so a double click runs it once.
    void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

    // Where the current frame draws the target and the ring.
    TKX5_TargetGeometry Geometry() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void DrawTarget(QPainter& painter);
    void DoAutoHide();
    void DoCaptionsChanged();

    int lineWidth_ = 4;
    uint32_t lineColour_ = 0x0000FF;
    int min_ = 0;
    int max_ = 100;
    int position_ = 50;
    bool autoHide_ = false;
    bool contract_ = false;
    TargetGaugeShapeType shape_ = tgst_Circle;
    std::string picture_;
    QImage pictureImage_;
    std::optional<uint32_t> color_;
    TKX5_Captions captions_;
    QImage frame_;
    bool pressed_ = false;
    std::function<void()> onClick_;
};

}  // namespace tavrel
