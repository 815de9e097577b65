#include "platform/DeviceInterface.h"
#include "platform/PosixDeviceInterface.h"
#include "tests/platform/OpenObjects.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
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
