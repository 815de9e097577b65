#pragma once

#include <filesystem>
#include <string_view>

namespace tavrel::platform {

// The full path of the running executable, symbolic links resolved, read
// from selfLink, the kernel's link to it. Without that link (no /proc), argv0
// when it names the program by a path with a folder in it, made absolute
// against the current folder, which is still the one the program was started
// in. Empty when neither tells: a bare name was found on PATH, and which
// folder that was is not known.
std::filesystem::path ProgramPath(std::string_view argv0, const std::filesystem::path& selfLink = "/proc/self/exe");

}  // namespace tavrel::platform
