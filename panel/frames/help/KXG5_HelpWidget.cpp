/*
 * Connects four buttons to the Help frame and opens the dialogs the frame asks for. A click runs
 * through an adapter to the frame's handler, which calls back one of the Show methods here. The
 * dialogs are held as bare pointers and used unchecked, so each must be set and outlive this
 * widget's use of it.
 */
#include "panel/frames/help/KXG5_HelpWidget.h"

#include "panel/frames/help/KXG5_About.h"
#include "panel/frames/help/KXG5_License.h"
#include "panel/frames/help/KXG5_UserManual.h"
#include "panel/frames/help/KXG5_Version.h"

#include <QPushButton>

namespace tavrel {

TKXGF5_HelpWidget::TKXGF5_HelpWidget(QWidget* parent, const TKXGF5_HelpDialogs& dialogs)
    : QFrame(parent), dialogs_(dialogs)
{
    // Captions, handlers in Bind, boxes in FrameResize and the header's accessors share this
    // order.
    const char* captions[] = {"User Manual", "Software Version", "License", "About"};
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new QPushButton(captions[i], this);
        // In a Qt dialog, an auto-default button can answer the Enter key.
        buttons_[i]->setAutoDefault(false);
    }
}

TKXGF5_HelpWidget::~TKXGF5_HelpWidget() = default;

void TKXGF5_HelpWidget::Bind(TKXGF5_Help* frame)
{
    void (TKXGF5_Help::*handlers[])() = {&TKXGF5_Help::UserManualButtonClick, &TKXGF5_Help::SoftwareVersionButtonClick,
                                         &TKXGF5_Help::LicenseButtonClick, &TKXGF5_Help::AboutButtonClick};
    for (size_t i = 0; i < buttons_.size(); ++i) {
        adapters_[i] = std::make_unique<platform::ButtonAdapter>(buttons_[i]);
        // The handler is copied into the lambda because the array ends with Bind.
        adapters_[i]->SetOnChange([frame, h = handlers[i]] { (frame->*h)(); });
    }
}

void TKXGF5_HelpWidget::ShowUserManual(const std::string& fileName)
{
    // Set before exec, which returns only once the dialog is closed.
    dialogs_.UserManual->SetFileName(fileName);
    dialogs_.UserManual->exec();
}

void TKXGF5_HelpWidget::ShowVersion() { dialogs_.Version->exec(); }

void TKXGF5_HelpWidget::ShowLicense(const std::string& fileName)
{
    dialogs_.License->SetFileName(fileName);
    dialogs_.License->exec();
}

void TKXGF5_HelpWidget::ShowAbout() { dialogs_.About->exec(); }

void TKXGF5_HelpWidget::SetVersionText(const std::string& text) { dialogs_.Version->SetVersionText(text); }

void TKXGF5_HelpWidget::SetFrameEnabled(bool enabled) { setEnabled(enabled); }

void TKXGF5_HelpWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}

void TKXGF5_HelpWidget::FrameResize()
{
    const TKXGF5_HelpLayout l = HelpLayout(width(), height());
    const TKX5_Bounds boxes[] = {l.UserManualButton, l.SoftwareVersionButton, l.LicenseButton, l.AboutButton};
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(boxes[i].Left, boxes[i].Top, boxes[i].Width, boxes[i].Height);
}

}  // namespace tavrel
