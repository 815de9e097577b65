#include "driver/processing/KX5_ConvolveExp.h"
#include "driver/processing/KX5_Deslope.h"
#include "driver/processing/KX5_EdgeSensitize.h"
#include "driver/processing/KX5_Grapher.h"
#include "driver/processing/KX5_HistoryB.h"
#include "driver/processing/KX5_Normalise.h"
#include "driver/processing/KX5_ProcDualPeak.h"
#include "driver/processing/KX5_Spread.h"
#include "driver/processing/KX5_TimeSpread.h"
#include "tests/processing/StageProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using test::ProfileProbe;

// A profile stage as the table sees it.
struct Stage {
    std::string name;
    int minLength;  // the shortest profile it computes on
    std::shared_ptr<TObject> object;
    std::function<void(int, const float*)> input;
    std::function<void(bool)> setActive;  // empty: the stage has no Active
    TProfileEvent* onOutput;
};

template <typename T>
Stage Filter(const std::string& name, int minLength)
{
    auto stage = std::make_shared<T>();
    return {name, minLength, stage, [stage](int n, const float* d) { stage->Input(nullptr, n, d); },
            [stage](bool a) { stage->SetActive(a); }, &stage->OnOutput};
}

std::vector<Stage> AllStages()
{
    auto grapher = std::make_shared<TKX5_Grapher>();
    return {
        Filter<TKX5_TimeSpread>("TimeSpread", 1),
        Filter<TKX5_Spread>("Spread", 3),
        Filter<TKX5_Deslope>("Deslope", 3),
        Filter<TKX5_ConvolveExp>("ConvolveExp", 3),
        Filter<TKX5_EdgeSensitize>("EdgeSensitize", 3),
        Filter<TKX5_Normalise>("Normalise", 3),
        Filter<TKX5_ProcDualPeak>("ProcDualPeak", 3),
        {"Grapher", 1 << 30, grapher, [grapher](int n, const float* d) { grapher->Input(nullptr, n, d); }, nullptr,
         &grapher->OnOutput},
    };
}

// Every stage passes on the very pointer it received, with the length it
// received, when it is inactive, when the profile is too short or too long
// for its buffer, when no data is given, and for the reset (length 0).
TEST(ProfileStageContract, PassThroughCasesOverAllStages)
{
    // Longer than any stage's buffer, and allocated to its exact size so that
    // the sanitizer catches a read past it.
    std::vector<float> data(100, 1.0f);
    struct Case { const char* what; bool active; int length; bool withData; };
    const std::vector<Case> cases = {
        {"inactive", false, 16, true},
        {"reset", true, 0, true},
        {"reset without data", true, 0, false},
        {"no data", true, 16, false},
        {"one channel", true, 1, true},
        {"two channels", true, 2, true},
        {"longer than the buffer", true, 67, true},
        {"far longer than the buffer", true, 100, true},
    };
    for (const Case& c : cases) {
        for (Stage& s : AllStages()) {
            const bool computes = c.active && c.withData && c.length >= s.minLength && c.length <= 66;
            if (computes || (!c.active && !s.setActive)) {
                continue;
            }
            if (s.setActive) {
                s.setActive(c.active);
            }
            ProfileProbe probe;
            *s.onOutput = probe.Handler();
            const float* in = c.withData ? data.data() : nullptr;
            s.input(c.length, in);
            EXPECT_EQ(probe.calls, 1) << s.name << ": " << c.what;
            EXPECT_EQ(probe.sender, s.object.get()) << s.name << ": " << c.what;
            EXPECT_EQ(probe.length, c.length) << s.name << ": " << c.what;
            EXPECT_EQ(probe.data, in) << s.name << ": " << c.what;
        }
    }
}

// A computing stage passes its own buffer, the same one on every call.
TEST(ProfileStageContract, ComputingStagesPassTheirOwnBuffer)
{
    const std::vector<float> v = {0, 1, 3, 8, 3, 1, 0, 0};
    for (Stage& s : AllStages()) {
        if (!s.setActive) {
            continue;
        }
        s.setActive(true);
        ProfileProbe probe;
        *s.onOutput = probe.Handler();
        s.input(8, v.data());
        const float* first = probe.data;
        EXPECT_NE(first, v.data()) << s.name;
        s.input(8, v.data());
        EXPECT_EQ(probe.data, first) << s.name;
        EXPECT_EQ(probe.sender, s.object.get()) << s.name;
    }
}

TEST(ProfileStageContract, HistoryPassesItsOwnBufferOnAReset)
{
    auto h = std::make_unique<TKX5_HistoryB>();
    ProfileProbe probe;
    h->OnOutput = probe.Handler();
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    h->Input(nullptr, 8, bytes);
    EXPECT_EQ(probe.length, 8);
    for (const uint8_t* d : {static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(nullptr)}) {
        h->Input(nullptr, 0, d);
        EXPECT_EQ(probe.length, 0);
        EXPECT_EQ(probe.data, h->GetData());
        EXPECT_EQ(probe.sender, h.get());
    }
    h->Input(nullptr, 8, nullptr);
    EXPECT_EQ(probe.length, 0);
}

}  // namespace
}  // namespace tavrel
