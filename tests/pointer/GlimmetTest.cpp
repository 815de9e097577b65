// Glimmet as a process: exit code 0 whatever it is given, one step of the
// pointer's display count per run, as the driver's cursor check finds it,
// silent when the step is made and one line on standard error when it is lost.

#include "driver/host/KX5_ProcessFrm.h"
#include "platform/PointerDisplay.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrel {
namespace {

// Runs Glimmet with these arguments and no display; its exit code, with
// everything it printed in *printed.
int RunGlimmet(const std::vector<std::string>& args, std::string* printed)
{
    ::unsetenv("DISPLAY");
    const fs::path out = test::CaseDir() / "glimmet.out";
    const fs::path err = test::CaseDir() / "glimmet.err";
    fs::remove(out);  // what an earlier run printed is not this one's
    fs::remove(err);
    int code = -1;
    {
        test::ChildProcess child(test::ProgramDir() / "Glimmet", args,
                                 test::ChildStreams().StdoutTo(out).StderrTo(err));
        EXPECT_TRUE(child.Started());
        code = child.Wait(std::chrono::seconds(10));
    }
    *printed = test::ReadWholeFile(out) + test::ReadWholeFile(err);
    return code;
}

// The driver's start-up check of the pointer on the user's real count file.
int DriverCursorSteps()
{
    platform::ManualExecutor exec;
    platform::ManualTickClock clock;
    platform::FilePointerDisplay pointer(test::RuntimeDir());
    platform::RecordingMouseInput mouse;
    platform::FakeProcessPriority priority;
    platform::FixedScreenSize screen{1024, 768};
    platform::FakeDeviceInterfaces devices;
    auto newPort = [] { return std::make_unique<platform::FakeSerialPort>(); };
    const fs::path folder = test::CaseDir() / "prog";
    fs::create_directories(folder);
    TKX5_ProcessForm form(TKX5_ProcessPlatform{exec, clock, pointer, mouse, priority, screen, newPort, devices},
                          folder / "Tavrel_Driver", nullptr);
    form.SetShutDownWait(std::chrono::milliseconds(0));
    return form.CursorSteps();
}

TEST(Glimmet, SilentAndZeroWithAnyArguments)
{
    const std::vector<std::vector<std::string>> argumentSets = {
        {}, {"--help"}, {"-x", "two words", "$(false)", ""}, {std::string(5000, 'a')}};
    for (const auto& args : argumentSets) {
        std::string printed;
        EXPECT_EQ(RunGlimmet(args, &printed), 0) << args.size() << " arguments";
        EXPECT_EQ(printed, "") << args.size() << " arguments";
    }
}

TEST(Glimmet, EachRunRaisesTheCountTheDriverChecks)
{
    std::string printed;
    for (int run = 0; run < 3; ++run) ASSERT_EQ(RunGlimmet({}, &printed), 0);
    // The driver finds the count three above zero and lowers it three times.
    EXPECT_EQ(DriverCursorSteps(), -3);

    // The driver put the count back to 3 when it ended. A pointer that the
    // count hides (-2) is shown after two runs.
    platform::FilePointerDisplay pointer(test::RuntimeDir());
    for (int i = 0; i < 4; ++i) pointer.ShowCursor(false);
    ASSERT_EQ(pointer.ShowCursor(false), -2);
    ASSERT_EQ(RunGlimmet({}, &printed), 0);
    ASSERT_EQ(RunGlimmet({"again"}, &printed), 0);
    EXPECT_EQ(DriverCursorSteps(), 0);
}

// A raise that cannot reach the driver's count is lost; the exit code stays
// 0, and one line on standard error tells the user why the pointer stays
// hidden.
TEST(Glimmet, ARaiseThatIsLostIsSaidOnStandardErrorWithZero)
{
    const std::string said = "Glimmet: the pointer was not raised: the pointer display count in " +
                             test::RuntimeDir().string();

    // Another user's kind of file in its place: a folder of that name.
    fs::create_directories(test::RuntimeDir() / "PointerDisplayCount");
    std::string printed;
    EXPECT_EQ(RunGlimmet({}, &printed), 0);
    EXPECT_EQ(printed.rfind(said, 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    fs::remove(test::RuntimeDir() / "PointerDisplayCount");

    // Another process holds the count's lock (stopped, say) for longer than
    // the wait for it.
    platform::FilePointerDisplay user(test::RuntimeDir(), platform::FilePointerDisplay::Changes::Lasting);
    user.ShowCursor(false);
    ASSERT_EQ(user.ShowCursor(false), -2);
    {
        const int holder = ::open((test::RuntimeDir() / "PointerDisplayCount").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        EXPECT_EQ(RunGlimmet({}, &printed), 0);
        ::close(holder);
    }
    EXPECT_EQ(printed.rfind(said, 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(user.ShowCursor(true), -1) << "the count was left as it was";

    // Free again: the raise goes through, silently.
    EXPECT_EQ(RunGlimmet({}, &printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(user.ShowCursor(true), 1);
}

// Its one line said to a standard error whose reader has gone: the line is
// lost, the exit code stays 0 (it was SIGPIPE's).
TEST(Glimmet, AStandardErrorWithoutReaderLeavesTheExitCodeZero)
{
    ::unsetenv("DISPLAY");
    fs::create_directories(test::RuntimeDir() / "PointerDisplayCount");  // so that it has a line to say
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ::close(err[0]);
    // As from a shell: SIGPIPE at its default, not ignored as a test may have it.
    const auto ours = std::signal(SIGPIPE, SIG_DFL);
    test::ChildProcess child(test::ProgramDir() / "Glimmet", {}, test::ChildStreams().StderrToFd(err[1]));
    std::signal(SIGPIPE, ours);
    ::close(err[1]);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace tavrel
