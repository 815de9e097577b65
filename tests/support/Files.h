#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrel::test {

// A file's bytes as they are on disk; "" when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces a file's contents with exactly these bytes.
inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tavrel::test
