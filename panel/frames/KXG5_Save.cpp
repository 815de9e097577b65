/*
 * Hands the save prompt's title and two text lines to TKXGF5_PromptDialog, adding no behaviour.
 */
#include "panel/frames/KXG5_Save.h"

namespace tavrel {

TKXGF5_Save::TKXGF5_Save(QWidget* parent)
    : TKXGF5_PromptDialog(parent, "Save", 102,
                          {"The settings have been modified.", "Do you wish to save the new settings ?"}, 64)
{
}

}  // namespace tavrel
