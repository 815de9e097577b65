#pragma once

// The golden run's files: its input, one scan a line, and its pinned peaks,
// one line per packet. Shared by the processing chain's own golden test and
// by the host form's, so both are held to the same numbers.

#include "driver/processing/KX5_ProcDualPeak.h"
#include "tests/processing/GoldenFiles.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test {

struct GoldenRecord {
    uint32_t timeMs = 0;
    std::vector<uint8_t> bytes;  // empty: the link's no-data notice
};

inline std::string GoldenRunInputPath() { return GoldenPath("golden_run_input.txt"); }
inline std::string GoldenRunPeaksPath() { return GoldenPath("golden_run_peaks.txt"); }

inline std::vector<GoldenRecord> ReadGoldenRunInput()
{
    std::vector<GoldenRecord> records;
    std::ifstream in(GoldenRunInputPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        GoldenRecord r;
        size_t length = 0;
        std::string hex;
        words >> r.timeMs >> length >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            r.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        if (r.bytes.size() != length) {
            return {};  // a damaged input file: the caller finds it empty
        }
        records.push_back(r);
    }
    return records;
}

// The log file of a recording that began at time 0.
inline void WriteGoldenLog(const std::string& path, const std::vector<GoldenRecord>& records)
{
    std::ofstream out(path, std::ios::binary);
    for (const GoldenRecord& r : records) {
        const uint8_t header[5] = {static_cast<uint8_t>(r.timeMs), static_cast<uint8_t>(r.timeMs >> 8),
                                   static_cast<uint8_t>(r.timeMs >> 16), static_cast<uint8_t>(r.timeMs >> 24),
                                   static_cast<uint8_t>(r.bytes.size())};
        out.write(reinterpret_cast<const char*>(header), 5);
        out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    }
}

// One packet's line of the peaks file: the packet length, then per axis the
// two peak positions and the six peak values as hex floats.
inline std::string PeakLine(int n, const TKX5_ProcDualPeak& x, const TKX5_ProcDualPeak& y)
{
    std::string line = std::to_string(n);
    for (const TKX5_ProcDualPeak* f : {&x, &y}) {
        line += ' ' + std::to_string(f->GetPeakPos1()) + ' ' + std::to_string(f->GetPeakPos2());
        for (float v : {f->GetPeakAngle1(), f->GetPeakValue1(), f->GetPeakValueCurve1(), f->GetPeakAngle2(),
                        f->GetPeakValue2(), f->GetPeakValueCurve2()}) {
            line += ' ' + HexFloat(v);
        }
    }
    return line;
}

}  // namespace tavrel::test
