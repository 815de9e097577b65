#pragma once

#include "panel/controls/KX5_Captions.h"

#include <QFrame>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// A panel with a raised one-pixel bevel, filled with its colour, that draws a
// block of caption lines, centred, over its single-line caption.
class TKX5_Panel : public QFrame {
public:
    explicit TKX5_Panel(QWidget* parent = nullptr);

    TKX5_Captions& Captions() { return captions_; }
    const TKX5_Captions& Captions() const { return captions_; }
    // Copies the given lines (null clears them).
    void SetCaptions(const TKX5_Captions* list);
    void SetCaptions(const std::vector<std::string>& lines);

    // The fill, $00BBGGRR; the button face until set.
    uint32_t Color() const;
    void SetColor(uint32_t color);
    // The colour of the text, $00BBGGRR.
    uint32_t FontColor() const;
    void SetFontColor(uint32_t color);
    // The single line drawn in the middle beneath the caption block.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DoCaptionsChanged();

    TKX5_Captions captions_;
    std::string caption_;
};

}  // namespace tavrel
