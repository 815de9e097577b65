/*
 * Supplies the licence dialog's title, caption and measures to the shared document dialog, without
 * label texts.
 */
#include "panel/frames/help/KXG5_License.h"

namespace tavrel {

TKXGF5_License::TKXGF5_License(QWidget* parent, platform::ProgramLauncher& launcher)
    : TKXGF5_DocumentDialog(parent, launcher, "License", {292, 154}, {}, "Press to see License", {62, 32},
                            {94, 104, 105, 41})
{
}

}  // namespace tavrel
