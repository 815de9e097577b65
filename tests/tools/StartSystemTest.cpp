// The start script run twice at once, as a new user runs ./run twice: the
// second start joins the running system with a panel of its own and leaves
// the first start's simulated sensor, its port and its touch pipe alone.
// The panel is a stand-in that only waits; the simulator is the real one.

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <pwd.h>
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

// The script in a tree of its own, with the real simulator and a panel that
// writes its pid to $STUB_PANELS and waits to be ended.
fs::path ScriptTree(const fs::path& sim)
{
    const fs::path root = CaseDir() / "tree";
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "build" / "bin");
    const fs::path script = root / "scripts" / "start-system";
    fs::copy_file(fs::path(TAVREL_SOURCE_DIR) / "scripts" / "start-system", script);
    fs::create_symlink(sim, root / "build" / "bin" / "tavrel-simsensor");
    const fs::path panel = root / "build" / "bin" / "Tavrel_Control";
    tavrel::test::WriteWholeFile(panel, "#!/bin/sh\necho $$ >> \"$STUB_PANELS\"\nexec sleep 600\n");
    fs::permissions(panel, fs::perms::owner_all);
    return script;
}

TEST(StartSystem, ASecondStartJoinsAndTheFirstStillWorks)
{
    const fs::path sim = tavrel::test::ProgramDir() / "tavrel-simsensor";
    if (!fs::exists(sim)) GTEST_SKIP() << "tavrel-simsensor not built at " << sim;

    const fs::path script = ScriptTree(sim);

    const fs::path xdg = CaseDir() / "xdg";
    fs::create_directories(xdg);
    // A folder whose files share its group hands that bit on to the
    // simulator's folder, which is still private.
    ASSERT_EQ(::chmod(xdg.c_str(), 02700), 0);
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

// The simulator's folder sits in a shared /tmp when XDG_RUNTIME_DIR is not
// set (under sudo or su), where another user can make it first, with links
// in it to files of the starting user, and can place a port in it for the
// driver. The script uses nothing but a folder of its own that nobody else
// can write in, follows no link in it, starts nothing otherwise, and says
// why.
TEST(StartSystem, AFolderThatIsNotTheUsersOwnIsRefusedWithTheReason)
{
    const fs::path sim = tavrel::test::ProgramDir() / "tavrel-simsensor";
    if (!fs::exists(sim)) GTEST_SKIP() << "tavrel-simsensor not built at " << sim;
    const fs::path script = ScriptTree(sim);
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    const passwd* otherEntry = ::getpwuid(other);
    const std::string otherName = otherEntry != nullptr ? otherEntry->pw_name : "UNKNOWN";

    // Files of the starting user that the planted links point at.
    const fs::path canary = CaseDir() / "canary";
    const std::string canaryText = "the user's own file\n";
    const auto plantLinks = [&](const fs::path& dir) {
        return ::symlink(canary.c_str(), (dir / "run.lock").c_str()) == 0 &&
               ::symlink(canary.c_str(), (dir / "simsensor.log").c_str()) == 0;
    };
    const auto giveAway = [&](const fs::path& p) { return ::lchown(p.c_str(), other, other) == 0; };

    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be set up here
        std::string reason;                         // said on stderr
    };
    const std::vector<Case> cases = {
        {"made by another user, closed to others",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && giveAway(d) && ::chmod(d.c_str(), 0700) == 0; },
         "belongs to another user (" + otherName + ")"},
        {"made by another user, open to everyone",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && giveAway(d) && ::chmod(d.c_str(), 0777) == 0; },
         "belongs to another user (" + otherName + ")"},
        {"a symbolic link to a folder holding links",
         [&](const fs::path& d) {
             const fs::path target = d.string() + "-target";
             return fs::create_directory(target) && ::chmod(target.c_str(), 0700) == 0 && plantLinks(target) &&
                    ::symlink(target.c_str(), d.c_str()) == 0;
         },
         "is a symbolic link"},
        {"the user's own, open to everyone",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && ::chmod(d.c_str(), 0777) == 0; },
         "is open to other users (mode 777"},
        {"the user's own and private, holding links",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && ::chmod(d.c_str(), 0700) == 0; },
         "run.lock is not a plain file"},
    };

    setenv("DISPLAY", ":99", 1);  // only looked at, never opened
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path xdg = CaseDir() / ("xdg" + std::to_string(n));
        const fs::path panels = CaseDir() / ("panels" + std::to_string(n));
        const fs::path err = CaseDir() / ("err" + std::to_string(n++));
        fs::create_directories(xdg);
        const fs::path simDir = xdg / ("tavrel-sim-" + std::to_string(::getuid()));
        tavrel::test::WriteWholeFile(canary, canaryText);
        if (!c.make(simDir)) {
            std::printf("not checked here (cannot set up): %s\n", c.what);
            continue;
        }
        setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        setenv("STUB_PANELS", panels.c_str(), 1);
        ChildProcess start(script, {}, ChildStreams().StdoutTo("/dev/null").StderrTo(err));
        const int code = start.Wait(kStartTimeout);
        for (pid_t pid : Panels(panels)) ::kill(pid, SIGTERM);
        EXPECT_EQ(code, 1) << "refused";
        EXPECT_TRUE(Panels(panels).empty()) << "no panel started";
        EXPECT_EQ(ReadWholeFile(canary), canaryText) << "the linked file stays whole";
        const std::string errors = ReadWholeFile(err);
        EXPECT_NE(errors.find(simDir.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        std::error_code ec;
        EXPECT_FALSE(fs::exists(simDir / "COM1", ec)) << "no port made there";
    }
}

}  // namespace
