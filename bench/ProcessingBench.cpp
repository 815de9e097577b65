// Cost of one 64-channel scan through the splitter, both baseline histories,
// every profile stage and both peak finders: first as the driver form sets
// the stages (convolution and peak finders active), then with every filter
// switched in, for comparison in the same run.
#include "tests/processing/AxisChain.h"
#include "tools/simsensor/SensorModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> Scans()
{
    tavrel::sim::SensorDescription d;
    d.xChannels = 32;
    d.yChannels = 32;
    d.seed = 5;
    d.randomTouches = true;
    tavrel::sim::SensorModel model(d);
    std::vector<std::vector<uint8_t>> scans;
    for (uint32_t t = 0; t < 4096 * 23; t += 23) {
        scans.push_back(model.NextScan(t));
    }
    return scans;
}

void RunChain(benchmark::State& state, bool allActive)
{
    static const std::vector<std::vector<uint8_t>> scans = Scans();
    tavrel::test::AxisChain chain(allActive);
    float sink = 0.0f;
    chain.onRaw = [&](int) { sink += chain.x.peaks.GetPeakAngle1() + chain.y.peaks.GetPeakAngle1(); };
    // Past the learning phase, so every scan does the full work.
    for (int i = 0; i < 200; ++i) {
        chain.Input(64, scans[i].data());
    }
    size_t i = 200;
    for (auto _ : state) {
        chain.Input(64, scans[i].data());
        i = (i + 1 == scans.size()) ? 200 : i + 1;
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}

void BM_ScanDriverForm(benchmark::State& state) { RunChain(state, false); }
void BM_ScanAllFiltersActive(benchmark::State& state) { RunChain(state, true); }

}  // namespace

BENCHMARK(BM_ScanDriverForm);
BENCHMARK(BM_ScanAllFiltersActive);
