#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// What a folder holds: each entry's name, owner and file, in name order, so
// that two looks show whether anything was made, replaced or taken over.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        entries.push_back(e.path().filename().string() + " uid " + std::to_string(st.st_uid) + " ino " +
                          std::to_string(st.st_ino));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace tavrel::test
