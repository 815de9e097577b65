// The USB sensor component against the tavrel-simsensor program in its USB
// mode: a separate process, reached through the device folder.
#include "driver/link/KX5_UsbSensor.h"
#include "platform/PosixDeviceInterface.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using tavrel::TKX5_UsbSensor;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PosixDeviceInterfaces;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr auto kTimeout = 30s;

TEST(SimSensorUsb, TheProgramRunsAsAUsbSensor)
{
    const std::string program = (tavrel::test::ProgramDir() / "tavrel-simsensor").string();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tavrel-simsensor not built at " << program;
    std::vector<std::string> args = {program, "--usb", "--dir", tavrel::test::DeviceDir().string(), "--name", "sim",
                                     "--channels", "20,12", "--rate", "100", "--touch", "0.5,0.5,0,100000,70"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);

    const auto socket = tavrel::test::DeviceDir() / tavrel::sim::kSensorInterfaceClass / "sim";
    const bool offered = tavrel::test::WaitUntil([&] { return std::filesystem::exists(socket); }, kTimeout);
    if (offered) {
        ManualExecutor exec;
        PosixDeviceInterfaces devices;
        TKX5_UsbSensor sensor(exec, devices);
        std::vector<Bytes> scans;
        sensor.OnScanPacket = [&](TObject*, int n, const uint8_t* d) { scans.emplace_back(d, d + n); };
        sensor.SetReqCycleSize(3);
        sensor.SetComms(tavrel::ctUsb);
        sensor.SetOpen(true);
        EXPECT_TRUE(exec.PumpUntil([&] { return scans.size() >= 20 && sensor.GetActCycleSize() == 3; }, kTimeout));
        for (const Bytes& s : scans) {
            EXPECT_EQ(s.size(), 32u);
            EXPECT_EQ(std::count(s.begin(), s.end(), 0), 0) << "the model never sends a 0";
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(offered) << "the program offers its socket in the class folder";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the program";
}

}  // namespace
