/*
 * Turns the Help tab's clicks into calls on the view, with file names built from the program's
 * folder and its edition's texts. Folder and edition are fixed at construction; the version is
 * read anew at each click.
 */
#include "panel/frames/help/KXG5_Help.h"

#include "contract/Editions.h"
#include "platform/IniFile.h"

namespace tavrel {

TKXGF5_Help::TKXGF5_Help(const std::filesystem::path& programPath, TKXGF5_HelpView* view)
    : TKXGF5_Frame(view),
      view_(view),
      programFolder_(ProgramFolderOf(programPath)),
      editionRow_(FindEdition(programPath.filename().string()))
{
}

void TKXGF5_Help::UserManualButtonClick()
{
    if (view_ != nullptr)
        view_->ShowUserManual(programFolder_ + std::string(EditionText(editionRow_, ec_UserManualFileName)));
}

void TKXGF5_Help::SoftwareVersionButtonClick()
{
    // Must come first: the dialog is modal, so its text has to be in place before it opens.
    ReadVersion();
    if (view_ != nullptr) view_->ShowVersion();
}

void TKXGF5_Help::LicenseButtonClick()
{
    if (view_ != nullptr)
        view_->ShowLicense(programFolder_ + std::string(EditionText(editionRow_, ec_LicenseFileName)));
}

void TKXGF5_Help::AboutButtonClick()
{
    if (view_ != nullptr) view_->ShowAbout();
}

void TKXGF5_Help::ReadVersion()
{
    // The parts are simply joined, so programFolder_ must end with a separator.
    const platform::IniFile settings(programFolder_ + std::string(EditionText(editionRow_, ec_IniFileName)));
    versionText_ = settings.ReadString("Product", "Version", "");
    if (view_ != nullptr) view_->SetVersionText(versionText_);
}

TKXGF5_HelpLayout HelpLayout(int frameWidth, int frameHeight)
{
    // A 500 by 250 frame puts the licence button at (100, 150).
    const int a = frameWidth / 5;
    const int b = frameHeight / 5;
    return {{a, b, a, b}, {3 * a, b, a, b}, {a, 3 * b, a, b}, {3 * a, 3 * b, a, b}};
}

}  // namespace tavrel
