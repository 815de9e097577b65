// The sensor link with its real threads and devices: the search finds the
// simulated sensor on a pseudo-terminal and as a USB device, and a second
// process of the sharing group reads what the link publishes.
#include "driver/link/KX5_CommsA.h"
#include "driver/link/KX5_Bg_Usb.h"
#include "platform/PosixDeviceInterface.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "tests/processing/ShareTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SerialOutput.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kFoundTimeout = 30s;  // a few trials of about two seconds each
constexpr auto kReplyTimeout = 30s;  // the first answer waits for the helper to start

// The link as the driver holds it, with the process as the group's master;
// the test's thread is the main thread.
struct LiveLink {
    LiveLink()
        : link(exec, clock, std::make_unique<platform::PosixSerialPort>(), devices), face(&exec)
    {
        face.SetMaster(true);
        face.SetActive(true);
    }
    ~LiveLink() { face.SetActive(false); }

    bool PumpUntilLocked()
    {
        return exec.PumpUntil([&] { return link.AutoDetectState() == TKX5_CommsA::adsLocked && link.GetRate() > 0; },
                              kFoundTimeout);
    }

    platform::ManualExecutor exec;
    platform::SystemTickClock clock;
    platform::PosixDeviceInterfaces devices;
    TKX5_CommsA link;
    TShareManager face;
};

// A slave of the group that knows the link's variables by name only.
struct Panel {
    Panel() : helper((test::HelperDir() / "share_helper").string())
    {
        for (const char* v : {"Int Comm Port 1", "Int Comm Baud 1", "Int Comm Rate 1", "Bool Comm Valid 1"})
            helper.Send(std::string("var ") + v);
        helper.Send("activate");
    }
    int Get(int var)
    {
        const size_t before = helper.CountLines("value " + std::to_string(var) + " ");
        helper.Send("get " + std::to_string(var) + " 0");
        const std::string line = helper.WaitLine("value " + std::to_string(var) + " ", kReplyTimeout, before);
        return line.empty() ? -1 : std::stoi(line.substr(line.rfind(' ') + 1));
    }
    test::HelperProcess helper;
};

sim::SensorDescription Sensor()
{
    sim::SensorDescription d;
    d.seed = 5;
    return d;
}

TEST(CommsASim, FindsTheSerialSensorOnCom3At19200)
{
    sim::SerialOutputOptions o;
    o.port = 3;
    o.baud = 19200;
    sim::SerialOutput sensor(Sensor(), o);
    std::string error;
    ASSERT_TRUE(sensor.Start(&error)) << error;

    LiveLink live;
    // The port found last time: the search begins at COM3's first speed.
    test::FindVar("Comm", "Port")->SetValueIntX(ctComm3);
    live.link.SetAutoDetect(true);
    ASSERT_TRUE(live.PumpUntilLocked()) << "row " << live.link.AutoDetectRowIndex();
    EXPECT_EQ(live.link.AutoDetectRowIndex(), 8);
    EXPECT_EQ(live.link.GetLength(), 32);

    Panel panel;
    ASSERT_TRUE(panel.helper.Started());
    EXPECT_EQ(panel.Get(0), ctComm3);
    EXPECT_EQ(panel.Get(1), bt19200);
    EXPECT_GT(panel.Get(2), 0);
    EXPECT_EQ(panel.Get(3), 1);
}

TEST(CommsASim, FindsTheUsbSensorWhenAllowed)
{
    sim::SensorModel model(Sensor());
    sim::SimUsbDevice::Options o;
    o.path = sim::SimUsbDevice::PathIn(test::DeviceDir(), TKX5_Bg_Usb::kSensorInterfaceGuid, "usb0");
    uint32_t t = 0;
    o.nextScan = [&] { return model.NextScan(t += 20); };  // on the device's thread only
    o.scanIntervalMs = 20;
    sim::SimUsbDevice device(o);

    LiveLink live;
    test::FindVar("Comm", "AutoDetectUSB")->SetValueBoolX(true);
    live.link.SetAutoDetect(true);
    ASSERT_TRUE(live.PumpUntilLocked()) << "row " << live.link.AutoDetectRowIndex();
    EXPECT_EQ(live.link.AutoDetectRowIndex(), 0);
    EXPECT_EQ(live.link.GetPort(), ctUsb);
    EXPECT_TRUE(live.link.UsbSensor().GetDevOpen());

    Panel panel;
    ASSERT_TRUE(panel.helper.Started());
    EXPECT_EQ(panel.Get(0), ctUsb);
    EXPECT_GT(panel.Get(2), 0);
    EXPECT_EQ(panel.Get(3), 1);
}

}  // namespace
}  // namespace tavrel
