#pragma once

#include "panel/controls/KX5_Captions.h"

#include <QPushButton>

#include <string>
#include <vector>

namespace tavrel {

// A push button that takes no keyboard focus and draws a block of caption
// lines, centred, over its face.
class TKX5_Button : public QPushButton {
public:
    explicit TKX5_Button(QWidget* parent = nullptr);

    // The button's own lines; changing them in place repaints the button.
    TKX5_Captions& Captions() { return captions_; }
    const TKX5_Captions& Captions() const { return captions_; }
    // Copies the given lines (null clears them), so later changes to the
    // caller's list do not reach the button.
    void SetCaptions(const TKX5_Captions* list);
    void SetCaptions(const std::vector<std::string>& lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DoCaptionsChanged();

    TKX5_Captions captions_;
};

}  // namespace tavrel
