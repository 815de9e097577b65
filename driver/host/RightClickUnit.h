#pragma once

#include <QWidget>

namespace tavrel {

// The right-click window: a small window captioned "Right Click" that stays
// hidden for now; its panel and the rules for showing it come with the mouse
// output.
class TRightClickForm final : public QWidget {
public:
    TRightClickForm();
};

}  // namespace tavrel
