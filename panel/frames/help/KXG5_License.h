#pragma once

#include "panel/frames/common/KXG5_InfoDialog.h"

namespace tavrel {

// "Press to see License": opens the licence text in the desktop's viewer.
class TKXGF5_License final : public TKXGF5_DocumentDialog {
public:
    TKXGF5_License(QWidget* parent, platform::ProgramLauncher& launcher);
};

}  // namespace tavrel
