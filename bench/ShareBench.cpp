// Cost of the shared-variable poll and of one signalled write, with real named
// objects in a private runtime directory.

#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarPoly.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tavrel;

// A private runtime directory for the run, removed at the end.
struct RuntimeDir {
    std::string path;
    RuntimeDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        path = tmpl;
        setenv("TAVREL_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The executor is never pumped: the poll thread's own polls do not run, the
// benchmark polls by hand.
struct Group {
    platform::ManualExecutor executor;
    TShareVarPoly poly;
    explicit Group(int variables)
    {
        static const char* const kTypes[] = {"Bool", "Int", "Float", "Double"};
        for (int i = 0; i < variables; ++i)
            poly.AddItem("Bench", "V" + std::to_string(i), kTypes[i % 4], 1 + i % 3, [](TObject*) {},
                         [](TObject*) {}, true);
        TShareManBase* man = TShareManBase::GetShareManBase();
        man->SetExecutor(&executor);
        man->SetMaster(true);
        man->SetActive(true);
        man->DoPoll(nullptr);  // writes out the initial values
        man->DoPoll(nullptr);  // and delivers them
    }
    ~Group() { TShareManBase::GetShareManBase()->SetActive(false); }
};

void BM_PollNothingChanged200(benchmark::State& state)
{
    RuntimeDir dir;
    Group group(200);
    TShareManBase* man = TShareManBase::GetShareManBase();
    for (auto _ : state) man->DoPoll(nullptr);
}
BENCHMARK(BM_PollNothingChanged200);

void BM_SignalledWrite(benchmark::State& state)
{
    RuntimeDir dir;
    Group group(200);
    TShareVarBase* v = group.poly.GetVar(1);
    int32_t n = 0;
    for (auto _ : state) v->SetValueInt(++n);
}
BENCHMARK(BM_SignalledWrite);

}  // namespace
