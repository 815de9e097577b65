#pragma once

#include "panel/frames/common/KXG5_Frame.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// One file carried inside the panel program.
struct TKXGF5_EmbeddedFile {
    std::string Name;       // file name, without folder
    std::string Subfolder;  // folder below the program folder; empty for the program folder
    int32_t Size = 0;       // bytes of Data; negative: never written
    std::string Data;
};

// The files of an edition row, the page first, in the order they are written.
using TKXGF5_EmbeddedSet = std::function<std::vector<TKXGF5_EmbeddedFile>(int editionRow)>;

// The visible side of the contact frame: a browser of local pages.
class TKXGF5_ContactView : public TKXGF5_FrameView {
public:
    virtual ~TKXGF5_ContactView() = default;
    // Loads the page file afresh, also when it is the page already shown.
    virtual void Navigate(const std::string& path) = 0;
};

// The Contact tab: the page of the edition's supplier. The page, its pictures
// and, for some editions, the licence text that the Help tab opens, are
// written into the program folder at every start, so they always match the
// program, and the page is loaded again whenever the tab is entered or left.
class TKXGF5_Contact : public TKXGF5_Frame {
public:
    // programPath: the panel's own path; its name picks the edition row and
    // so the set of files. view may be null.
    TKXGF5_Contact(const std::filesystem::path& programPath, const TKXGF5_EmbeddedSet& embedded,
                   TKXGF5_ContactView* view);

    void WriteContactFiles();
    // False, with a message on standard error, when the file could not be
    // put in place; a read-only file that is kept is no failure.
    bool WriteEmbeddedFile(const TKXGF5_EmbeddedFile& file);
    void ShowContactPage();

    void Tick() override;

    const std::string& ProgramFolder() const { return programFolder_; }
    int EditionRow() const { return editionRow_; }
    const std::string& PagePath() const { return pagePath_; }

private:
    TKXGF5_ContactView* view_;
    std::string programFolder_;
    int editionRow_ = 0;
    std::vector<TKXGF5_EmbeddedFile> files_;
    std::string pagePath_;
    bool lastEnabled_ = false;
};

}  // namespace tavrel
