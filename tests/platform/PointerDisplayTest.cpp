#include "platform/PointerDisplay.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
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
    pid_t pids[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            FilePointerDisplay display(dir);
            for (int i = 0; i < kSteps; ++i) display.ShowCursor(c % 2 == 0 || i % 4 == 0);
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two children raise 200 times; two raise 50 and lower 150 times.
    std::ifstream count(dir / "PointerDisplayCount");
    int left = 0;
    count >> left;
    EXPECT_EQ(left, 2 * kSteps + 2 * (50 - 150));
    FilePointerDisplay display(dir);
    EXPECT_EQ(display.ShowCursor(true), 1) << "every change of the gone is undone";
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
