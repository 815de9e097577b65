// The runtime directory's mode is set on the directory that was made, never
// through its path, which another user who can write in the parent folder may
// point elsewhere between the making and the setting. The moment between the
// two is reached through mkdir itself, which this program alone replaces (so
// no other test shares the binary).

#include "platform/NamedObjects.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs right after a mkdir that succeeded, with its path; none by default.
std::function<void(const char*)> g_afterMkdir;

}  // namespace

// Every mkdir of this program, the platform's included: the system call,
// then the test's step.
extern "C" int mkdir(const char* path, mode_t mode)
{
    const long rc = ::syscall(SYS_mkdirat, AT_FDCWD, path, mode);
    if (rc == 0 && g_afterMkdir) {
        const int saved = errno;
        g_afterMkdir(path);
        errno = saved;
    }
    return static_cast<int>(rc);
}

namespace {

// A directory made by the platform is swapped, before its mode is set, for a
// link to a folder open to others: that folder keeps its mode, the runtime
// directory is refused as a link, and a directory made undisturbed is 0700
// whatever the umask took.
TEST(RuntimeDirectoryMade, ItsModeIsSetThroughWhatWasMadeNotThroughItsPath)
{
    const fs::path dir = tavrel::test::CaseDir() / "made";
    const fs::path elsewhere = tavrel::test::CaseDir() / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    tavrel::test::ScopedEnv own("TAVREL_RUNTIME_DIR");
    own.Set(dir.string());

    g_afterMkdir = [&](const char* path) {
        if (dir != path) return;
        fs::rename(dir, tavrel::test::CaseDir() / "made-aside");
        fs::create_directory_symlink(elsewhere, dir);
    };
    std::string error;
    EXPECT_FALSE(tavrel::platform::RuntimeDirectory(&error));
    g_afterMkdir = nullptr;
    EXPECT_NE(error.find(dir.string() + " is a symbolic link"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the folder the link leads to is left as it was";

    fs::remove(dir);
    const mode_t old = ::umask(0277);
    const auto made = tavrel::platform::RuntimeDirectory(&error);
    ::umask(old);
    ASSERT_TRUE(made) << error;
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
