#include "platform/ProgramPath.h"

#include <system_error>

namespace tavrel::platform {

std::filesystem::path ProgramPath()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace tavrel::platform
