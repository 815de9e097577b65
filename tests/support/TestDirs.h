#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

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
// named time-out passes. Returns pred().
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace tavrel::test
