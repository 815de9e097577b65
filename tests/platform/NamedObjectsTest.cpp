#include "platform/NamedObjects.h"
#include "tests/platform/OpenObjects.h"
#include "tests/support/Files.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tavrel::platform;
namespace fs = std::filesystem;
using tavrel::test::ObjectFiles;
using tavrel::test::OpenDescriptors;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old;
        had_ = old != nullptr;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// ---------------------------------------------------------------- runtime directory

TEST(RuntimeDirectory, OwnVariableWinsAndAMissingDirectoryIsCreatedPrivate)
{
    const fs::path dir = tavrel::test::CaseDir() / "fresh";
    ScopedEnv own("TAVREL_RUNTIME_DIR", dir.c_str());
    ScopedEnv xdg("XDG_RUNTIME_DIR", tavrel::test::CaseDir().c_str());
    std::string error;
    const auto got = RuntimeDirectory(&error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got, dir);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDirectory, FallsBackToTheUsersRuntimeDirectory)
{
    const fs::path xdgDir = tavrel::test::CaseDir() / "xdg";
    fs::create_directory(xdgDir);
    ScopedEnv own("TAVREL_RUNTIME_DIR", nullptr);
    ScopedEnv xdg("XDG_RUNTIME_DIR", xdgDir.c_str());
    const auto got = RuntimeDirectory();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, xdgDir / "tavrel");

    // Read afresh: the objects follow the variable.
    auto m = SharedMapping::Open("MemGrp", 8);
    ASSERT_TRUE(m);
    EXPECT_TRUE(fs::exists(xdgDir / "tavrel" / "MemGrp"));
}

// Makes a directory of this user with the given mode.
std::function<bool(const fs::path&)> OpenTo(mode_t mode)
{
    return [mode](const fs::path& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), mode) == 0; };
}

TEST(RuntimeDirectory, RefusesADirectoryOthersCouldTamperWith)
{
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be set up here
        const char* reason;                         // in the error, after the directory's path
    };
    const fs::path base = tavrel::test::CaseDir();
    const fs::path canary = base / "canary";
    const std::vector<Case> cases = {
        {"open to group and others", OpenTo(0755), " is open to other users"},
        {"readable and writable by the group", OpenTo(0770), " is open to other users"},
        {"readable by the group", OpenTo(0750), " is open to other users"},
        {"writable by the group", OpenTo(0730), " is open to other users (mode 730;"},
        {"set-group-ID and readable by the group", OpenTo(02750), " is open to other users (mode 2750;"},
        {"a symbolic link to a private directory",
         [&](const fs::path& p) {
             const fs::path target = p.string() + "-target";
             return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), p.c_str()) == 0;
         },
         " is a symbolic link"},
        {"a regular file",
         [](const fs::path& p) {
             const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
             return fd >= 0 && ::close(fd) == 0;
         },
         " is not a directory"},
        {"owned by another user",
         [](const fs::path& p) {
             if (::mkdir(p.c_str(), 0700) != 0) return false;
             const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
             return ::chown(p.c_str(), other, static_cast<gid_t>(-1)) == 0;  // needs privilege
         },
         " belongs to another user ("},
        {"holding a link at its lock file",
         [&](const fs::path& p) {
             return ::mkdir(p.c_str(), 0700) == 0 && ::symlink(canary.c_str(), (p / ".lock").c_str()) == 0;
         },
         " holds .lock, which is a symbolic link"},
        {"holding a folder at its lock file",
         [](const fs::path& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::mkdir((p / ".lock").c_str(), 0700) == 0; },
         " holds .lock, which is not a plain file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = base / ("bad" + std::to_string(n++));
        tavrel::test::WriteWholeFile(canary, "kept");
        if (!c.make(dir)) {
            std::printf("not checked here (cannot set up): %s\n", c.what);
            continue;
        }
        ScopedEnv own("TAVREL_RUNTIME_DIR", dir.c_str());
        std::string error;
        EXPECT_FALSE(RuntimeDirectory(&error));
        EXPECT_NE(error.find(dir.string() + c.reason), std::string::npos) << error;
        EXPECT_EQ(SharedMapping::Open("MemGrp", 16), nullptr);
        EXPECT_EQ(SharedMutex::Open("MutGrp"), nullptr);
        EXPECT_EQ(RoleRecord::Open("LiveGrp"), nullptr);
        EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr);
        std::error_code ec;
        EXPECT_FALSE(fs::exists(dir / "MemGrp", ec));
        EXPECT_EQ(tavrel::test::ReadWholeFile(canary), "kept");
    }
}

// A folder above the runtime directory that another user owns or can write
// in (without the sticky bit) lets that user exchange the directory for one
// of theirs at any moment: refused, naming that folder, with what to do, and
// nothing made in it. A sticky folder (/tmp) and links in folders that nobody
// else can change are fine; the directory is then named by the path that was
// checked.
TEST(RuntimeDirectory, RefusesADirectoryBelowAFolderThatOthersCouldChange)
{
    const fs::path base = tavrel::test::CaseDir();
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // makes the folder above; false: cannot be set up here
        const char* reason;                         // in the error, empty: taken
        int depth = 1;                              // how far above the named folder lies
        const char* suffix = "";                    // of the folder named, a link's target
    };
    const std::vector<Case> cases = {
        {"another user's", [&](const fs::path& p) {
             return ::mkdir(p.c_str(), 0755) == 0 && ::chown(p.c_str(), other, other) == 0;  // needs privilege
         }, " belongs to another user ("},
        {"open to all without the sticky bit", OpenTo(0777), " lets other users write in it without the sticky bit (mode 777)"},
        {"writable by its group", OpenTo(0775), " lets other users write in it without the sticky bit (mode 775)"},
        {"open to all two folders up", [](const fs::path& p) {
             return ::mkdir(p.parent_path().c_str(), 0777) == 0 && ::chmod(p.parent_path().c_str(), 0777) == 0 &&
                    ::mkdir(p.c_str(), 0700) == 0;
         }, " lets other users write in it without the sticky bit (mode 777)", 2},
        {"a link to a folder open to all", [](const fs::path& p) {
             const fs::path target = p.string() + "-target";
             return OpenTo(0777)(target) && ::symlink(target.c_str(), p.c_str()) == 0;
         }, " lets other users write in it without the sticky bit (mode 777)", 1, "-target"},
        {"sticky and open to all, as /tmp", OpenTo(01777), ""},
        {"a link to a private folder", [](const fs::path& p) {
             const fs::path target = p.string() + "-target";
             return OpenTo(0700)(target) && ::symlink(target.c_str(), p.c_str()) == 0;
         }, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path above = base / ("case" + std::to_string(n++)) / "above";
        ASSERT_EQ(::mkdir(above.parent_path().c_str(), 0700), 0);
        fs::path at = above;
        if (c.depth == 2) at = above / "mid";
        if (!c.make(at)) {
            std::printf("not checked here (cannot set up): %s\n", c.what);
            continue;
        }
        const fs::path dir = at / "rt";
        const fs::path named = c.depth == 2 ? above : at;
        for (const bool fromXdg : {false, true}) {
            ScopedEnv own("TAVREL_RUNTIME_DIR", fromXdg ? nullptr : dir.c_str());
            ScopedEnv xdg("XDG_RUNTIME_DIR", fromXdg ? at.c_str() : nullptr);
            const fs::path expected = fromXdg ? at / "tavrel" : dir;
            std::string error, remedy;
            const auto got = RuntimeDirectory(&error, &remedy);
            if (*c.reason == '\0') {
                ASSERT_TRUE(got) << error;
                EXPECT_EQ(*got, fs::canonical(at) / expected.filename()) << "named by the path checked";
                struct stat st {};
                ASSERT_EQ(::lstat(got->c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700);
                continue;
            }
            EXPECT_FALSE(got);
            EXPECT_EQ(error.find("the folder " + named.string() + c.suffix + " above runtime directory "), 0u)
                << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_NE(error.find("could exchange the runtime directory"), std::string::npos) << error;
            EXPECT_NE(remedy.find("set TAVREL_RUNTIME_DIR to a directory of your own"), std::string::npos) << remedy;
            EXPECT_EQ(remedy.find("unset XDG_RUNTIME_DIR") != std::string::npos, fromXdg) << remedy;
            EXPECT_EQ(SharedMapping::Open("MemGrp", 16), nullptr);
            EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr);
            std::error_code ec;
            EXPECT_FALSE(fs::exists(expected, ec)) << "nothing made there";
        }
    }
}

// A user cannot even open another user's private directory; the refusal
// still says whose it is, not only that the open was denied.
TEST(RuntimeDirectory, AnotherUsersPrivateDirectoryIsNamedAsTheirs)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to look at a directory as another user";
    const fs::path dir = tavrel::test::CaseDir() / "theirs";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);  // root's
    // The case folder must be passable for the other user.
    ASSERT_EQ(::chmod(tavrel::test::CaseDir().c_str(), 0711), 0);
    ScopedEnv own("TAVREL_RUNTIME_DIR", dir.c_str());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string error;
        const bool refused = !RuntimeDirectory(&error);
        const ssize_t written = ::write(out[1], error.data(), error.size());
        ::_exit(refused && written == static_cast<ssize_t>(error.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "refused";
    EXPECT_NE(error.find(dir.string() + " belongs to another user (root, uid 0)"), std::string::npos) << error;
}

// ---------------------------------------------------------------- names and sizes

TEST(NamedObjects, BadNamesFailCleanly)
{
    const std::vector<std::string> names = {
        "", "/", "a/b", "/abs", ".", "..", ".lock", ".hidden", std::string("nul\0name", 8), std::string(300, 'x'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        EXPECT_EQ(SharedMapping::Open(name, 16), nullptr);
        EXPECT_EQ(SharedMutex::Open(name), nullptr);
        EXPECT_EQ(RoleRecord::Open(name), nullptr);
        EXPECT_EQ(InstanceLock::TryAcquire(name), nullptr);
    }
    EXPECT_TRUE(ObjectFiles().empty());
    EXPECT_EQ(SharedMapping::Open("MemGrp", 0), nullptr);
}

TEST(NamedObjects, AnotherSizeWhileHeldFailsAndIsFreeOnceClosed)
{
    auto held = SharedMapping::Open("MemGrpTestXFlo1", 6);
    ASSERT_TRUE(held);
    held->Data()[0] = 9;
    EXPECT_EQ(SharedMapping::Open("MemGrpTestXFlo1", 10), nullptr);
    EXPECT_EQ(SharedMapping::Open("MemGrpTestXFlo1", 5), nullptr);
    EXPECT_EQ(held->Data()[0], 9) << "a refused opener must not disturb the holder";
    EXPECT_EQ(SharedMutex::Open("MemGrpTestXFlo1"), nullptr) << "a mapping is no mutex";
    held.reset();

    auto other = SharedMapping::Open("MemGrpTestXFlo1", 10);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Size(), 10u);
    EXPECT_EQ(fs::file_size(tavrel::test::RuntimeDir() / "MemGrpTestXFlo1"), 10u);
}

// ---------------------------------------------------------------- lifetime within one process

TEST(SharedMapping, HandlesShareBytesAndTheLastCloseRemovesTheFile)
{
    auto a = SharedMapping::Open("MemGrp", 1032);
    auto b = SharedMapping::Open("MemGrp", 1032);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->Descriptor(), b->Descriptor());
    a->Data()[1031] = 0x7F;
    b->Data()[0] = 1;
    EXPECT_EQ(b->Data()[1031], 0x7F);
    EXPECT_EQ(a->Data()[0], 1);
    EXPECT_EQ(fs::file_size(tavrel::test::RuntimeDir() / "MemGrp"), 1032u);

    a.reset();
    EXPECT_EQ(ObjectFiles(), std::vector<std::string> {"MemGrp"}) << "b still holds it";
    EXPECT_EQ(b->Data()[1031], 0x7F);
    b.reset();
    EXPECT_TRUE(ObjectFiles().empty());

    auto c = SharedMapping::Open("MemGrp", 1032);
    ASSERT_TRUE(c);
    for (size_t i = 0; i < c->Size(); ++i) ASSERT_EQ(c->Data()[i], 0) << "byte " << i;
}

TEST(SharedMapping, StaleFileWithoutHolderIsReset)
{
    // What a crashed process leaves: a file of the wrong size, full of bytes.
    const fs::path stale = tavrel::test::RuntimeDir() / "MemGrp";
    const int fd = ::open(stale.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string junk(2000, 'J');
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ::close(fd);

    auto m = SharedMapping::Open("MemGrp", 1032);
    ASSERT_TRUE(m);
    for (size_t i = 0; i < m->Size(); ++i) ASSERT_EQ(m->Data()[i], 0) << "byte " << i;
    EXPECT_EQ(fs::file_size(stale), 1032u);
}

// A new object gets its room on the file system when it is made, so that no
// later touch of its pages can fail.
TEST(NamedObjects, ANewObjectHasItsRoomReserved)
{
    constexpr size_t kSize = 256 * 1024;
    auto m = SharedMapping::Open("MemBig", kSize);
    ASSERT_TRUE(m);
    struct stat st {};
    ASSERT_EQ(::fstat(m->Descriptor(), &st), 0);
    EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512u, kSize);
}

// On a full file system (a small runtime tmpfs) the first touch of a page
// that has no room faults (SIGBUS). Making a new object there fails like any
// other open and leaves no file; an object that already exists still opens.
TEST(NamedObjects, OnAFullFileSystemANewObjectFailsToOpenWithoutAFault)
{
    const fs::path dir = tavrel::test::CaseDir() / "small";
    tavrel::test::SmallDisk disk(dir, 64 * 1024);
    if (!disk.Works()) GTEST_SKIP() << disk.Error() << " (needs the right to mount, as root has)";
    ScopedEnv own("TAVREL_RUNTIME_DIR", dir.c_str());
    constexpr size_t kHeldSize = 8192;
    const auto held = SharedMapping::Open("MemHeld", kHeldSize);  // made while there was room
    ASSERT_TRUE(held);
    ASSERT_TRUE(disk.Fill());

    constexpr int kOpened = 0, kRefused = 1;
    struct Case {
        const char* what;
        const char* file;
        std::function<int()> use;  // in a child: kOpened after using the object, kRefused when it did not open
        int expected;
    };
    const std::vector<Case> cases = {
        {"a new mapping", "MemGrp",
         [] {
             auto m = SharedMapping::Open("MemGrp", 16384);
             if (!m) return kRefused;
             std::memset(m->Data(), 1, m->Size());
             return kOpened;
         },
         kRefused},
        {"a new mutex", "MutGrp",
         [] {
             auto x = SharedMutex::Open("MutGrp");
             if (!x) return kRefused;
             if (x->Wait(100)) x->Release();
             return kOpened;
         },
         kRefused},
        {"a new role record", "LiveGrp",
         [] {
             auto r = RoleRecord::Open("LiveGrp");
             if (!r) return kRefused;
             r->Claim(0, 3);
             return kOpened;
         },
         kRefused},
        {"a mapping that another handle holds", "MemHeld",
         [] {
             auto m = SharedMapping::Open("MemHeld", kHeldSize);
             if (!m) return kRefused;
             std::memset(m->Data(), 1, m->Size());
             return kOpened;
         },
         kOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(c.use());
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.expected);
        if (c.expected == kRefused) {
            EXPECT_FALSE(fs::exists(dir / c.file)) << "nothing is left behind";
        }
    }
}

TEST(NamedObjects, NoDescriptorIsLeft)
{
    const size_t before = OpenDescriptors();
    {
        auto m = SharedMapping::Open("MemA", 32);
        auto m2 = SharedMapping::Open("MemA", 32);
        auto wrong = SharedMapping::Open("MemA", 33);
        auto bad = SharedMapping::Open("a/b", 32);
        auto x = SharedMutex::Open("MutA");
        ASSERT_TRUE(x && x->Wait(100));
        auto r = RoleRecord::Open("LiveA");
        ASSERT_TRUE(r && r->Claim(0, 3));
        auto l = InstanceLock::TryAcquire("Inst");
        auto l2 = InstanceLock::TryAcquire("Inst");
        EXPECT_TRUE(m && m2 && l);
        EXPECT_FALSE(wrong || bad || l2);
    }
    {
        ScopedEnv own("TAVREL_RUNTIME_DIR", (tavrel::test::CaseDir() / "nofile").c_str());
        ::close(::open((tavrel::test::CaseDir() / "nofile").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        EXPECT_EQ(SharedMapping::Open("MemA", 32), nullptr);
        EXPECT_EQ(InstanceLock::TryAcquire("Inst"), nullptr);
    }
    // A role record lasts until its user removes it with its group.
    RoleRecord::Remove("LiveA");
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(ObjectFiles() == std::vector<std::string> {"Inst"}) << "only the instance lock file stays";
}

// ---------------------------------------------------------------- mutex within one process

TEST(SharedMutex, FileHoldsExactlyOneMutex)
{
    auto m = SharedMutex::Open("MutGrpStatusSaveInt1");
    ASSERT_TRUE(m);
    EXPECT_EQ(fs::file_size(tavrel::test::RuntimeDir() / "MutGrpStatusSaveInt1"), sizeof(pthread_mutex_t));
    m.reset();
    EXPECT_TRUE(ObjectFiles().empty());
}

// Holds a mutex on a thread of its own until told to let go.
class HoldingThread {
public:
    explicit HoldingThread(const char* name)
        : thread_([this, name] {
              auto m = SharedMutex::Open(name);
              held_ = m && m->Wait(1000);
              ready_ = true;
              while (!letGo_) std::this_thread::sleep_for(1ms);
              if (m) m->Release();
          })
    {
        EXPECT_TRUE(tavrel::test::WaitUntil([&] { return ready_.load(); }, 5s));
    }
    ~HoldingThread() { LetGo(); }
    bool Held() const { return held_; }
    void LetGo()
    {
        letGo_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> held_ {false}, ready_ {false}, letGo_ {false};
    std::thread thread_;
};

TEST(SharedMutex, WaitTimesOutWhileAnotherHoldsAndReleaseFreesNothingItDidNotObtain)
{
    auto mine = SharedMutex::Open("MutGrp");
    ASSERT_TRUE(mine);
    HoldingThread other("MutGrp");
    ASSERT_TRUE(other.Held());

    EXPECT_FALSE(mine->Wait(0));
    EXPECT_FALSE(mine->Wait(30));
    mine->Release();  // obtained nothing, frees nothing
    EXPECT_FALSE(mine->Wait(0)) << "still held by the other thread";

    other.LetGo();
    EXPECT_TRUE(mine->Wait(1000));
    mine->Release();
}

TEST(SharedMutex, ASecondWaitOnTheHoldingThreadIsNotCountedTwice)
{
    auto a = SharedMutex::Open("MutGrp");
    auto b = SharedMutex::Open("MutGrp");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Wait(1000));
    EXPECT_FALSE(a->Wait(1000)) << "already held by this thread: nothing more obtained";
    EXPECT_FALSE(b->Wait(1000)) << "the same mutex through another handle";
    a->Release();

    // One Release was enough: another thread obtains it at once.
    std::atomic<bool> got {false};
    std::thread([&] {
        auto c = SharedMutex::Open("MutGrp");
        got = c && c->Wait(1000);
        if (c) c->Release();
    }).join();
    EXPECT_TRUE(got);
    a->Release();  // a second Release does nothing
    EXPECT_TRUE(b->Wait(0));
    b->Release();
}

TEST(SharedMutex, ClosingWhileHoldingLetsOthersIn)
{
    auto a = SharedMutex::Open("MutGrp");
    auto b = SharedMutex::Open("MutGrp");
    ASSERT_TRUE(a && b && a->Wait(1000));
    a.reset();
    EXPECT_TRUE(b->Wait(0));
    b->Release();
}

// ---------------------------------------------------------------- role record within one process

TEST(RoleRecord, ClaimsReleasesAndSeesItsOwnSlotsAlive)
{
    auto r = RoleRecord::Open("LiveGrp");
    auto q = RoleRecord::Open("LiveGrp");
    ASSERT_TRUE(r && q);
    EXPECT_EQ(fs::file_size(tavrel::test::RuntimeDir() / "LiveGrp"), RoleRecord::kSlots);

    EXPECT_EQ(r->Claim(0, 0), 0u);
    EXPECT_EQ(r->Claim(1, 255), 1u);
    EXPECT_EQ(q->Claim(1, 255), 2u) << "another record sees this process's locks";
    EXPECT_EQ(q->Claim(0, 2), std::nullopt);
    for (size_t i : {0u, 1u, 2u}) {
        EXPECT_TRUE(r->Taken(i) && r->Alive(i) && q->Taken(i) && q->Alive(i)) << "slot " << i;
    }
    EXPECT_FALSE(r->Taken(3) || r->Alive(3));

    q->Release(1);  // not its slot
    EXPECT_TRUE(r->Taken(1) && q->Alive(1));
    r->Release(1);
    EXPECT_FALSE(r->Taken(1) || r->Alive(1) || q->Alive(1));
    EXPECT_EQ(q->Claim(1, 255), 1u) << "the first slot that is not alive";

    EXPECT_EQ(r->Claim(254, 100000), 254u) << "the range ends at the last slot";
    EXPECT_EQ(r->Claim(255, 255), 255u);
    EXPECT_EQ(r->Claim(254, 100000), std::nullopt);
    EXPECT_EQ(r->Claim(9, 8), std::nullopt);
    EXPECT_FALSE(r->Taken(256) || r->Alive(256));

    q.reset();  // gives up its slots
    EXPECT_FALSE(r->Taken(1) || r->Alive(1) || r->Taken(2) || r->Alive(2));
    EXPECT_TRUE(r->Alive(0) && r->Alive(254));
}

// ---------------------------------------------------------------- instance lock within one process

TEST(InstanceLock, OneHolderAtATimeAndTheFileStays)
{
    auto first = InstanceLock::TryAcquire("KX5_INST");
    ASSERT_TRUE(first);
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr);
    EXPECT_TRUE(InstanceLock::TryAcquire("OTHER_INST"));
    first.reset();
    EXPECT_TRUE(fs::exists(tavrel::test::RuntimeDir() / "KX5_INST"));
    EXPECT_TRUE(InstanceLock::TryAcquire("KX5_INST"));
}

// The runtime directory removed under a holder (a session manager, a cleaner
// of /tmp): the lock is taken again on the file that now stands under the
// name, unless another holder took that one first; a directory that cannot
// be made again is a fault with a reason. Mappings and mutexes only say that
// they are gone, also when the name was made anew.
TEST(InstanceLock, ARemovedLockIsTakenAgainUnlessAnotherHolderTookTheNewOne)
{
    using R = InstanceLock::Renewal;
    const fs::path dir = tavrel::test::RuntimeDir();
    auto mine = InstanceLock::TryAcquire("KX5_INST");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->Renew(), R::kKept);

    fs::remove_all(dir);
    std::string error = "unset";
    EXPECT_EQ(mine->Renew(&error), R::kRetaken);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(fs::exists(dir / "KX5_INST"));
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr) << "the new file is held";
    EXPECT_EQ(mine->Renew(), R::kKept);

    fs::remove_all(dir);
    auto other = InstanceLock::TryAcquire("KX5_INST");
    ASSERT_TRUE(other) << "a starter after the removal locks a new file";
    EXPECT_EQ(mine->Renew(), R::kTakenByAnother);
    other.reset();

    fs::remove_all(dir);
    { std::ofstream planted(dir); }  // the directory's name now taken by a plain file
    error.clear();
    EXPECT_EQ(mine->Renew(&error), R::kFailed);
    EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
    fs::remove(dir);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
}

// The runtime directory exchanged, in a tight loop, with another private
// folder of the same user: a renewal may find the name gone and then, a
// moment later, its own file back under it. Its own held lock is never taken
// for another holder's, and whatever the loop left, the holder ends up
// holding the file under the name.
TEST(InstanceLock, ADirectorySwappedBackAndForthIsNeverTakenForAnotherHolder)
{
    using R = InstanceLock::Renewal;
    const fs::path dir = tavrel::test::RuntimeDir();
    const fs::path swap = tavrel::test::CaseDir() / "swap";
    ASSERT_EQ(::mkdir(swap.c_str(), 0700), 0);
    auto mine = InstanceLock::TryAcquire("KX5_INST");
    ASSERT_TRUE(mine);

    std::atomic<bool> stop {false};
    std::atomic<long> swaps {0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    // Bounded by time and by count, so that it holds on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + 3s;
    long renewals = 0, taken = 0, faults = 0;
    std::string error;
    while (std::chrono::steady_clock::now() < until && renewals < 200000) {
        const R r = mine->Renew(&error);
        ++renewals;
        if (r == R::kTakenByAnother) ++taken;
        if (r == R::kFailed) ++faults;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(taken, 0) << "of " << renewals << " renewals during " << swaps.load() << " swaps";
    EXPECT_EQ(faults, 0) << error;

    const R last = mine->Renew();
    EXPECT_TRUE(last == R::kKept || last == R::kRetaken);
    EXPECT_EQ(mine->Renew(), R::kKept);
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST"), nullptr) << "the file under the name is held";
}

TEST(NamedObjects, AMappingAndAMutexSayWhenTheirFileIsGone)
{
    const fs::path dir = tavrel::test::RuntimeDir();
    auto m = SharedMapping::Open("MemGone", 16);
    auto x = SharedMutex::Open("MutGone");
    ASSERT_TRUE(m && x);
    EXPECT_FALSE(m->Unlinked());
    EXPECT_FALSE(x->Unlinked());
    auto again = SharedMapping::Open("MemGone", 16);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->Unlinked()) << "another handle of the same file";

    fs::remove(dir / "MemGone");
    EXPECT_TRUE(m->Unlinked());
    EXPECT_TRUE(again->Unlinked());
    EXPECT_FALSE(x->Unlinked());
    fs::remove_all(dir);
    EXPECT_TRUE(x->Unlinked());
    // Made anew under the same names: still another file than the one held.
    auto fresh = SharedMapping::Open("MemGone", 16);
    auto freshMutex = SharedMutex::Open("MutGone");
    ASSERT_TRUE(fresh && freshMutex);
    EXPECT_FALSE(fresh->Unlinked());
    EXPECT_TRUE(m->Unlinked());
    EXPECT_TRUE(x->Unlinked());
    EXPECT_TRUE(x->Wait(100)) << "the old mutex still works for its holders";
    x->Release();
}

// The runtime directory made again under its name while objects are open:
// by another user, whose parent folder it is (as after su without -), or as
// one that the rule refuses. Closing the old objects then touches nothing in
// it: no lock file of ours is made there, theirs is not opened (one that they
// hold would hold up every close), nothing is followed, and nothing is said.
TEST(NamedObjects, ClosingTouchesNothingInARefusedDirectoryMadeUnderTheName)
{
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    const fs::path canary = tavrel::test::CaseDir() / "canary";
    struct Case {
        const char* what;
        bool theirs;  // else ours, open to others
        std::function<void(const fs::path&)> fill;
    };
    int held = -1;
    const std::vector<Case> cases = {
        {"ours, open to other users", false, [](const fs::path&) {}},
        {"another user's, empty", true, [](const fs::path&) {}},
        {"another user's, with a plain lock file that they hold", true,
         [&](const fs::path& d) {
             held = ::open((d / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(held, 0);
             ASSERT_EQ(::fchown(held, other, other), 0);
             ASSERT_EQ(::flock(held, LOCK_EX), 0);
         }},
        {"another user's, with links at every name", true,
         [&](const fs::path& d) {
             for (const char* name : {".lock", "MemX", "MutX"}) {
                 ASSERT_EQ(::symlink(canary.c_str(), (d / name).c_str()), 0);
                 ASSERT_EQ(::lchown((d / name).c_str(), other, other), 0);
             }
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = tavrel::test::CaseDir() / ("rt" + std::to_string(n++));
        ScopedEnv own("TAVREL_RUNTIME_DIR", dir.c_str());
        tavrel::test::WriteWholeFile(canary, "kept");
        auto m = SharedMapping::Open("MemX", 16);
        auto x = SharedMutex::Open("MutX");
        ASSERT_TRUE(m && x);
        fs::rename(dir, dir.string() + "-aside");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        if (c.theirs ? ::chown(dir.c_str(), other, other) != 0 : ::chmod(dir.c_str(), 0755) != 0) {
            std::printf("not checked here (cannot set up): %s\n", c.what);
            continue;
        }
        c.fill(dir);
        const std::vector<std::string> before = tavrel::test::FolderEntries(dir);

        testing::internal::CaptureStderr();
        m.reset();
        x.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "");
        EXPECT_EQ(tavrel::test::FolderEntries(dir), before);
        EXPECT_EQ(tavrel::test::ReadWholeFile(canary), "kept");
        if (held >= 0) ::close(held);
        held = -1;
    }
}

// Only a lock held by someone else means "another holder"; every other
// failure says what went wrong and where, and a planted FIFO never stalls.
TEST(InstanceLock, AnUnusableLockFileIsAFaultWithAReasonNotAnotherHolder)
{
    const fs::path path = tavrel::test::RuntimeDir() / "KX5_INST";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(tavrel::test::CaseDir() / "elsewhere", path); }, "Too many levels"},
        {"folder", [&] { fs::create_directory(path); }, "Is a directory"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        c.plant();
        std::string error = "unset";
        EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST", &error), nullptr);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    fs::remove(path);

    auto held = InstanceLock::TryAcquire("KX5_INST");
    ASSERT_TRUE(held);
    std::string error = "unset";
    EXPECT_EQ(InstanceLock::TryAcquire("KX5_INST", &error), nullptr);
    EXPECT_EQ(error, "") << "held elsewhere is no fault";
    held.reset();

    // Out of descriptors: a child with room for the directory's only.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit few {256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
        int last = -1;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
        ::close(last);
        std::string why;
        const bool refused = InstanceLock::TryAcquire("KX5_INST", &why) == nullptr &&
                             why.find("Too many open files") != std::string::npos;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no descriptor left is said as such";
}

}  // namespace
