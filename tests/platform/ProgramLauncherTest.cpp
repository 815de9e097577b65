// Starting programs by argument vector, with every child reaped.

#include "platform/ProgramLauncher.h"
#include "platform/ProgramPath.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kChildTimeout = 10s;  // a short child ends and is reaped

// Gone from the process table: a zombie still answers kill(pid, 0).
bool Reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The program's own path comes from the kernel's link; without it (no
// /proc) only a start by a path with a folder tells where the program is. A
// bare name was found on PATH, in a folder nobody knows: no path, rather
// than a guess such as the root folder.
TEST(ProgramPath, TheKernelsLinkElseAnArgumentWithAFolderElseNothing)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        EXPECT_EQ(tavrel::platform::ProgramPath("anything"), self);
    }

    const fs::path noLink = tavrel::test::CaseDir() / "no-such-link";
    const fs::path cwd = fs::current_path();
    struct Case {
        const char* argv0;
        fs::path expected;
    };
    const Case cases[] = {
        {"Tavrel_Control", {}},
        {"", {}},
        {"/opt/tv/Tavrel_Control", "/opt/tv/Tavrel_Control"},
        {"/opt/tv/../tv/./Tavrel_Control", "/opt/tv/Tavrel_Control"},
        {"bin/Tavrel_Control", cwd / "bin/Tavrel_Control"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavrel::platform::ProgramPath(c.argv0, noLink), c.expected) << "\"" << c.argv0 << "\"";
}

TEST(ProgramLauncher, AMissingOrUnexecutableProgramIsReportedNotStarted)
{
    tavrel::platform::SpawnProgramLauncher launcher;
    const fs::path missing = tavrel::test::CaseDir() / "Tavrel_Driver";
    tavrel::platform::LaunchResult r = launcher.Start(missing, {});
    EXPECT_FALSE(r.Started);
    EXPECT_EQ(r.Pid, -1);
    EXPECT_NE(r.Error.find(missing.string()), std::string::npos) << r.Error;

    std::ofstream(missing) << "not a program\n";
    fs::permissions(missing, fs::perms::owner_read | fs::perms::owner_write);
    r = launcher.Start(missing, {});
    EXPECT_FALSE(r.Started) << "a file without execute permission";
    EXPECT_FALSE(r.Error.empty());
}

TEST(ProgramLauncher, ArgumentsGoVerbatimAndNoShellSeesThem)
{
    const fs::path touch = "/usr/bin/touch";
    if (!fs::exists(touch)) GTEST_SKIP() << "no " << touch;
    tavrel::platform::SpawnProgramLauncher launcher;
    const fs::path dir = tavrel::test::CaseDir();
    const std::string odd = (dir / "a b; touch c").string();
    const tavrel::platform::LaunchResult r = launcher.Start(touch, {odd});
    ASSERT_TRUE(r.Started) << r.Error;
    EXPECT_GT(r.Pid, 0);
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return Reaped(r.Pid); }, kChildTimeout)) << "no zombie stays";
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists(dir / "c"));
    EXPECT_FALSE(fs::exists("c"));
}

TEST(ProgramLauncher, AChildThatOutlivesTheLauncherIsStillReaped)
{
    const fs::path sleep = "/usr/bin/sleep";
    if (!fs::exists(sleep)) GTEST_SKIP() << "no " << sleep;
    pid_t pid = -1;
    {
        tavrel::platform::SpawnProgramLauncher launcher;
        const tavrel::platform::LaunchResult r = launcher.Start(sleep, {"30"});
        ASSERT_TRUE(r.Started) << r.Error;
        pid = r.Pid;
    }
    EXPECT_FALSE(Reaped(pid)) << "the child runs on after the launcher is gone";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(tavrel::test::WaitUntil([&] { return Reaped(pid); }, kChildTimeout));
}

// A started program leads a session of its own, without a controlling
// terminal: the terminal that the caller was started from cannot hang it up
// (the driver outlives the panel and its terminal).
TEST(ProgramLauncher, AStartedProgramHasASessionOfItsOwn)
{
    const fs::path sleep = "/usr/bin/sleep";
    if (!fs::exists(sleep)) GTEST_SKIP() << "no " << sleep;
    tavrel::platform::SpawnProgramLauncher launcher;
    const tavrel::platform::LaunchResult r = launcher.Start(sleep, {"30"});
    ASSERT_TRUE(r.Started) << r.Error;
    EXPECT_EQ(::getsid(r.Pid), r.Pid) << "the child leads its own session";
    EXPECT_NE(::getsid(r.Pid), ::getsid(0));
    EXPECT_EQ(::getpgid(r.Pid), r.Pid) << "and its own process group";
    ::kill(r.Pid, SIGKILL);
    EXPECT_TRUE(tavrel::test::WaitUntil([&] { return Reaped(r.Pid); }, kChildTimeout));
}

}  // namespace
