#pragma once

#include "panel/frames/common/KXG5_InfoDialog.h"

namespace tavrel {

// The rights notice of the product's owner.
class TKXGF5_About final : public TKXGF5_InfoDialog {
public:
    explicit TKXGF5_About(QWidget* parent);
};

}  // namespace tavrel
