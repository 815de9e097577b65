// Cost of one worker-to-main-thread hand-over, the step every poll and every
// USB scan takes before it reaches the processing chain.
#include "platform/MainThreadCall.h"
#include "platform/fake/ManualExecutor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

static void BM_MainThreadCallRoundTrip(benchmark::State& state)
{
    tavrel::platform::ManualExecutor exec;
    tavrel::platform::MainThreadCall call(exec);
    std::atomic<bool> done{false};
    std::thread mainThread([&] { exec.PumpUntil([&] { return done.load(); }, std::chrono::hours(1)); });
    int counter = 0;
    for (auto _ : state) {
        call.Call([&] { ++counter; });
    }
    call.Call([&] { done = true; });
    mainThread.join();
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MainThreadCallRoundTrip)->UseRealTime();
