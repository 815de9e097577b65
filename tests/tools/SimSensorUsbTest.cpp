// The USB sensor component against the tavrel-simsensor program in its USB
// mode: a separate process, reached through the device folder.
#include "driver/link/KX5_UsbSensor.h"
#include "platform/PosixDeviceInterface.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_UsbSensor;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PosixDeviceInterfaces;
using Bytes = std::vector<uint8_t>;

namespace {

// Upper limit for each wait below; a wait on a condition returns as soon as it holds, so only a
// failing run takes this long.
constexpr auto kTimeout = 30s;

TEST(SimSensorUsb, TheProgramRunsAsAUsbSensor)
{
    const std::string program = (tavrel::test::ProgramDir() / "tavrel-simsensor").string();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tavrel-simsensor not built at " << program;
    // The 20 and 12 channels add up to the 32 bytes expected of every scan below.
    tavrel::test::ChildProcess sim(program, {"--usb", "--dir", tavrel::test::DeviceDir().string(), "--name", "sim",
                                             "--channels", "20,12", "--rate", "100", "--touch", "0.5,0.5,0,100000,70"},
                                   tavrel::test::ChildStreams().StdoutTo("/dev/null"));
    ASSERT_TRUE(sim.Started());

    const auto socket = tavrel::test::DeviceDir() / tavrel::sim::kSensorInterfaceClass / "sim";
    // Kept in a flag and asserted only after the program has been signalled and waited for, so a
    // missing socket still goes through the shutdown below.
    const bool offered = tavrel::test::WaitUntil([&] { return std::filesystem::exists(socket); }, kTimeout);
    if (offered) {
        // Declared before the sensor, which is built on both and so must be destroyed first; the
        // block's end does that while the program still runs.
        ManualExecutor exec;
        PosixDeviceInterfaces devices;
        TKX5_UsbSensor sensor(exec, devices);
        std::vector<Bytes> scans;
        // Set before SetOpen, so that no early scan goes uncounted.
        sensor.OnScanPacket = [&](TObject*, int n, const uint8_t* d) { scans.emplace_back(d, d + n); };
        sensor.SetReqCycleSize(3);
        sensor.SetComms(tavrel::ctUsb);
        sensor.SetOpen(true);
        // Twenty scans alone are not enough: the requested cycle size of 3 must also have become
        // the actual one.
        EXPECT_TRUE(exec.PumpUntil([&] { return scans.size() >= 20 && sensor.GetActCycleSize() == 3; }, kTimeout));
        for (const Bytes& s : scans) {
            EXPECT_EQ(s.size(), 32u);
            EXPECT_EQ(std::count(s.begin(), s.end(), 0), 0) << "the model never sends a 0";
        }
    }
    sim.Signal(SIGTERM);
    const int status = sim.Wait(kTimeout);
    ASSERT_NE(status, -1) << "ends when asked";
    ASSERT_TRUE(offered) << "the program offers its socket in the class folder";
    EXPECT_EQ(status, 0);
    // Checked only after Wait, since the socket may remain until the program has ended.
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the program";
}

}  // namespace
