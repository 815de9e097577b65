#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tavrel::test {

// Every test case runs with its own, freshly made folders for named objects,
// serial ports and device interfaces (TAVREL_RUNTIME_DIR, TAVREL_SERIAL_DIR,
// TAVREL_DEVICE_DIR), removed when the case ends, so that cases can run in
// parallel and never see each other's objects.
std::filesystem::path CaseDir();           // the case's own scratch folder
std::filesystem::path RuntimeDir();
std::filesystem::path SerialDir();
std::filesystem::path DeviceDir();

// Folder of the built programs and of the test helper programs.
std::filesystem::path ProgramDir();
std::filesystem::path HelperDir();

// A bounded poll: checks pred every few milliseconds until it holds or the
// named time-out passes. Returns pred(). Inline, so that programs outside the
// test runner (benchmarks) that share its helpers have it too.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Removes a folder as a cleaner of /tmp would while programs still work in
// it: a file that one of them removes or adds during the walk starts the walk
// again, where a single remove_all would throw. True once a walk went through.
inline bool RemoveFolderInUse(const std::filesystem::path& dir,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return WaitUntil(
        [&] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            return !ec;
        },
        timeout);
}

}  // namespace tavrel::test
