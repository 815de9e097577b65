#include "platform/PointerDisplay.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using tavrel::platform::FilePointerDisplay;

namespace {

TEST(FilePointerDisplay, StartsAtZeroAndStepsByOne)
{
    FilePointerDisplay display(tavrel::test::CaseDir());
    EXPECT_EQ(display.ShowCursor(true), 1);
    EXPECT_EQ(display.ShowCursor(false), 0);
    EXPECT_EQ(display.ShowCursor(false), -1);
    EXPECT_EQ(display.ShowCursor(false), -2);
    EXPECT_TRUE(display.ShapeSet());
}

TEST(FilePointerDisplay, OneCountForEveryUserOfTheFolder)
{
    FilePointerDisplay a(tavrel::test::CaseDir());
    FilePointerDisplay b(tavrel::test::CaseDir());
    EXPECT_EQ(a.ShowCursor(false), -1);
    EXPECT_EQ(b.ShowCursor(false), -2);
    EXPECT_EQ(a.ShowCursor(true), -1);
}

TEST(FilePointerDisplay, AShorterTextReplacesALongerOneWhole)
{
    {
        std::ofstream f(tavrel::test::CaseDir() / "PointerDisplayCount");
        f << "-100000";
    }
    FilePointerDisplay display(tavrel::test::CaseDir());
    EXPECT_EQ(display.ShowCursor(true), -99999);
    FilePointerDisplay again(tavrel::test::CaseDir());
    EXPECT_EQ(again.ShowCursor(true), -99998);
}

TEST(FilePointerDisplay, GarbageInTheFileReadsAsZero)
{
    {
        std::ofstream f(tavrel::test::CaseDir() / "PointerDisplayCount");
        f << "not a number";
    }
    FilePointerDisplay display(tavrel::test::CaseDir());
    EXPECT_EQ(display.ShowCursor(true), 1);
}

// Changes made by several processes at once all count; once the processes
// are gone (ended without restoring), the next user undoes their changes.
TEST(FilePointerDisplay, ConcurrentProcessesLoseNoChange)
{
    constexpr int kChildren = 4;
    constexpr int kSteps = 200;
    const auto dir = tavrel::test::CaseDir();
    int done[2], release[2];
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t pids[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            FilePointerDisplay display(dir);
            for (int i = 0; i < kSteps; ++i) display.ShowCursor(c % 2 == 0 || i % 4 == 0);
            // Stay alive, changes standing, until the parent has looked.
            char b = 1;
            if (::write(done[1], &b, 1) != 1) _exit(1);
            ::close(release[1]);
            if (::read(release[0], &b, 1) != 0) _exit(1);
            _exit(0);
        }
    }
    ::close(done[1]);
    ::close(release[0]);
    char b = 0;
    for (int c = 0; c < kChildren; ++c) ASSERT_EQ(::read(done[0], &b, 1), 1);
    // Two children raise 200 times; two raise 50 and lower 150 times.
    {
        std::ifstream count(dir / "PointerDisplayCount");
        int standing = 0;
        count >> standing;
        EXPECT_EQ(standing, 2 * kSteps + 2 * (50 - 150));
    }
    ::close(release[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(done[0]);
    FilePointerDisplay display(dir);
    EXPECT_EQ(display.ShowCursor(true), 1) << "the changes of processes that are gone are undone";
}

TEST(FilePointerDisplay, AnUnusableFolderKeepsACountInTheProcess)
{
    FilePointerDisplay display(tavrel::test::CaseDir() / "missing");
    EXPECT_EQ(display.ShowCursor(false), -1);
    EXPECT_EQ(display.ShowCursor(true), 0);
}

}  // namespace

namespace {

// A count file that another user placed (as in a shared folder such as /tmp)
// is not taken: its count could hide our pointer or hold the driver in its
// start-up loop for hours. The count stays in the process instead.
TEST(FilePointerDisplay, ACountFileOfAnotherUserIsNotUsed)
{
    const auto path = tavrel::test::CaseDir() / "PointerDisplayCount";
    {
        std::ofstream f(path);
        f << "-2000000000";
    }
    const uid_t other = ::geteuid() + 4242;
    if (::chown(path.c_str(), other, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give the file to another user here";
    FilePointerDisplay display(tavrel::test::CaseDir());
    EXPECT_EQ(display.ShowCursor(false), -1);
    EXPECT_EQ(display.ShowCursor(true), 0);
    std::ifstream f(path);
    std::string text;
    f >> text;
    EXPECT_EQ(text, "-2000000000");
}

}  // namespace

namespace {

std::vector<std::string> Entries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The count's folder is the runtime directory, and follows its rule: in one
// that the rule refuses, also one made under its name by another user while a
// display was in use (its parent folder theirs, as after su without -), no
// file is made, read or removed; the count stays in the process and the
// reason is said once.
TEST(FilePointerDisplay, AFolderThatTheRuntimeRuleRefusesIsNotTouched)
{
    namespace fs = std::filesystem;
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be set up here
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"open to other users",
         [](const fs::path& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chmod(d.c_str(), 0755) == 0; },
         "open to other users"},
        {"a link to a folder of ours",
         [](const fs::path& d) {
             const fs::path target = d.string() + "-target";
             return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), d.c_str()) == 0;
         },
         "symbolic link"},
        {"another user's",
         [&](const fs::path& d) { return ::mkdir(d.c_str(), 0700) == 0 && ::chown(d.c_str(), other, other) == 0; },
         "belongs to another user"},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool madeWhileInUse : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (madeWhileInUse ? ", made while in use" : ""));
            const fs::path dir = tavrel::test::CaseDir() / ("folder" + std::to_string(n++));
            testing::internal::CaptureStderr();
            {
                FilePointerDisplay display(dir);
                if (madeWhileInUse) {
                    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
                    EXPECT_EQ(display.ShowCursor(false), -1);
                    EXPECT_TRUE(display.LastChangeShared());
                    fs::rename(dir, dir.string() + "-aside");
                }
                if (!c.make(dir)) {
                    testing::internal::GetCapturedStderr();
                    std::printf("not checked here (cannot set up): %s\n", c.what);
                    continue;
                }
                const std::vector<std::string> before = Entries(dir);
                display.ShowCursor(false);
                EXPECT_FALSE(display.LastChangeShared()) << "kept in the process";
                display.ShowCursor(true);
                EXPECT_EQ(Entries(dir), before) << "nothing is made there";
            }
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(said.find("pointer display:", said.find("pointer display:") + 1), std::string::npos)
                << "said once: " << said;
            EXPECT_EQ(Entries(dir), std::vector<std::string>{}) << "nothing is made or removed there";
        }
    }
}

// A process stopped while it holds the count file's lock: every change gives
// up (the bound only says "returns at all"), keeps a count in the process and
// says so once; once the holder is gone the file's count is used again.
TEST(FilePointerDisplay, AStoppedHolderOfTheCountStallsNoChange)
{
    const auto dir = tavrel::test::CaseDir();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((dir / "PointerDisplayCount").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
        char b = 1;
        if (::write(ready[1], &b, 1) != 1) _exit(1);
        ::raise(SIGSTOP);
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);

    FilePointerDisplay display(dir);
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(display.ShowCursor(false), -1);
    EXPECT_EQ(display.ShowCursor(true), 0);
    EXPECT_EQ(display.ShowCursor(true), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const size_t at = said.find("PointerDisplayCount is held by another process");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("held by another process", said.find("held by another process") + 1), std::string::npos)
        << "said once: " << said;

    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(display.ShowCursor(false), -1) << "the file's count again";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("free again"), std::string::npos);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace

namespace {

void WriteCountFile(const std::filesystem::path& dir, const std::string& text)
{
    std::ofstream(dir / "PointerDisplayCount") << text;
}

// A count anywhere in int is brought to 0 and back in one change each, the
// whole width of int included, by a display that is destroyed, by one whose
// process is killed (the next user undoes its change), and by one that gives
// it back itself.
TEST(FilePointerDisplay, ACountChangesByAnyAmountAtOnceAndIsUndoneWhole)
{
    const auto dir = tavrel::test::CaseDir();
    for (const int64_t start : {int64_t {-200000}, int64_t {INT_MIN}, int64_t {INT_MAX}, int64_t {3}}) {
        WriteCountFile(dir, std::to_string(start));
        {
            FilePointerDisplay display(dir);
            EXPECT_EQ(display.ChangeCount(-start), 0) << start;
            EXPECT_TRUE(display.LastChangeShared());
        }
        FilePointerDisplay after(dir, FilePointerDisplay::Changes::Lasting);
        EXPECT_EQ(after.ChangeCount(0), start) << "undone when destroyed";

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FilePointerDisplay display(dir);
            _exit(display.ChangeCount(-start) == 0 ? 0 : 1);  // gone without undoing
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(after.ChangeCount(0), start) << "undone by the next user once its process is gone";

        FilePointerDisplay back(dir);
        EXPECT_EQ(back.ChangeCount(-start), 0);
        EXPECT_EQ(back.ChangeCount(start), start);
        EXPECT_EQ(back.ChangeCount(0), start);
    }
    WriteCountFile(dir, "-5");
    FilePointerDisplay display(dir);
    EXPECT_EQ(display.ChangeCount(INT64_MIN / 2), INT_MIN) << "held at the end of int";
}

// A count file that cannot be written (here: no file may grow, as on a file
// system that takes no more): the change is refused and says so, the count
// stays, and nothing is left that a later user would undo.
TEST(FilePointerDisplay, AChangeThatCannotBeWrittenIsRefusedAndLeavesNothingToUndo)
{
    const auto dir = tavrel::test::CaseDir();
    WriteCountFile(dir, "-200000");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none {0, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(2);
        FilePointerDisplay display(dir);
        const bool refused = !display.ChangeCount(200000) && !display.LastChangeShared();
        const int standing = display.ShowCursor(true);
        _exit(refused && standing == -200000 ? 0 : 1);  // gone without its destructor
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot limit the file size here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the change is refused and the count stands";
    FilePointerDisplay next(dir, FilePointerDisplay::Changes::Lasting);
    EXPECT_EQ(next.ChangeCount(0), -200000) << "no change recorded that was never made";
}

}  // namespace
