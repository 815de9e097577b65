#pragma once

#include "panel/frames/help/KXG5_Help.h"
#include "platform/qt/ControlAdapters.h"

#include <QFrame>

#include <array>
#include <memory>

class QPushButton;

namespace tavrel {

class TKXGF5_About;
class TKXGF5_License;
class TKXGF5_UserManual;
class TKXGF5_Version;

// The dialogs of the Help tab, made once by the main window.
struct TKXGF5_HelpDialogs {
    TKXGF5_UserManual* UserManual = nullptr;
    TKXGF5_Version* Version = nullptr;
    TKXGF5_License* License = nullptr;
    TKXGF5_About* About = nullptr;
};

// The Qt side of the Help tab: four buttons laid out in proportion to the
// frame, each opening its dialog modally.
class TKXGF5_HelpWidget final : public QFrame, public TKXGF5_HelpView {
public:
    TKXGF5_HelpWidget(QWidget* parent, const TKXGF5_HelpDialogs& dialogs);
    ~TKXGF5_HelpWidget() override;

    // Connects the buttons to the frame's handlers.
    void Bind(TKXGF5_Help* frame);

    void ShowUserManual(const std::string& fileName) override;
    void ShowVersion() override;
    void ShowLicense(const std::string& fileName) override;
    void ShowAbout() override;
    void SetVersionText(const std::string& text) override;
    void SetFrameEnabled(bool enabled) override;

    QPushButton* UserManualButton() const { return buttons_[0]; }
    QPushButton* SoftwareVersionButton() const { return buttons_[1]; }
    QPushButton* LicenseButton() const { return buttons_[2]; }
    QPushButton* AboutButton() const { return buttons_[3]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FrameResize();

    TKXGF5_HelpDialogs dialogs_;
    std::array<QPushButton*, 4> buttons_{};
    std::array<std::unique_ptr<platform::ButtonAdapter>, 4> adapters_;
};

}  // namespace tavrel
