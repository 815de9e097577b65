#pragma once

#include "panel/frames/contact/KXG5_Contact.h"

#include <QTextBrowser>

#include <vector>

namespace tavrel {

// The Qt side of the contact frame: a browser of the local page and its
// pictures over the whole tab. Links to the web or to mail go to the
// desktop's own programs.
class TKXGF5_ContactWidget final : public QTextBrowser, public TKXGF5_ContactView {
public:
    explicit TKXGF5_ContactWidget(QWidget* parent);

    void Navigate(const std::string& path) override;
    void SetFrameEnabled(bool enabled) override;

    int Navigations() const { return navigations_; }

private:
    int navigations_ = 0;
};

// The contact files that the program carries for an edition row, the page
// first, in the order they are written.
std::vector<TKXGF5_EmbeddedFile> EmbeddedContactFiles(int editionRow);

}  // namespace tavrel
