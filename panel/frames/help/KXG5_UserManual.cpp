/*
 * Supplies the manual dialog's texts and measures to the shared document dialog; the file name
 * arrives later, before each showing.
 */
#include "panel/frames/help/KXG5_UserManual.h"

namespace tavrel {

TKXGF5_UserManual::TKXGF5_UserManual(QWidget* parent, platform::ProgramLauncher& launcher)
    : TKXGF5_DocumentDialog(parent, launcher, "User Manual", {292, 177},
                            {"", "To view the User Manual you will", "require PDF software."}, "Press for User Manual",
                            {62, 56}, {94, 128, 105, 41})
{
}

}  // namespace tavrel
