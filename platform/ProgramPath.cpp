/*
 * Finds the running program's own path, trusting an absolute link target first and argv0 second:
 * started as "./bin/x" in /opt, the fallback gives /opt/bin/x.
 */
#include "platform/ProgramPath.h"

#include <system_error>

namespace tavrel::platform {

std::filesystem::path ProgramPath(std::string_view argv0, const std::filesystem::path& selfLink)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink(selfLink, ec);
    if (!ec && p.is_absolute()) return p;
    if (argv0.find('/') == std::string_view::npos) return {};
    p = std::filesystem::weakly_canonical(std::filesystem::absolute(std::filesystem::path(argv0), ec), ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace tavrel::platform
