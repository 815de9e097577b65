/*
 * Gives the base dialog its title and captions, and puts the version text into the last label.
 */
#include "panel/frames/help/KXG5_Version.h"

namespace tavrel {

TKXGF5_Version::TKXGF5_Version(QWidget* parent)
    : TKXGF5_InfoDialog(parent, "Software Version", {293, 113}, {"", "Software Version:", ""}, {106, 64, 81, 41})
{
}

void TKXGF5_Version::SetVersionText(const std::string& text)
{
    DriverVersionValueLabel()->setText(QString::fromStdString(text));
}

}  // namespace tavrel
