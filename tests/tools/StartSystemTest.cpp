// The start script run twice at once, as a new user runs ./run twice: the
// second start joins the running system with a panel of its own and leaves
// the first start's simulated sensor, its port and its touch pipe alone.
// The panel is a stand-in that only waits; the simulator is the real one.

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrel::test::CaseDir;
using tavrel::test::ChildProcess;
using tavrel::test::ChildStreams;
using tavrel::test::ReadWholeFile;
using tavrel::test::WaitUntil;

constexpr auto kStartTimeout = 20s;

// The pids of the stand-in panels started so far, in order.
std::vector<pid_t> Panels(const fs::path& file)
{
    std::istringstream in(ReadWholeFile(file));
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

ino_t Inode(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(StartSystem, ASecondStartJoinsAndTheFirstStillWorks)
{
    const fs::path sim = tavrel::test::ProgramDir() / "tavrel-simsensor";
    if (!fs::exists(sim)) GTEST_SKIP() << "tavrel-simsensor not built at " << sim;

    // The script in a tree of its own, with the real simulator and a panel
    // that writes its pid and waits to be ended.
    const fs::path root = CaseDir() / "tree";
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "build" / "bin");
    const fs::path script = root / "scripts" / "start-system";
    fs::copy_file(fs::path(TAVREL_SOURCE_DIR) / "scripts" / "start-system", script);
    fs::create_symlink(sim, root / "build" / "bin" / "tavrel-simsensor");
    const fs::path panel = root / "build" / "bin" / "Tavrel_Control";
    tavrel::test::WriteWholeFile(panel, "#!/bin/sh\necho $$ >> \"$STUB_PANELS\"\nexec sleep 600\n");
    fs::permissions(panel, fs::perms::owner_all);

    const fs::path xdg = CaseDir() / "xdg";
    fs::create_directories(xdg);
    const fs::path panels = CaseDir() / "panels";
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    setenv("DISPLAY", ":99", 1);  // only looked at, never opened
    setenv("STUB_PANELS", panels.c_str(), 1);
    // Stand-in panels still waiting when the test ends are ended with it.
    struct EndPanels {
        fs::path file;
        ~EndPanels()
        {
            for (pid_t pid : Panels(file)) ::kill(pid, SIGTERM);
        }
    } endPanels{panels};
    const fs::path simDir = xdg / ("tavrel-sim-" + std::to_string(::getuid()));
    const fs::path com1 = simDir / "COM1";
    const fs::path pipe = simDir / "touch";

    ChildProcess first(script, {}, ChildStreams().StdoutTo(CaseDir() / "first.out").StderrTo(CaseDir() / "first.err"));
    ASSERT_TRUE(WaitUntil([&] { return Panels(panels).size() == 1; }, kStartTimeout))
        << ReadWholeFile(CaseDir() / "first.err");
    ASSERT_TRUE(fs::is_symlink(com1));
    const fs::path port = fs::read_symlink(com1);
    const ino_t pipeNode = Inode(pipe);
    ASSERT_NE(pipeNode, 0u);

    ChildProcess second(script, {},
                        ChildStreams().StdoutTo(CaseDir() / "second.out").StderrTo(CaseDir() / "second.err"));
    ASSERT_TRUE(WaitUntil([&] { return Panels(panels).size() == 2; }, kStartTimeout))
        << ReadWholeFile(CaseDir() / "second.err");
    EXPECT_NE(ReadWholeFile(CaseDir() / "second.out").find("already running"), std::string::npos)
        << ReadWholeFile(CaseDir() / "second.out");
    EXPECT_EQ(fs::read_symlink(com1), port) << "the running simulator keeps its port";
    EXPECT_EQ(Inode(pipe), pipeNode) << "and its touch pipe";

    // The second panel closes; the first start's touch command still works.
    ::kill(Panels(panels)[1], SIGTERM);
    EXPECT_NE(second.Wait(kStartTimeout), -1);
    ASSERT_TRUE(fs::is_symlink(com1));
    EXPECT_EQ(fs::read_symlink(com1), port);
    ChildProcess play(sim, {"--control", pipe.string(), "--play", "0.5,0.5,0,100"});
    EXPECT_EQ(play.Wait(kStartTimeout), 0) << "a touch reaches the running simulator";

    // The first panel closes: its simulator ends and takes its port along.
    ::kill(Panels(panels)[0], SIGTERM);
    EXPECT_NE(first.Wait(kStartTimeout), -1);
    EXPECT_TRUE(WaitUntil([&] { return !fs::is_symlink(com1) && !fs::exists(pipe); }, kStartTimeout));
}

}  // namespace
