#pragma once

#include "panel/frames/common/KXG5_InfoDialog.h"

#include <string>

namespace tavrel {

// "Software Version:" and the version that the driver wrote into the
// settings file.
class TKXGF5_Version final : public TKXGF5_InfoDialog {
public:
    explicit TKXGF5_Version(QWidget* parent);

    void SetVersionText(const std::string& text);
    QLabel* DriverVersionValueLabel() const { return Labels().back(); }
};

}  // namespace tavrel
