#include "platform/DeviceInterface.h"
#include "platform/PosixDeviceInterface.h"
#include "tests/platform/OpenObjects.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tavrel::platform::CDeviceInterface;
using tavrel::platform::CDeviceInterfaceClass;
using tavrel::platform::DeviceInterfacePresent;
using tavrel::platform::Guid;
using tavrel::platform::GuidFromString;
using tavrel::platform::GuidToString;
using tavrel::platform::OpenDeviceInterface;
using tavrel::platform::ReportDevice;
using tavrel::sim::SimUsbDevice;
using tavrel::test::OpenDescriptors;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSensorClass = "{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}";
constexpr auto kTimeout = 20s;  // threads of a sanitized build on a busy machine

Guid SensorClass()
{
    Guid g;
    EXPECT_TRUE(GuidFromString(kSensorClass, g));
    return g;
}

fs::path ClassFolder() { return tavrel::test::DeviceDir() / kSensorClass; }

std::unique_ptr<SimUsbDevice> Device(const std::string& name, bool silent = false)
{
    SimUsbDevice::Options o;
    o.path = ClassFolder() / name;
    o.nextScan = [] { return std::vector<uint8_t>(16, 7); };
    auto d = std::make_unique<SimUsbDevice>(o);
    d->SetSilent(silent);
    return d;
}

// Reads until a report comes or the time-out passes.
ReportDevice::ReadStatus ReadReport(ReportDevice& dev, uint8_t* buf, size_t& length)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    int error = 0;
    ReportDevice::ReadStatus st;
    do {
        st = dev.Read(buf, 8, length, 100, error);
    } while (st == ReportDevice::ReadStatus::Nothing && std::chrono::steady_clock::now() < deadline);
    return st;
}

TEST(Guid, TextConversion)
{
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case& c : {Case{"{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}", true},
                          Case{"{AA5B395F-4CA4-4301-8179-2D16CC02CDAA}", true},
                          Case{"aa5b395f-4ca4-4301-8179-2d16cc02cdaa", false},
                          Case{"{aa5b395f-4ca4-4301-8179-2d16cc02cda}", false},
                          Case{"{aa5b395f-4ca4-4301-8179-2d16cc02cdaaa}", false},
                          Case{"{aa5b395f-4ca4-4301+8179-2d16cc02cdaa}", false},
                          Case{"{aa5b395g-4ca4-4301-8179-2d16cc02cdaa}", false},
                          Case{"", false}}) {
        Guid g;
        g.bytes.fill(0x11);
        const Guid before = g;
        EXPECT_EQ(GuidFromString(c.text, g), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(GuidToString(g), "{aa5b395f-4ca4-4301-8179-2d16cc02cdaa}");
        } else {
            EXPECT_EQ(g, before) << "a failed conversion leaves the identifier alone";
        }
    }
    Guid g;
    ASSERT_TRUE(GuidFromString(kSensorClass, g));
    EXPECT_EQ(g.bytes[0], 0xAA);
    EXPECT_EQ(g.bytes[15], 0xAA);
}

TEST(DeviceInterface, NoSensorGivesErrorsAndNoHandle)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "empty class folder" : "no class folder");
        if (folder) fs::create_directories(ClassFolder());
        int error = 0;
        EXPECT_EQ(OpenDeviceInterface(SensorClass(), 0, error), nullptr);
        EXPECT_NE(error, 0);
        error = 0;
        EXPECT_FALSE(DeviceInterfacePresent(SensorClass(), 0, error));
        EXPECT_NE(error, 0);

        CDeviceInterfaceClass cls(SensorClass(), error);
        EXPECT_EQ(error, 0) << "a class without devices is an empty set";
        CDeviceInterface itf(cls, 0, error);
        EXPECT_EQ(error, ENODEV);
        EXPECT_EQ(itf.GetDevicePath(), nullptr);
    }
}

TEST(DeviceInterface, InterfacesAreTheFolderEntriesSortedByName)
{
    auto b = Device("b-usb");
    auto a = Device("a-usb");
    // A link to a node that is gone is no present device.
    fs::create_symlink(tavrel::test::CaseDir() / "no-such-node", ClassFolder() / "0-gone");

    int error = -1;
    CDeviceInterfaceClass cls(SensorClass(), error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(cls.Count(), 2u);
    CDeviceInterface first(cls, 0, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(fs::path(first.GetDevicePath()).filename(), "a-usb");
    CDeviceInterface past(cls, 2, error);
    EXPECT_EQ(error, ENODEV);

    auto dev = OpenDeviceInterface(SensorClass(), 0, error);
    ASSERT_NE(dev, nullptr) << error;
    EXPECT_TRUE(tavrel::test::WaitUntil([&] { return a->Connections() == 1; }, kTimeout));
    EXPECT_EQ(b->Connections(), 0);
    EXPECT_TRUE(DeviceInterfacePresent(SensorClass(), 1, error));
    EXPECT_FALSE(DeviceInterfacePresent(SensorClass(), 2, error));
}

TEST(DeviceInterface, AnEntryThatIsNoDeviceDoesNotOpen)
{
    fs::create_directories(ClassFolder());
    std::ofstream(ClassFolder() / "plain-file") << "not a device";
    int error = 0;
    EXPECT_TRUE(DeviceInterfacePresent(SensorClass(), 0, error));
    EXPECT_EQ(OpenDeviceInterface(SensorClass(), 0, error), nullptr);
    EXPECT_EQ(error, ENODEV);
}

TEST(DeviceInterface, ReportsOverASocket)
{
    auto sim = Device("usb0");
    int error = 0;
    auto dev = OpenDeviceInterface(SensorClass(), 0, error);
    ASSERT_NE(dev, nullptr) << error;

    uint8_t buf[8] = {};
    size_t length = 0;
    ASSERT_EQ(ReadReport(*dev, buf, length), ReportDevice::ReadStatus::Report);
    EXPECT_EQ(length, 8u);

    const uint8_t request[8] = {0x80, 1, 3, 1, 32, 0, 0, 0};
    ASSERT_TRUE(dev->Write(request, sizeof request, error)) << error;
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return sim->Requests().size() == 1; }, kTimeout));
    EXPECT_EQ(sim->Config().cycleSize, 3);

    sim->Vanish();
    ReportDevice::ReadStatus st;
    do {
        st = ReadReport(*dev, buf, length);
    } while (st == ReportDevice::ReadStatus::Report);
    EXPECT_EQ(st, ReportDevice::ReadStatus::Gone);
    EXPECT_FALSE(DeviceInterfacePresent(SensorClass(), 0, error));
}

TEST(DeviceInterface, WakeEndsAWaitingRead)
{
    auto sim = Device("usb0", /*silent=*/true);
    int error = 0;
    auto dev = OpenDeviceInterface(SensorClass(), 0, error);
    ASSERT_NE(dev, nullptr) << error;

    uint8_t buf[8];
    size_t length = 0;
    dev->Wake();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dev->Read(buf, sizeof buf, length, 60'000, error), ReportDevice::ReadStatus::Nothing);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "a wake-up given before the read ends it";
}

TEST(DeviceInterface, ReportsOverACharacterDevice)
{
    // A pseudo-terminal in raw mode stands in for a report node: a character
    // device linked into the class folder, as a udev rule links the sensor's.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminals";
    const std::string slavePath = ::ptsname(master);
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);

    fs::create_directories(ClassFolder());
    fs::create_symlink(slavePath, ClassFolder() / "hidraw-link");
    int error = 0;
    auto dev = OpenDeviceInterface(SensorClass(), 0, error);
    ASSERT_NE(dev, nullptr) << error;

    const uint8_t report[8] = {0xC8, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(::write(master, report, sizeof report), 8);
    uint8_t buf[8] = {};
    size_t length = 0;
    ASSERT_EQ(ReadReport(*dev, buf, length), ReportDevice::ReadStatus::Report);
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(0, std::memcmp(buf, report, 8));

    const uint8_t request[8] = {0x80, 1, 8, 1, 32, 0, 0, 0};
    ASSERT_TRUE(dev->Write(request, sizeof request, error)) << error;
    uint8_t got[8] = {};
    ASSERT_EQ(::read(master, got, sizeof got), 8);
    EXPECT_EQ(0, std::memcmp(got, request, 8));

    dev.reset();
    ::close(slave);
    ::close(master);
}

// The device folder and the class folder in it are read by name whenever the
// reader looks for the sensor: one that another user made or can write in (a
// folder in /tmp removed and made again by someone else), or a link put in
// place of one, would hand that user's simulated sensor to the driver. Such a
// folder offers no device; only one of this user or root, writable by its
// owner alone, does.
TEST(DeviceInterface, AFolderThatAnotherUserOwnsOrCanWriteOffersNoDevice)
{
    auto sim = Device("usb0", /*silent=*/true);
    struct Case {
        const char* what;
        bool classFolder;  // else the device folder
        mode_t mode;
        bool otherOwner;
        bool throughALink;  // the folder is reached through a link to it
        bool opens;
        const char* then = "";  // what follows the name of the device folder
    } cases[] = {
        {"a private device folder", false, 0700, false, false, true},
        {"a device folder readable by others", false, 0755, false, false, true},
        {"a device folder writable by the group", false, 0770, false, false, false},
        {"a device folder writable by anyone", false, 0777, false, false, false},
        {"a device folder writable by anyone, sticky as /tmp", false, 01777, false, false, false},
        {"another user's device folder", false, 0755, true, false, false},
        {"a link in place of the device folder", false, 0700, false, true, false},
        // The folder a name ends in is looked at, whatever leads to it at the end.
        {"a device folder named with a dot after it", false, 0700, false, false, true, "/."},
        {"a link in place of the device folder, named with a dot after it", false, 0700, false, true, false, "/."},
        {"a link in place of the device folder, named with a slash and dot after it", false, 0700, false, true, false,
         "/./"},
        {"a class folder readable by others", true, 0755, false, false, true},
        {"a class folder writable by the group", true, 0775, false, false, false},
        {"another user's class folder", true, 0755, true, false, false},
        {"a link in place of the class folder", true, 0755, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = c.classFolder ? ClassFolder() : tavrel::test::DeviceDir();
        struct stat own {};
        ASSERT_EQ(::stat(folder.c_str(), &own), 0);
        if (c.otherOwner && (::geteuid() != 0 || ::chown(folder.c_str(), 65534, 65534) != 0)) {
            std::printf("skipped the case of %s: only root can give a folder away\n", c.what);
            continue;
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        tavrel::test::ScopedEnv deviceDir("TAVREL_DEVICE_DIR");
        const fs::path moved = tavrel::test::CaseDir() / "moved";
        if (c.throughALink && c.classFolder) {
            fs::rename(folder, moved);
            fs::create_directory_symlink(moved, folder);
        } else if (c.throughALink) {
            const fs::path link = tavrel::test::CaseDir() / "dev-link";
            fs::create_directory_symlink(folder, link);
            deviceDir.Set(link.string() + c.then);
        } else if (*c.then != '\0') {
            deviceDir.Set(folder.string() + c.then);
        }

        int error = 0;
        EXPECT_EQ(DeviceInterfacePresent(SensorClass(), 0, error), c.opens);
        auto dev = OpenDeviceInterface(SensorClass(), 0, error);
        EXPECT_EQ(dev != nullptr, c.opens) << error;
        if (!c.opens) {
            EXPECT_EQ(error, EACCES) << "refused, not taken for a missing folder";
        }
        dev.reset();

        if (c.throughALink && c.classFolder) {
            fs::remove(folder);
            fs::rename(moved, folder);
        } else if (c.throughALink) {
            fs::remove(tavrel::test::CaseDir() / "dev-link");
        }
        ASSERT_EQ(::chmod(folder.c_str(), own.st_mode & 07777), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), own.st_uid, own.st_gid), 0);
        }
    }
}

// What the code under test writes on standard error meanwhile.
class StderrCapture {
public:
    StderrCapture() : file_(tavrel::test::CaseDir() / "stderr.txt")
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Text(); }
    // What came so far; ends the capture.
    std::string Text()
    {
        if (saved_ != -1) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path file_;
    int saved_ = -1;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The reader looks for the sensor ten times a second. Each folder refused is
// said once, though the search meets it again and again, and a second folder
// refused for the same reason as the first is said too: whoever mended the
// first learns why the sensor is still not found.
TEST(DeviceInterface, EachFolderRefusedIsSaidOnce)
{
    auto sim = Device("usb0", /*silent=*/true);
    const fs::path folder = tavrel::test::DeviceDir();
    const auto tryTimes = [](int times) {
        for (int i = 0; i < times; ++i) {
            int error = 0;
            EXPECT_FALSE(DeviceInterfacePresent(SensorClass(), 0, error));
            EXPECT_EQ(OpenDeviceInterface(SensorClass(), 0, error), nullptr);
        }
    };
    StderrCapture capture;
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    tryTimes(5);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(ClassFolder().c_str(), 0770), 0);
    tryTimes(5);
    ASSERT_EQ(::chmod(ClassFolder().c_str(), 0700), 0);
    int error = 0;
    EXPECT_NE(OpenDeviceInterface(SensorClass(), 0, error), nullptr) << "both mended";
    const std::string said = capture.Text();
    EXPECT_EQ(Count(said, "USB devices: the folder " + folder.string() + " lets other users write in it"), 1u) << said;
    EXPECT_EQ(Count(said, "USB devices: the folder " + ClassFolder().string() + " lets other users write in it"), 1u)
        << said;
    EXPECT_EQ(Count(said, "\n"), 2u) << said;
}

// A process of another user that serves a SOCK_SEQPACKET socket at path,
// until Connected asks it whether anybody connected.
class OtherUsersServer {
public:
    OtherUsersServer(const fs::path& path, uid_t uid)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(control_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(control_[1]);
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0 || fd < 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
                ::_exit(2);
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            char c;
            while (::read(control_[0], &c, 1) > 0) {
            }
            // A connection made and closed at once still waits to be taken.
            const int taken = ::accept(fd, nullptr, nullptr);
            ::_exit(taken >= 0 ? 1 : 0);
        }
        ::close(ready[1]);
        ::close(control_[0]);
        char c = 0;
        ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUsersServer() { Connected(); }
    OtherUsersServer(const OtherUsersServer&) = delete;
    OtherUsersServer& operator=(const OtherUsersServer&) = delete;

    bool Ready() const { return ready_; }
    // Whether anybody connected; ends the server.
    bool Connected()
    {
        if (pid_ <= 0) return false;
        ::close(control_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

private:
    pid_t pid_ = -1;
    int control_[2] = {-1, -1};
    bool ready_ = false;
};

// A class folder of this user's may still hold a link whose end changed
// hands: to a pseudo-terminal whose number another user's program took, or to
// a socket in a folder that another user made again. A device is taken only
// when it belongs to this user or root, and a socket only when the process
// serving it does; another user's is not even connected to.
TEST(DeviceInterface, ADeviceOfAnotherUserIsNotTaken)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    constexpr uid_t kOther = 65534;
    // The other user's folder, in the case's folder, which it must pass through.
    ASSERT_EQ(::chmod(tavrel::test::CaseDir().c_str(), 0711), 0);
    const fs::path theirs = tavrel::test::CaseDir() / "theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    fs::create_directories(ClassFolder());
    const fs::path entry = ClassFolder() / "usb0";

    struct Case {
        const char* what;
        bool socket;      // else a pseudo-terminal
        uid_t owner;      // of the pseudo-terminal, or of the socket's file
        bool present;
        bool opens;
        const char* then = "";  // what follows the name of the device folder
    } cases[] = {
        {"a link to this user's pseudo-terminal", false, 0, true, true},
        {"a link to another user's pseudo-terminal", false, kOther, false, false},
        {"a link to another user's socket", true, kOther, false, false},
        {"a socket file of root's that another user's process serves", true, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<OtherUsersServer> server;
        int master = -1;
        if (c.socket) {
            const fs::path socketPath = theirs / "usb0";
            server = std::make_unique<OtherUsersServer>(socketPath, kOther);
            ASSERT_TRUE(server->Ready());
            ASSERT_EQ(::lchown(socketPath.c_str(), c.owner, c.owner), 0);
            fs::create_symlink(socketPath, entry);
        } else {
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(master, 0);
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            const std::string slave = ::ptsname(master);
            ASSERT_EQ(::chown(slave.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
            fs::create_symlink(slave, entry);
        }

        int error = 0;
        EXPECT_EQ(DeviceInterfacePresent(SensorClass(), 0, error), c.present);
        auto dev = OpenDeviceInterface(SensorClass(), 0, error);
        EXPECT_EQ(dev != nullptr, c.opens) << error;
        dev.reset();
        if (server) {
            const bool connected = server->Connected();
            if (!c.present) {
                EXPECT_FALSE(connected) << "another user's socket is not even connected to";
            }
        }
        server.reset();

        if (master != -1) ::close(master);
        fs::remove(entry);
        fs::remove(theirs / "usb0");
    }
}

TEST(DeviceInterface, RepeatedPresenceTestsAndOpensLeaveNoDescriptors)
{
    auto sim = Device("usb0", /*silent=*/true);
    int error = 0;
    // Warm up whatever the library opens once (none expected, but count fairly).
    EXPECT_TRUE(DeviceInterfacePresent(SensorClass(), 0, error));
    const size_t before = OpenDescriptors();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(DeviceInterfacePresent(SensorClass(), 0, error));
        EXPECT_FALSE(DeviceInterfacePresent(SensorClass(), 1, error));
        EXPECT_EQ(OpenDeviceInterface(SensorClass(), 1, error), nullptr);
        if (i % 10 == 0) {
            const int connections = sim->Connections();
            EXPECT_NE(OpenDeviceInterface(SensorClass(), 0, error), nullptr) << error;
            // One connection at a time, as the reader makes them.
            EXPECT_TRUE(tavrel::test::WaitUntil([&] { return sim->Connections() > connections; }, kTimeout));
        }
    }
    // The simulated device, in this process too, lets go of the last
    // connection once it sees it closed.
    EXPECT_TRUE(tavrel::test::WaitUntil([&] { return OpenDescriptors() == before; }, kTimeout))
        << OpenDescriptors() << " descriptors open, " << before << " before";
}

}  // namespace
