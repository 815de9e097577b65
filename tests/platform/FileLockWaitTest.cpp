// Bounded waits for lock files: a holder that never lets go costs one wait,
// not one wait per access.

#include "platform/FileLockWait.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

using namespace std::chrono_literals;

template <typename Fn>
std::chrono::milliseconds Timed(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two open file descriptions of one file: flock locks of the one keep the
// other out, in one process as between two.
class FileLockGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        mine_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder_, 0);
        ASSERT_GE(mine_, 0);
    }
    void TearDown() override
    {
        ::close(holder_);
        ::close(mine_);
    }

    const std::string path_ = (test::CaseDir() / "held.lock").string();
    int holder_ = -1;
    int mine_ = -1;
    FileLockGate gate_ {"lock test"};
};

// The first access waits its full second and gives up, saying so once; the
// ten after it only try, so together they take less than that one wait
// (waiting at each took ten seconds). The first access after the holder lets
// go takes the lock and says so, and a holder that sticks later is waited for
// again.
TEST_F(FileLockGateTest, AfterOneGiveUpLaterAccessesOnlyTryUntilTheLockIsFree)
{
    for (const int op : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(op == LOCK_EX ? "exclusive" : "shared");
        ASSERT_EQ(::flock(holder_, LOCK_EX), 0);
        ::testing::internal::CaptureStderr();
        bool took = true;
        const auto first = Timed([&] { took = gate_.Take(mine_, op, path_, "testing"); });
        const int err = errno;
        int laterTook = 0;
        const auto later = Timed([&] {
            for (int i = 0; i < 10; ++i) laterTook += gate_.Take(mine_, op, path_, "testing") ? 1 : 0;
        });
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(took);
        EXPECT_EQ(err, EWOULDBLOCK);
        EXPECT_GE(first, kFileLockWait) << "the first access waits";
        EXPECT_EQ(laterTook, 0);
        EXPECT_LT(later, first) << "ten accesses after the give-up took " << later.count() << " ms";
        EXPECT_EQ(Occurrences(said, path_ + " is held by another process"), 1u) << said;

        ASSERT_EQ(::flock(holder_, LOCK_UN), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(gate_.Take(mine_, op, path_, "testing"));
        EXPECT_EQ(Occurrences(::testing::internal::GetCapturedStderr(), path_ + " is free again"), 1u);
        ASSERT_EQ(::flock(mine_, LOCK_UN), 0);
    }
}

}  // namespace
}  // namespace tavrel::platform
