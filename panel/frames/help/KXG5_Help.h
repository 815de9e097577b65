#pragma once

#include "panel/frames/common/KXG5_Frame.h"

#include <filesystem>
#include <string>

namespace tavrel {

// The visible side of the Help tab: its four dialogs, each shown modally.
class TKXGF5_HelpView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_HelpView() = default;
    // The manual and licence dialogs open fileName when their panel is pressed.
    virtual void ShowUserManual(const std::string& fileName) = 0;
    virtual void ShowVersion() = 0;
    virtual void ShowLicense(const std::string& fileName) = 0;
    virtual void ShowAbout() = 0;
    virtual void SetVersionText(const std::string& text) = 0;
};

// The Help tab: the user manual, the software version, the licence text and
// the About box. The version is the one the driver wrote into the settings
// file of this edition.
class TKXGF5_Help : public TKXGF5_Frame {
public:
    // programPath: the panel's own path. view may be null.
    TKXGF5_Help(const std::filesystem::path& programPath, TKXGF5_HelpView* view);

    void UserManualButtonClick();
    void SoftwareVersionButtonClick();
    void LicenseButtonClick();
    void AboutButtonClick();

    // Reads [Product] Version from the edition's settings file; a missing
    // file or key gives the empty text.
    void ReadVersion();

    const std::string& ProgramFolder() const { return programFolder_; }
    int EditionRow() const { return editionRow_; }
    const std::string& VersionText() const { return versionText_; }

private:
    TKXGF5_HelpView* view_;
    std::string programFolder_;
    int editionRow_ = 0;
    std::string versionText_;
};

// Where FrameResize puts the four buttons: a fifth of the frame each way,
// in two rows and two columns with a fifth between them.
struct TKXGF5_HelpLayout {
    TKX5_Bounds UserManualButton, SoftwareVersionButton, LicenseButton, AboutButton;
};
TKXGF5_HelpLayout HelpLayout(int frameWidth, int frameHeight);

}  // namespace tavrel
