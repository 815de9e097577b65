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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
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
// A race of starts against another user runs its count of starts, or fewer
// on a busy machine, where each start takes longer: as many as fit in this
// time, and never fewer than the least.
constexpr auto kRaceTime = 40s;
constexpr int kLeastStarts = 5;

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
// writes its pid to $STUB_PANELS and waits to be ended ($STUB_PANEL_SECONDS
// at most).
fs::path ScriptTree(const fs::path& sim)
{
    const fs::path root = CaseDir() / "tree";
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "build" / "bin");
    const fs::path script = root / "scripts" / "start-system";
    fs::copy_file(fs::path(TAVREL_SOURCE_DIR) / "scripts" / "start-system", script);
    fs::create_symlink(sim, root / "build" / "bin" / "tavrel-simsensor");
    const fs::path panel = root / "build" / "bin" / "Tavrel_Control";
    tavrel::test::WriteWholeFile(panel, "#!/bin/sh\necho $$ >> \"$STUB_PANELS\"\nexec sleep \"${STUB_PANEL_SECONDS:-600}\"\n");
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
// driver; su without - leaves XDG_RUNTIME_DIR naming the first user's
// folder, where that user can swap the folder for another at will. The
// script uses nothing but a folder of its own that nobody else can write in,
// below folders whose entries nobody else can replace, follows no link in
// it, starts nothing otherwise, and says why.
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
        int up = 0;  // the folder named: the simulator's own, or this many above it
    };
    const auto own = [](const fs::path& d) { return fs::create_directory(d) && ::chmod(d.c_str(), 0700) == 0; };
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
        // Set-group-ID, as a folder made in a shared group's folder inherits it.
        {"the user's own, readable by its group",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && ::chmod(d.c_str(), 02750) == 0; },
         "is open to other users (mode 2750; its group and other users must have no access to it)."},
        {"the user's own and private, holding links",
         [&](const fs::path& d) { return fs::create_directory(d) && plantLinks(d) && ::chmod(d.c_str(), 0700) == 0; },
         "run.lock is not a plain file"},
        // The user's own folder of an earlier start, sound in itself.
        {"in a folder of another user's, as su without - leaves XDG_RUNTIME_DIR",
         [&](const fs::path& d) {
             return own(d) && giveAway(d.parent_path()) && ::chmod(d.parent_path().c_str(), 0700) == 0;
         },
         "belongs to another user (" + otherName + ")", 1},
        {"in a folder of the user's that everyone can write in",
         [&](const fs::path& d) { return own(d) && ::chmod(d.parent_path().c_str(), 0777) == 0; },
         "lets other users write in it without the sticky bit (mode 777)", 1},
        {"in a folder of the user's that its group can write in",
         [&](const fs::path& d) { return own(d) && ::chmod(d.parent_path().c_str(), 0775) == 0; },
         "lets other users write in it without the sticky bit (mode 775)", 1},
        {"in a folder of the user's that others but not its group can write in",
         [&](const fs::path& d) { return own(d) && ::chmod(d.parent_path().c_str(), 0757) == 0; },
         "lets other users write in it without the sticky bit (mode 757)", 1},
        {"in a shared group's folder that hands its group on",
         [&](const fs::path& d) { return own(d) && ::chmod(d.parent_path().c_str(), 02770) == 0; },
         "lets other users write in it without the sticky bit (mode 2770)", 1},
        {"two folders below one of another user's",
         [&](const fs::path& d) {
             const fs::path up2 = d.parent_path().parent_path();
             return own(d) && giveAway(up2) && ::chmod(up2.c_str(), 0755) == 0;
         },
         "belongs to another user (" + otherName + ")", 2},
    };

    setenv("DISPLAY", ":99", 1);  // only looked at, never opened
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path xdg = CaseDir() / ("xdg" + std::to_string(n)) / "run";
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
        if (c.up > 0) {
            fs::path named = simDir;
            for (int i = 0; i < c.up; ++i) named = named.parent_path();
            EXPECT_NE(errors.find("the folder " + named.string() + " above the simulator's folder"), std::string::npos)
                << errors;
        }
        std::error_code ec;
        EXPECT_FALSE(fs::exists(simDir / "COM1", ec)) << "no port made there";
    }
}

// What nobody but the user (or root) can change is taken: the simulator's
// folder with a set-group-ID bit that lets its group in nowhere, below
// folders that others can write in only with the sticky bit.
TEST(StartSystem, FoldersThatOnlyTheUserCanChangeAreTaken)
{
    const fs::path sim = tavrel::test::ProgramDir() / "tavrel-simsensor";
    if (!fs::exists(sim)) GTEST_SKIP() << "tavrel-simsensor not built at " << sim;
    const fs::path script = ScriptTree(sim);
    struct Case {
        const char* what;
        mode_t simMode;    // the simulator's folder, of an earlier start
        mode_t aboveMode;  // the folder that holds it
    };
    const Case cases[] = {
        {"set-group-ID, closed to its group", 02700, 0755},
        {"below a sticky folder that everyone can write in", 0700, 01777},
        {"below a sticky folder that its group can write in", 0700, 01775},
    };
    setenv("DISPLAY", ":99", 1);  // only looked at, never opened
    setenv("STUB_PANEL_SECONDS", "0", 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path xdg = CaseDir() / ("xdg" + std::to_string(n)) / "run";
        const fs::path panels = CaseDir() / ("panels" + std::to_string(n));
        const fs::path err = CaseDir() / ("err" + std::to_string(n++));
        const fs::path simDir = xdg / ("tavrel-sim-" + std::to_string(::getuid()));
        fs::create_directories(simDir);
        ASSERT_EQ(::chmod(simDir.c_str(), c.simMode), 0);
        ASSERT_EQ(::chmod(xdg.c_str(), c.aboveMode), 0);
        setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        setenv("STUB_PANELS", panels.c_str(), 1);
        ChildProcess start(script, {}, ChildStreams().StdoutTo("/dev/null").StderrTo(err));
        EXPECT_EQ(start.Wait(kStartTimeout), 0) << ReadWholeFile(err);
        EXPECT_EQ(Panels(panels).size(), 1u) << "the panel started";
    }
}

// A process that, until it is killed, swaps two entries of a folder (or
// flips a folder's mode) as fast as it can with short random pauses, as
// the given user. Only system calls after the fork: the test is threaded.
class Swapper {
public:
    enum class Act { Exchange, FlipMode };
    Swapper(Act act, uid_t user, const fs::path& a, const fs::path& b) : a_(a.string()), b_(b.string())
    {
        const char* pa = a_.c_str();
        const char* pb = b_.c_str();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        if (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(1);
        unsigned seed = 12345;
        for (bool open = false;; open = !open) {
            if (act == Act::Exchange) ::syscall(SYS_renameat2, AT_FDCWD, pa, AT_FDCWD, pb, RENAME_EXCHANGE);
            else ::chmod(pa, open ? 0777 : 0700);
            seed = seed * 1103515245u + 12345u;
            const timespec pause{0, static_cast<long>((seed >> 8) % 400) * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ~Swapper()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    std::string a_, b_;
    pid_t pid_ = -1;
};

// Another user who can write in the folder above the simulator's (su
// without - leaves XDG_RUNTIME_DIR naming that user's folder), or who owns
// what stands at its name in a shared sticky folder (where links are
// followed, fs.protected_symlinks=0), swaps it for a folder of links to a
// file of the user's while the script starts, again and again. No start
// writes that file; each is refused and says why. The user's own folder
// changing mode under the check is refused with the mode it had.
TEST(StartSystem, AnotherUserSwappingTheFolderDuringStartsWritesNoFileOfTheUsers)
{
    const fs::path sim = tavrel::test::ProgramDir() / "tavrel-simsensor";
    if (!fs::exists(sim)) GTEST_SKIP() << "tavrel-simsensor not built at " << sim;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    const fs::path script = ScriptTree(sim);
    const uid_t other = 65534;
    const std::string uid = std::to_string(::getuid());
    // The other user reaches into the case's folder, and no further.
    ASSERT_EQ(::chmod(CaseDir().c_str(), 0711), 0);
    const fs::path canary = CaseDir() / "canary";
    const std::string canaryText = "a file of the user's\n";
    tavrel::test::WriteWholeFile(canary, canaryText);
    const auto linksTo = [&](const fs::path& dir) {
        bool ok = fs::create_directory(dir) && ::chmod(dir.c_str(), 0755) == 0;
        for (const char* f : {"run.lock", "simsensor.log"})
            ok = ok && ::symlink(canary.c_str(), (dir / f).c_str()) == 0 && ::lchown((dir / f).c_str(), other, other) == 0;
        return ok && ::lchown(dir.c_str(), other, other) == 0;
    };
    std::ifstream protectedSymlinks("/proc/sys/fs/protected_symlinks");
    int linksProtected = 1;
    protectedSymlinks >> linksProtected;

    struct Race {
        const char* what;
        int starts;
        // Sets up the folder given as XDG_RUNTIME_DIR; false: not here.
        std::function<bool(const fs::path& xdg)> make;
        Swapper::Act act;
        uid_t by;
        const char* a;  // below xdg
        const char* b;
        bool soundAfter;  // once the swapping ends and the other user's entries are gone, a start goes through
    };
    const std::string simName = "tavrel-sim-" + uid;
    const std::vector<Race> races = {
        {"a folder of another user's holding the user's folder of an earlier start", 60,
         [&](const fs::path& xdg) {
             return fs::create_directory(xdg) && ::chown(xdg.c_str(), other, other) == 0 &&
                    fs::create_directory(xdg / simName) && ::chmod((xdg / simName).c_str(), 0700) == 0 &&
                    linksTo(xdg / "links");
         },
         Swapper::Act::Exchange, other, simName.c_str(), "links", false},
        {"a shared sticky folder where links are followed, another user's entry at the name", 100,
         [&](const fs::path& xdg) {
             const fs::path users = CaseDir() / "users-own";
             return linksProtected == 0 && fs::create_directory(xdg) && ::chmod(xdg.c_str(), 01777) == 0 &&
                    fs::create_directory(users) && ::chmod(users.c_str(), 0700) == 0 && linksTo(xdg / simName) &&
                    ::symlink(users.c_str(), (xdg / "to-users-own").c_str()) == 0 &&
                    ::lchown((xdg / "to-users-own").c_str(), other, other) == 0;
         },
         Swapper::Act::Exchange, other, simName.c_str(), "to-users-own", true},
        {"the user's own folder changing mode", 40,
         [&](const fs::path& xdg) { return fs::create_directory(xdg) && fs::create_directory(xdg / simName); },
         Swapper::Act::FlipMode, ::geteuid(), simName.c_str(), "", true},
    };

    setenv("DISPLAY", ":99", 1);  // only looked at, never opened
    setenv("STUB_PANEL_SECONDS", "0", 1);
    int n = 0;
    for (const Race& r : races) {
        SCOPED_TRACE(r.what);
        const fs::path xdg = CaseDir() / ("xdg" + std::to_string(n));
        const fs::path panels = CaseDir() / ("panels" + std::to_string(n++));
        if (!r.make(xdg)) {
            std::printf("not checked here (cannot set up): %s\n", r.what);
            continue;
        }
        setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        setenv("STUB_PANELS", panels.c_str(), 1);
        const fs::path simDir = xdg / simName;
        int written = 0, started = 0, unsaid = 0, tried = 0;
        std::string wrongMode, unsaidText;
        {
            Swapper swapper(r.act, r.by, xdg / r.a, xdg / r.b);
            const auto raceEnd = std::chrono::steady_clock::now() + kRaceTime;
            for (int i = 0; i < r.starts && (i < kLeastStarts || std::chrono::steady_clock::now() < raceEnd); ++i) {
                ++tried;
                const fs::path err = CaseDir() / "race.err";
                fs::remove(err);
                ChildProcess start(script, {}, ChildStreams().StdoutTo("/dev/null").StderrTo(err));
                const int code = start.Wait(kStartTimeout);
                ASSERT_NE(code, -1) << "a start ended";
                if (ReadWholeFile(canary) != canaryText) {
                    ++written;
                    tavrel::test::WriteWholeFile(canary, canaryText);
                }
                const std::string errors = ReadWholeFile(err);
                if (code == 0) ++started;
                else if (errors.find("Not starting: ") == std::string::npos || errors.find(simDir.string()) == std::string::npos) {
                    ++unsaid;
                    unsaidText = "exit " + std::to_string(code) + ": " + errors + ReadWholeFile(simDir / "simsensor.log");
                }
                if (errors.find("(mode 700;") != std::string::npos) wrongMode = errors;
            }
        }
        std::printf("%d of %d starts in the race: %s\n", tried, r.starts, r.what);
        EXPECT_EQ(written, 0) << "starts that wrote the user's file, of " << tried;
        EXPECT_EQ(unsaid, 0) << "starts that failed without saying why, of " << tried << "; the last: " << unsaidText;
        EXPECT_EQ(wrongMode, "") << "a refusal for a mode it did not have";
        if (r.by != ::geteuid()) {
            EXPECT_EQ(started, 0) << "starts taken in another user's folder";
        }
        if (!r.soundAfter) continue;
        if (r.by != ::geteuid()) {
            fs::remove_all(xdg / r.a);
            fs::remove_all(xdg / r.b);
        } else {
            ::chmod((xdg / r.a).c_str(), 0700);
        }
        const size_t panelsBefore = Panels(panels).size();
        ChildProcess start(script, {}, ChildStreams().StdoutTo("/dev/null").StderrTo(CaseDir() / "after.err"));
        EXPECT_EQ(start.Wait(kStartTimeout), 0) << ReadWholeFile(CaseDir() / "after.err");
        EXPECT_EQ(Panels(panels).size(), panelsBefore + 1) << "the panel started";
    }
}

}  // namespace
