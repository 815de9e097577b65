#pragma once

#include "panel/frames/window/KXG5_PromptDialog.h"

namespace tavrel {

// "Are you sure you want to exit ?" with YES to leave the panel.
class TKXGF5_Exit final : public TKXGF5_PromptDialog {
public:
    explicit TKXGF5_Exit(QWidget* parent);
};

}  // namespace tavrel
