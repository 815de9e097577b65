// The USB sensor component against the simulated USB sensor, through the
// same device-path layer that opens a real report device.
#include "driver/link/KX5_UsbSensor.h"
#include "platform/PosixDeviceInterface.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SimUsbDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_Bg_Usb;
using tavrel::TKX5_UsbSensor;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PosixDeviceInterfaces;
using tavrel::sim::SimUsbDevice;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr auto kTimeout = 10s;
constexpr size_t kChannels = 64;

// Scans that carry their own sequence number, so that any scan can be checked
// on its own.
Bytes ScanFor(unsigned seq)
{
    // The first two bytes hold the number, high byte first, and the rest follows from it. Number
    // 300 gives 1 and 44, then (300 * 31 + 2 * 7) % 251 + 1 = 28 at index 2. Consecutive numbers
    // differ at every later index, so bytes left over from the previous scan are noticed.
    Bytes b(kChannels);
    b[0] = static_cast<uint8_t>(seq >> 8);
    b[1] = static_cast<uint8_t>(seq);
    for (size_t i = 2; i < b.size(); ++i) b[i] = static_cast<uint8_t>((seq * 31 + i * 7) % 251 + 1);
    return b;
}

// Rebuilds the expected scan from the number in the data itself, so skipped scans do not matter.
// The length is tested first because the two number bytes are read next.
bool Whole(const uint8_t* data, int length)
{
    if (length != static_cast<int>(kChannels)) return false;
    const unsigned seq = (unsigned{data[0]} << 8) | data[1];
    const Bytes expected = ScanFor(seq);
    return std::equal(expected.begin(), expected.end(), data);
}

class UsbSim : public ::testing::Test {
protected:
    void StartDevice(tavrel::sim::SimUsbConfig config = {})
    {
        SimUsbDevice::Options o;
        o.path = SimUsbDevice::PathIn(tavrel::test::DeviceDir(), TKX5_Bg_Usb::kSensorInterfaceGuid, "usb0");
        // Kept to 16 bits, since the scan has only two bytes for its number.
        o.nextScan = [this] { return ScanFor(nextSeq++ & 0xFFFF); };
        o.scanIntervalMs = 5;
        o.statusIntervalMs = 50;
        o.config = config;
        device = std::make_unique<SimUsbDevice>(o);
    }

    void StartSensor()
    {
        sensor = std::make_unique<TKX5_UsbSensor>(exec, devices);
        // The conditional picks which of the two counters to raise, so every delivered scan is
        // counted once, as whole or as broken.
        sensor->OnScanPacket = [this](TObject*, int n, const uint8_t* d) { ++(Whole(d, n) ? whole : broken); };
        sensor->OnChange = [this](TObject*) {
            ++changes;
            // Status reports raise OnChange too, so only a flip of the open state is recorded; an
            // empty list counts as closed. The number of changes can therefore be larger than
            // openStates.
            if (sensor->GetDevOpen() != (openStates.empty() ? false : openStates.back()))
                openStates.push_back(sensor->GetDevOpen());
        };
        sensor->SetComms(tavrel::ctUsb);
        sensor->SetOpen(true);
    }

    bool Pump(const std::function<bool()>& pred) { return exec.PumpUntil(pred, kTimeout); }
    bool ScansMore(int n)
    {
        // The target is relative to the scans seen so far, and broken scans do not count towards
        // it.
        const int target = whole + n;
        return Pump([&] { return whole >= target; });
    }

    std::atomic<unsigned> nextSeq{1};
    ManualExecutor exec;
    PosixDeviceInterfaces devices;
    std::unique_ptr<SimUsbDevice> device;
    // Declared last among the parts it works with, so the sensor is destroyed before the device,
    // the interfaces and the executor.
    std::unique_ptr<TKX5_UsbSensor> sensor;
    int whole = 0;
    int broken = 0;
    int changes = 0;
    std::vector<bool> openStates;
};

TEST_F(UsbSim, ScansArriveWholeAndTheConfigurationIsAdopted)
{
    tavrel::sim::SimUsbConfig config;
    // Differs from the 8 the sensor component wants, so the first status report must bring a
    // request.
    config.cycleSize = 5;
    StartDevice(config);
    StartSensor();

    ASSERT_TRUE(Pump([&] { return whole >= 100 && sensor->GetActCycleSize() == 8; }));
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(openStates, std::vector<bool>{true});
    const auto requests = device->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), (SimUsbDevice::Report{0x80, 1, 8, 1, 32, 0, 0, 0}));
    EXPECT_EQ(device->Config().cycleSize, 8);
    EXPECT_GE(sensor->GetTransferCount(), 80);
    // Reports are eight bytes each, so a count that is no multiple of 8 would mean part of a
    // report was counted.
    EXPECT_EQ(sensor->GetTransferCount() % 8, 0);
    EXPECT_EQ(sensor->GetDroppedFragments(), 0u);
}

TEST_F(UsbSim, ARefusedRequestIsRepeatedAtEveryStatusReport)
{
    tavrel::sim::SimUsbConfig config;
    config.muxOrder = 1;
    StartDevice(config);
    // Set before the sensor starts, so that even the first request is refused.
    device->SetRefuseRequests(true);
    StartSensor();

    // Opening gives one change and each mismatching status report another, hence at least four for
    // three requests.
    ASSERT_TRUE(Pump([&] { return device->Requests().size() >= 3 && changes >= 4; }));
    EXPECT_EQ(sensor->GetActMuxOrder(), 1);
    for (const auto& r : device->Requests()) EXPECT_EQ(r, (SimUsbDevice::Report{0x80, 1, 8, 1, 32, 0, 0, 0}));

    // The repeated request needs no new trigger: the next one sent is accepted and the order
    // becomes 0.
    device->SetRefuseRequests(false);
    ASSERT_TRUE(Pump([&] { return sensor->GetActMuxOrder() == 0; }));
}

TEST_F(UsbSim, TheDeviceVanishesAndReturnsWithOneCloseAndOneOpen)
{
    StartDevice();
    StartSensor();
    ASSERT_TRUE(ScansMore(20));

    device->Vanish();
    // Waits for the recorded flip too, so the scan count taken next belongs to a closed device.
    ASSERT_TRUE(Pump([&] { return !sensor->GetDevOpen() && openStates.size() == 2; }));
    const int before = whole;
    exec.PumpFor(300ms);  // several presence tests find nothing
    EXPECT_EQ(whole, before);
    EXPECT_FALSE(sensor->GetDevOpen());

    device->Return();
    ASSERT_TRUE(ScansMore(20));
    // The exact list rules out extra closes and opens during the absence.
    EXPECT_EQ(openStates, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(device->Connections(), 2);
    EXPECT_EQ(broken, 0);
}

TEST_F(UsbSim, ASilentDeviceLetsTheReaderBeDestroyedPromptly)
{
    StartDevice();
    // Silent before the sensor opens it, so the reader's wait has no traffic to end it.
    device->SetSilent(true);
    StartSensor();
    ASSERT_TRUE(Pump([&] { return sensor->GetDevOpen() && device->Connected(); }));
    exec.PumpFor(100ms);  // the reader waits for a report that never comes

    // Times only the destruction, on a clock that does not jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    sensor.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << "destroying the reader of a silent device must not wait for a report";
}

TEST_F(UsbSim, SilenceDoesNotCloseTheDevice)
{
    StartDevice();
    StartSensor();
    ASSERT_TRUE(ScansMore(10));
    // The device stays in place and merely sends nothing, unlike Vanish; missing reports alone
    // must not be taken for a lost sensor.
    device->SetSilent(true);
    exec.PumpFor(300ms);
    EXPECT_TRUE(sensor->GetDevOpen());
    device->SetSilent(false);
    ASSERT_TRUE(ScansMore(10));
    EXPECT_EQ(openStates, std::vector<bool>{true});
    EXPECT_EQ(broken, 0);
}

TEST_F(UsbSim, SurvivesEveryFragmentFault)
{
    StartDevice();
    StartSensor();
    ASSERT_TRUE(ScansMore(10));

    struct Fault {
        const char* name;
        std::function<void()> inject;
        uint32_t dropped;  // fragments the reader must drop
        int broken;        // scans that cannot arrive whole
    };
    // Each fault is asked for five times. Bad offsets and counts of 7 are dropped by the reader
    // while the scans around them stay whole. A fragment left out gives the reader nothing to
    // drop, but its scan keeps old bytes in the gap and fails Whole, hence five broken ones.
    const std::vector<Fault> faults = {
        {"unknown report types", [&] { device->UnknownReports(5); }, 0, 0},
        {"offset past the buffer", [&] { device->OffsetPastBuffer(5); }, 5, 0},
        {"fragment count of 7", [&] { device->FragmentCountSeven(5); }, 5, 0},
        {"a fragment left out", [&] { device->DropFragment(5); }, 0, 5},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // The counters run on through the loop, so each fault is judged by the difference: after
        // two faults with five drops the total is 10, but each accounts for 5.
        const uint32_t droppedBefore = sensor->GetDroppedFragments();
        const int brokenBefore = broken;
        const long faultsBefore = device->FaultsSent();
        f.inject();
        ASSERT_TRUE(Pump([&] { return device->FaultsSent() > faultsBefore; }));
        // Thirty more whole scans let the rest of the faults pass and show that the reader has
        // recovered before the exact counts are compared.
        ASSERT_TRUE(ScansMore(30));
        EXPECT_EQ(sensor->GetDroppedFragments() - droppedBefore, f.dropped);
        EXPECT_EQ(broken - brokenBefore, f.broken);
    }
    EXPECT_EQ(openStates, std::vector<bool>{true});
}

}  // namespace
