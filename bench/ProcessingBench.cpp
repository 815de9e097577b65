// Cost of one scan through the splitter, both baseline histories, every
// profile stage and both peak finders, with a full history (as the driver
// runs nearly all the time): 64 channels (32 + 32) is the headline, 32
// (16 + 16) as the shipped sensor; first as the driver form sets the stages,
// then with every filter switched in. Next to it, in the same run, the
// baseline history step of both axes alone and the plain reference version of
// it, so the ratio between the two holds on a busy machine.
#include "tests/processing/AxisChain.h"
#include "tests/processing/HistoryBReference.h"
#include "tools/simsensor/SensorModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr size_t kWarm = 3000;  // past the 2640 samples of the driver form's history
constexpr size_t kScans = 8192;

const std::vector<std::vector<uint8_t>>& Scans(int channels)
{
    static std::vector<std::vector<uint8_t>> sets[65];
    std::vector<std::vector<uint8_t>>& scans = sets[channels];
    if (scans.empty()) {
        tavrel::sim::SensorDescription d;
        d.xChannels = channels / 2;
        d.yChannels = channels / 2;
        d.seed = 5;
        d.randomTouches = true;
        tavrel::sim::SensorModel model(d);
        for (uint32_t t = 0; t < kScans * 23; t += 23) {
            scans.push_back(model.NextScan(t));
        }
    }
    return scans;
}

void RunChain(benchmark::State& state, bool allActive)
{
    const int channels = static_cast<int>(state.range(0));
    const auto& scans = Scans(channels);
    auto chain = std::make_unique<tavrel::test::AxisChain>(allActive);
    float sink = 0.0f;
    chain->onRaw = [&](int) { sink += chain->x.peaks.GetPeakAngle1() + chain->y.peaks.GetPeakAngle1(); };
    for (size_t i = 0; i < kWarm; ++i) {
        chain->Input(channels, scans[i].data());
    }
    size_t i = kWarm;
    for (auto _ : state) {
        chain->Input(channels, scans[i].data());
        i = (i + 1 == scans.size()) ? kWarm : i + 1;
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}

void BM_ScanDriverForm(benchmark::State& state) { RunChain(state, false); }
void BM_ScanAllFiltersActive(benchmark::State& state) { RunChain(state, true); }

// The history step of both axes, as the splitter feeds it.
template <typename History>
void RunHistory(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int half = channels / 2;
    const auto& scans = Scans(channels);
    auto x = std::make_unique<History>();
    auto y = std::make_unique<History>();
    for (History* h : {x.get(), y.get()}) {
        h->SetScaler(2.0f);
        h->SetRate(44);
        h->SetHistoryTime(60);
    }
    auto feed = [&](const uint8_t* scan) {
        if constexpr (std::is_same_v<History, tavrel::TKX5_HistoryB>) {
            x->Input(nullptr, half, scan);
            y->Input(nullptr, half, scan + half);
        } else {
            x->Input(half, scan);
            y->Input(half, scan + half);
        }
    };
    for (size_t i = 0; i < kWarm; ++i) {
        feed(scans[i].data());
    }
    size_t i = kWarm;
    for (auto _ : state) {
        feed(scans[i].data());
        benchmark::DoNotOptimize(x->GetData()[0] + y->GetData()[0]);
        i = (i + 1 == scans.size()) ? kWarm : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HistoryStep(benchmark::State& state) { RunHistory<tavrel::TKX5_HistoryB>(state); }
void BM_HistoryStepReference(benchmark::State& state) { RunHistory<tavrel::test::HistoryBReference>(state); }

}  // namespace

BENCHMARK(BM_ScanDriverForm)->Arg(64)->Arg(32);
BENCHMARK(BM_ScanAllFiltersActive)->Arg(64)->Arg(32);
BENCHMARK(BM_HistoryStep)->Arg(64)->Arg(32);
BENCHMARK(BM_HistoryStepReference)->Arg(64)->Arg(32);
