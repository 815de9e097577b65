/*
 * Writes the edition's embedded files to disk, then has the view load the first of them as the
 * contact page. The constructor runs this once, in that order, so the view reads fresh copies;
 * later ticks only reload the page.
 */
#include "panel/frames/contact/KXG5_Contact.h"

#include "contract/Editions.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tavrel {

TKXGF5_Contact::TKXGF5_Contact(const std::filesystem::path& programPath, const TKXGF5_EmbeddedSet& embedded,
                               TKXGF5_ContactView* view)
    : TKXGF5_Frame(view),
      view_(view),
      programFolder_(ProgramFolderOf(programPath)),
      editionRow_(FindEdition(programPath.filename().string()))
{
    // Without a provider the list stays empty, and so does the page path: nothing is written or
    // shown.
    if (embedded) files_ = embedded(editionRow_);
    WriteContactFiles();
    ShowContactPage();
}

void TKXGF5_Contact::WriteContactFiles()
{
    pagePath_ = files_.empty() ? std::string() : programFolder_ + files_.front().Name;
    // Each file on its own: one that cannot be written leaves the others.
    for (const TKXGF5_EmbeddedFile& file : files_) WriteEmbeddedFile(file);
}

bool TKXGF5_Contact::WriteEmbeddedFile(const TKXGF5_EmbeddedFile& file)
{
    if (file.Size < 0) return true;
    // Neither length is exceeded: Size 10 with 4 bytes of data writes 4.
    const size_t size = std::min(static_cast<size_t>(file.Size), file.Data.size());
    const platform::ReplaceResult r =
        platform::ReplaceFile(programFolder_, file.Subfolder, file.Name, std::string_view(file.Data).substr(0, size));
    if (r.Outcome != platform::ReplaceOutcome::Failed) return true;
    std::fprintf(stderr, "panel: %s; the contact page may show an older or no copy of it\n", r.Error.c_str());
    return false;
}

void TKXGF5_Contact::ShowContactPage()
{
    if (view_ != nullptr && !pagePath_.empty()) view_->Navigate(pagePath_);
}

void TKXGF5_Contact::Tick()
{
    // Acts on a change in either direction, not on each tick.
    if (Enabled() == lastEnabled_) return;
    lastEnabled_ = Enabled();
    ShowContactPage();
}

}  // namespace tavrel
