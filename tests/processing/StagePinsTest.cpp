// Every profile stage, in each setting that changes its arithmetic, run over
// seeded profiles and held bit for bit to a pinned hash of its outputs: the
// stages the driver form leaves switched off are otherwise checked only with
// tolerances, which a change of precision or of summation order would pass.
//
// To rewrite the pins after an intended change of the numbers:
//   TAVREL_REGENERATE_GOLDEN=1 build/tests-bin/processing_filters_test

#include "driver/processing/KX5_ConvolveExp.h"
#include "driver/processing/KX5_Deslope.h"
#include "driver/processing/KX5_EdgeSensitize.h"
#include "driver/processing/KX5_Normalise.h"
#include "driver/processing/KX5_Spread.h"
#include "driver/processing/KX5_TimeSpread.h"
#include "tests/processing/GoldenFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

struct PinCase {
    const char* name;
    std::function<std::unique_ptr<TKX5_ProfileStage>()> make;
};

template <typename Stage>
std::unique_ptr<TKX5_ProfileStage> Made(const std::function<void(Stage&)>& set = {})
{
    auto s = std::make_unique<Stage>();
    s->SetActive(true);
    if (set) {
        set(*s);
    }
    return s;
}

const std::vector<PinCase>& Cases()
{
    static const std::vector<PinCase> cases = {
        {"time_spread_1", [] { return Made<TKX5_TimeSpread>([](auto& s) { s.SetHistory(1); }); }},
        {"time_spread_2", [] { return Made<TKX5_TimeSpread>([](auto& s) { s.SetHistory(2); }); }},
        {"time_spread_7", [] { return Made<TKX5_TimeSpread>([](auto& s) { s.SetHistory(7); }); }},
        {"spread_0.3", [] { return Made<TKX5_Spread>([](auto& s) { s.SetSpread(0.3f); }); }},
        {"spread_0.77", [] { return Made<TKX5_Spread>([](auto& s) { s.SetSpread(0.77f); }); }},
        {"deslope", [] { return Made<TKX5_Deslope>(); }},
        {"convolve", [] { return Made<TKX5_ConvolveExp>(); }},
        {"edge_sensitize", [] { return Made<TKX5_EdgeSensitize>(); }},
        {"normalise_1", [] { return Made<TKX5_Normalise>([](auto& s) { s.SetMode(1); }); }},
        {"normalise_2", [] { return Made<TKX5_Normalise>([](auto& s) { s.SetMode(2); }); }},
        {"normalise_3", [] { return Made<TKX5_Normalise>([](auto& s) { s.SetMode(3); }); }},
        {"normalise_4", [] { return Made<TKX5_Normalise>([](auto& s) { s.SetMode(4); }); }},
    };
    return cases;
}

// Profiles as the chain makes them (even counts from the history, a bump, a
// slope, flat and zero stretches) and fractional ones, at lengths from the
// minimum to the buffer's size.
std::string HashOfOutputs(TKX5_ProfileStage& stage)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash = (hash ^ p[i]) * 0x100000001b3ull;
        }
    };
    stage.OnOutput = [&](TObject*, int n, const float* d) {
        mix(&n, sizeof n);
        mix(d, sizeof(float) * static_cast<size_t>(n));
    };
    uint32_t seed = 424242u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 16);
    };
    static constexpr int kLengths[] = {3, 4, 5, 11, 16, 23, 32, 47, 64, 66};
    for (int k = 0; k < 400; ++k) {
        const int n = kLengths[k % 10];
        std::vector<float> v(static_cast<size_t>(n));
        const int kind = (k / 10) % 4;
        const int centre = next() % n;
        for (int i = 0; i < n; ++i) {
            const int d = i - centre;
            float x = 0.0f;
            switch (kind) {
            case 0: x = 2.0f * static_cast<float>(next() % 7 - 3); break;
            case 1: x = 2.0f * static_cast<float>((d * d < 9 ? 60 - 6 * d * d : 0) + next() % 3 - 1); break;
            case 2: x = static_cast<float>(i * 3 - 40) + static_cast<float>(next() % 1000) / 256.0f; break;
            default: x = (i < n / 2) ? 0.0f : static_cast<float>(next() % 20001 - 10000) / 77.0f; break;
            }
            v[static_cast<size_t>(i)] = x;
        }
        stage.Input(nullptr, n, v.data());
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

TEST(StagePins, EveryStageGivesItsPinnedBits)
{
    const std::string path = test::GoldenPath("stage_pins.txt");
    std::map<std::string, std::string> actual;
    for (const PinCase& c : Cases()) {
        actual[c.name] = HashOfOutputs(*c.make());
    }
    if (test::RegenerateGolden()) {
        std::ofstream out(path);
        out << "# stage and setting, then an FNV-1a hash of its outputs over the seeded profiles\n";
        for (const PinCase& c : Cases()) {
            out << c.name << ' ' << actual[c.name] << '\n';
        }
        std::printf("regenerated %s\n", path.c_str());
    }
    std::map<std::string, std::string> expected;
    for (const std::string& line : test::ReadGoldenLines(path)) {
        const size_t space = line.find(' ');
        expected[line.substr(0, space)] = line.substr(space + 1);
    }
    ASSERT_EQ(expected.size(), Cases().size()) << "missing or short " << path;
    for (const PinCase& c : Cases()) {
        EXPECT_EQ(actual[c.name], expected[c.name]) << c.name;
    }
}

}  // namespace
}  // namespace tavrel
