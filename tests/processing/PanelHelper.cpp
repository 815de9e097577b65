// Joins a sharing group as a slave holding Grapher0's variables, as the
// control panel does, and stays until the stop file appears (or 30 s pass).
// Usage: processing_panel_helper <group> <stop file>
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <chrono>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    using namespace std::chrono_literals;
    tavrel::platform::ManualExecutor executor;
    tavrel::TShareManager manager(&executor);
    manager.SetGrpName(argv[1]);
    manager.SetMaster(false);
    tavrel::TShareVarPoly poly;
    poly.AddItem("Grapher0", "Length", "Int", 1, nullptr, nullptr, false);
    poly.AddItem("Grapher0", "Diff", "Float", 66, nullptr, nullptr, false);
    manager.SetActive(true);
    if (!manager.GetActive()) {
        return 1;
    }
    const std::filesystem::path stop = argv[2];
    const bool stopped = executor.PumpUntil([&] { return std::filesystem::exists(stop); }, 30s);
    manager.SetActive(false);
    return stopped ? 0 : 3;
}
