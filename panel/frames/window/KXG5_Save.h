#pragma once

#include "panel/frames/common/KXG5_InfoDialog.h"
#include "panel/frames/window/KXG5_PromptDialog.h"

#include <string>

namespace tavrel {

// "The settings have been modified." with YES to have the driver save them.
class TKXGF5_Save final : public TKXGF5_PromptDialog {
public:
    explicit TKXGF5_Save(QWidget* parent);
};

// The answer to a save that did not happen: "The settings have not been
// saved:", the reason, and whether the driver keeps the new settings, with
// an OK button.
class TKXGF5_NotSaved final : public TKXGF5_InfoDialog {
public:
    explicit TKXGF5_NotSaved(QWidget* parent);

    // Sets the reason and the note on the kept settings, and shows the
    // notice modally.
    void Tell(const std::string& reason, const std::string& kept);
    void SetLines(const std::string& reason, const std::string& kept);
};

}  // namespace tavrel
