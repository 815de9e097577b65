#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavrel::test {

// Golden files live in the source tree (TAVREL_GOLDEN_DIR) and are rewritten
// only when TAVREL_REGENERATE_GOLDEN=1 is set for the run.
inline bool RegenerateGolden()
{
    const char* v = std::getenv("TAVREL_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

inline std::string GoldenPath(const std::string& name) { return std::string(TAVREL_GOLDEN_DIR) + "/" + name; }

// %a: the exact bits of a float as text.
inline std::string HexFloat(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}

// The lines of a golden file, without comment lines.
inline std::vector<std::string> ReadGoldenLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace tavrel::test
