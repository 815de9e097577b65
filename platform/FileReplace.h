#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel::platform {

// What became of a request to put a file in place.
enum class ReplaceOutcome {
    Written,       // the file now holds exactly the bytes given
    KeptReadOnly,  // a file that nobody may write was there and was left as it was
    Failed,        // nothing changed; Error says why
};

struct ReplaceResult {
    ReplaceOutcome Outcome = ReplaceOutcome::Failed;
    std::string Error;  // names the file and the reason
};

// Puts `bytes` in place as the file `name` of `folder`/`subfolder` (an empty
// subfolder is the folder itself). The subfolder is made when missing; one
// that is a symbolic link is not entered. The bytes go to a new temporary
// file, created exclusively in the same folder and never through a symbolic
// link, written completely and flushed, and then renamed over `name`, so a
// reader never sees half a file and a symbolic link at `name` is replaced
// itself instead of its target being written. An existing file without any
// write permission bit is kept, also for root: the user made it read-only.
// `name` and `subfolder` are single path components.
ReplaceResult ReplaceFile(const std::filesystem::path& folder, std::string_view subfolder, std::string_view name,
                          std::string_view bytes);

}  // namespace tavrel::platform
