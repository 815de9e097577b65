#pragma once

#include "panel/frames/common/KXG5_InfoDialog.h"

namespace tavrel {

// "Press for User Manual": opens the manual in the desktop's PDF viewer.
class TKXGF5_UserManual final : public TKXGF5_DocumentDialog {
public:
    TKXGF5_UserManual(QWidget* parent, platform::ProgramLauncher& launcher);
};

}  // namespace tavrel
