#pragma once

// Launchers for the panel's tests: one that starts nothing, and one that
// starts for real and remembers what it started.

#include "platform/ProgramLauncher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::test {

// Starts nothing, writes down every program it was asked for and answers as
// the test chooses.
class RecordingLauncher final : public platform::ProgramLauncher {
public:
    platform::LaunchResult Start(const std::filesystem::path& program, const std::vector<std::string>& args) override
    {
        started.push_back(program.string());
        EXPECT_TRUE(args.empty()) << "the panel starts the driver without arguments";
        platform::LaunchResult r;
        r.Started = succeed;
        r.Pid = succeed ? 4242 : -1;
        if (!succeed) r.Error = "cannot start " + program.string() + ": No such file or directory";
        return r;
    }

    bool succeed = false;  // as if the program were missing
    std::vector<std::string> started;
};

// The real launcher, remembering the last child it started, so that a test
// can end the driver its panel started.
class WatchedLauncher final : public platform::ProgramLauncher {
public:
    platform::LaunchResult Start(const std::filesystem::path& program, const std::vector<std::string>& args) override
    {
        platform::LaunchResult r = real_.Start(program, args);
        if (r.Started) last = r.Pid;
        ++starts;
        return r;
    }

    pid_t last = -1;
    int starts = 0;

private:
    platform::SpawnProgramLauncher real_;
};

}  // namespace tavrel::test
