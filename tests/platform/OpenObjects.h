#pragma once

#include "tests/support/TestDirs.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tavrel::test {

// The object files in the runtime directory (the directory lock excluded).
inline std::vector<std::string> ObjectFiles()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(RuntimeDir(), ec))
        if (e.path().filename().string() != ".lock") names.push_back(e.path().filename().string());
    return names;
}

// The descriptors this process has open now.
inline size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace tavrel::test
