/*
 * Supplies the wording and layout of the question whether to save and of the notice that a save
 * failed, whose reason and note are filled in just before it is shown.
 */
#include "panel/frames/window/KXG5_Save.h"

namespace tavrel {

TKXGF5_Save::TKXGF5_Save(QWidget* parent)
    : TKXGF5_PromptDialog(parent, "Save", 102,
                          {"The settings have been modified.", "Do you wish to save the new settings ?"}, 64)
{
}

TKXGF5_NotSaved::TKXGF5_NotSaved(QWidget* parent)
    : TKXGF5_InfoDialog(parent, "Save", {293, 105}, {"", "The settings have not been saved:", "", ""},
                        {106, 64, 81, 33})
{
}

void TKXGF5_NotSaved::SetLines(const std::string& reason, const std::string& kept)
{
    // Indexes 2 and 3 match the two blank texts after the headline in the constructor's list.
    Labels()[2]->setText(QString::fromStdString(reason));
    Labels()[3]->setText(QString::fromStdString(kept));
}

void TKXGF5_NotSaved::Tell(const std::string& reason, const std::string& kept)
{
    SetLines(reason, kept);
    exec();
}

}  // namespace tavrel
