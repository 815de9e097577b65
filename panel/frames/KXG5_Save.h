#pragma once

#include "panel/frames/KXG5_PromptDialog.h"

namespace tavrel {

// "The settings have been modified." with YES to have the driver save them.
class TKXGF5_Save final : public TKXGF5_PromptDialog {
public:
    explicit TKXGF5_Save(QWidget* parent);
};

}  // namespace tavrel
