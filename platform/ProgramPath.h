#pragma once

#include <filesystem>

namespace tavrel::platform {

// The full path of the running executable (/proc/self/exe), symbolic links
// resolved; empty when it cannot be read.
std::filesystem::path ProgramPath();

}  // namespace tavrel::platform
