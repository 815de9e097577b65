/*
 * Checks the sensor component that sits on top of the USB reader: how status reports become actual
 * values, requests to the device and change events. OpenSensor brings a sensor up on a fake
 * device, and Feed pushes reports and pumps until they are all handled, so written requests and
 * counters can be compared afterwards. Tests of plain state skip the opening and call the
 * component directly. The component compares each status report with the configuration it wants
 * and asks again for as long as the two differ.
 */
#include "driver/link/KX5_UsbSensor.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_UsbSensor;
using tavrel::TObject;
using tavrel::platform::FakeDeviceInterfaces;
using tavrel::platform::ManualExecutor;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr auto kTimeout = 20s;  // threads of a sanitized build on a busy machine

// A status report: run mode, cycle size, mux size, max mux size, mux order.
Bytes Status(int run, int cycle, int mux, int maxMux, int order)
{
    return {0x80, static_cast<uint8_t>(run), static_cast<uint8_t>(cycle), 0, static_cast<uint8_t>(mux),
            static_cast<uint8_t>(maxMux), static_cast<uint8_t>(order), 0};
}

// What the sensor is expected to write. Unlike a status report it has 0x01 in byte 3 and leaves
// byte 5, the maximum mux size, at zero.
Bytes Request(int run, int cycle, int mux, int order)
{
    return {0x80, static_cast<uint8_t>(run), static_cast<uint8_t>(cycle), 0x01, static_cast<uint8_t>(mux), 0x00,
            static_cast<uint8_t>(order), 0x00};
}

// A sensor open on a fake device, its events recorded.
struct OpenSensor {
    OpenSensor()
    {
        sensor = std::make_unique<TKX5_UsbSensor>(exec, devices);
        sensor->OnChange = [this](TObject* s) {
            EXPECT_EQ(s, sensor.get());
            ++changes;
        };
        sensor->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) {
            EXPECT_EQ(s, sensor.get());
            scans.emplace_back(d, d + n);
        };
        devices.SetPresent(true);
        sensor->SetComms(tavrel::ctUsb);
        sensor->SetOpen(true);
        // ASSERT macros cannot stand in a constructor, because they return from the function, so
        // the result is kept in opened for the test to check.
        opened = exec.PumpUntil([&] { return sensor->GetDevOpen() && changes == 1 && Drained(); }, kTimeout);
        // Opening raised one change of its own; from here on only changes caused by the test's
        // reports are counted.
        changes = 0;
    }

    bool Drained() const { return devices.Waiting() && exec.Queued() == 0; }
    bool Feed(const std::vector<Bytes>& reports)
    {
        for (const Bytes& r : reports) devices.Push(r);
        return exec.PumpUntil([&] { return Drained(); }, kTimeout);
    }

    ManualExecutor exec;
    FakeDeviceInterfaces devices;
    std::unique_ptr<TKX5_UsbSensor> sensor;
    bool opened = false;
    int changes = 0;
    std::vector<Bytes> scans;
};

TEST(UsbSensor, StatusReportsIntoRequestsAndChanges)
{
    struct Case {
        std::string name;
        std::vector<Bytes> reports;
        std::vector<Bytes> requests;
        int changes;
        int reqMuxSize;
    };
    // The wanted defaults are run mode 1, cycle 8, mux 32, order 0. A report that matches them is
    // a change only when it alters the actual values; one that does not match brings a request and
    // a change every time, even if it repeats the last. With mux 32 and maximum 16 the wanted mux
    // falls to 16 and is requested; with mux 16 and maximum 16 it falls too, but already matches,
    // so nothing is written.
    const std::vector<Case> cases = {
        {"the requested configuration: only the first report is a change",
         {Status(1, 8, 32, 32, 0), Status(1, 8, 32, 32, 0)}, {}, 1, 32},
        {"bits that are not read change nothing",
         {{0x80, 0xFF, 0xF8, 0xFF, 0xE0, 0xE0, 0xFE, 0xFF}}, {}, 1, 32},
        {"a different cycle size is requested at every report",
         {Status(1, 5, 32, 32, 0), Status(1, 5, 32, 32, 0)},
         {Request(1, 8, 32, 0), Request(1, 8, 32, 0)}, 2, 32},
        {"once adopted, requests stop",
         {Status(1, 5, 32, 32, 0), Status(1, 8, 32, 32, 0), Status(1, 8, 32, 32, 0)},
         {Request(1, 8, 32, 0)}, 2, 32},
        {"run mode and order are compared", {Status(0, 8, 32, 32, 1)}, {Request(1, 8, 32, 0)}, 1, 32},
        {"a smaller maximum lowers the mux request", {Status(1, 8, 32, 16, 0)}, {Request(1, 8, 16, 0)}, 1, 16},
        {"the maximum alone is not compared", {Status(1, 8, 16, 16, 0)}, {}, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sensor and device for each case, so that neither a lowered mux request nor
        // requests already written reach the next one.
        OpenSensor s;
        ASSERT_TRUE(s.opened);
        ASSERT_TRUE(s.Feed(c.reports));
        EXPECT_EQ(s.devices.Written(), c.requests);
        EXPECT_EQ(s.changes, c.changes);
        EXPECT_EQ(s.sensor->GetReqMuxSize(), c.reqMuxSize);
    }
}

TEST(UsbSensor, StatusReportIsReadIntoTheActualValues)
{
    OpenSensor s;
    ASSERT_TRUE(s.opened);
    // Surplus high bits are set on purpose. Run mode and order keep only bit 0 (0x03 gives 1), the
    // cycle size the low four bits (0x1B gives 0x0B), and the mux sizes the low six (0x55 gives
    // 0x15, 0x4F gives 0x0F).
    ASSERT_TRUE(s.Feed({{0x80, 0x03, 0x1B, 0xFF, 0x55, 0x4F, 0x03, 0xFF}}));
    EXPECT_EQ(s.sensor->GetActRunMode(), 1);
    EXPECT_EQ(s.sensor->GetActCycleSize(), 0x0B);
    EXPECT_EQ(s.sensor->GetActMuxSize(), 0x15);
    EXPECT_EQ(s.sensor->GetActMaxMuxSize(), 0x0F);
    EXPECT_EQ(s.sensor->GetActMuxOrder(), 1);
    // The reported maximum of 15 is below the default request of 32 and pulls it down.
    EXPECT_EQ(s.sensor->GetReqMuxSize(), 0x0F);
}

TEST(UsbSensor, AStatusReportOfTheWrongLengthIsIgnored)
{
    ManualExecutor exec;
    FakeDeviceInterfaces devices;
    TKX5_UsbSensor sensor(exec, devices);
    int changes = 0;
    sensor.OnChange = [&](TObject*) { ++changes; };
    // Every field that is checked below differs from the initial state, so a report taken by
    // mistake would show: cycle 3 against 0, maximum 16 against 32.
    const Bytes report = Status(0, 3, 20, 16, 1);
    sensor.DoStatusPacket(nullptr, 7, report.data());
    // The right length with no data must be ignored as well, not read.
    sensor.DoStatusPacket(nullptr, 8, nullptr);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(sensor.GetActCycleSize(), 0);
    EXPECT_EQ(sensor.GetActMaxMuxSize(), 32);
    EXPECT_EQ(sensor.GetReqMuxSize(), 32);
}

TEST(UsbSensor, RequestSettersClamp)
{
    ManualExecutor exec;
    FakeDeviceInterfaces devices;
    TKX5_UsbSensor sensor(exec, devices);
    EXPECT_EQ(sensor.GetReqRunMode(), 1);
    EXPECT_EQ(sensor.GetReqCycleSize(), 8);
    EXPECT_EQ(sensor.GetReqMuxSize(), 32);
    EXPECT_EQ(sensor.GetReqMuxOrder(), 0);

    // Setter and getter as member pointers, so one loop serves all four settings. Values outside
    // the range are moved to its nearest end: cycle size 0 to 15, mux size 0 to 32, run mode at
    // most 1, mux order at least 0.
    struct Case {
        void (TKX5_UsbSensor::*set)(int);
        int (TKX5_UsbSensor::*get)() const;
        int value;
        int stored;
    };
    for (const Case& c : std::vector<Case>{
             {&TKX5_UsbSensor::SetReqCycleSize, &TKX5_UsbSensor::GetReqCycleSize, 20, 15},
             {&TKX5_UsbSensor::SetReqCycleSize, &TKX5_UsbSensor::GetReqCycleSize, -1, 0},
             {&TKX5_UsbSensor::SetReqMuxSize, &TKX5_UsbSensor::GetReqMuxSize, -5, 0},
             {&TKX5_UsbSensor::SetReqMuxSize, &TKX5_UsbSensor::GetReqMuxSize, 33, 32},
             {&TKX5_UsbSensor::SetReqRunMode, &TKX5_UsbSensor::GetReqRunMode, 2, 1},
             {&TKX5_UsbSensor::SetReqMuxOrder, &TKX5_UsbSensor::GetReqMuxOrder, -3, 0},
             {&TKX5_UsbSensor::SetReqMuxOrder, &TKX5_UsbSensor::GetReqMuxOrder, 1, 1},
         }) {
        (sensor.*c.set)(c.value);
        EXPECT_EQ((sensor.*c.get)(), c.stored) << c.value;
    }
}

TEST(UsbSensor, OpensOnlyWhenTheLinkSelectsUsb)
{
    ManualExecutor exec;
    FakeDeviceInterfaces devices;
    devices.SetPresent(true);
    TKX5_UsbSensor sensor(exec, devices);
    int changes = 0;
    sensor.OnChange = [&](TObject*) { ++changes; };

    sensor.SetComms(tavrel::ctComm1);
    sensor.SetOpen(true);
    EXPECT_TRUE(sensor.GetOpen());
    // The device is present and opening was asked for, yet three presence tests pass without an
    // open: the serial link selection alone holds it back.
    ASSERT_TRUE(exec.PumpUntil([&] { return devices.PresenceTests() >= 3; }, kTimeout));
    EXPECT_EQ(devices.Opens(), 0);
    EXPECT_EQ(changes, 0);

    sensor.SetComms(tavrel::ctUsb);
    ASSERT_TRUE(exec.PumpUntil([&] { return sensor.GetDevOpen() && changes == 1; }, kTimeout));

    // Deselecting USB closes the device but leaves the wish to be open, so GetOpen stays true
    // while GetDevOpen turns false.
    sensor.SetComms(tavrel::ctNone);
    ASSERT_TRUE(exec.PumpUntil([&] { return !sensor.GetDevOpen() && changes == 2; }, kTimeout));
    EXPECT_TRUE(sensor.GetOpen());
}

TEST(UsbSensor, PassesScansOnUnchanged)
{
    OpenSensor s;
    ASSERT_TRUE(s.opened);
    // 0xC6 is a fragment of six bytes without the last flag; 0xCA is 0xC0 | 0x08 | 2, the last one
    // with two bytes. The scan ends at 6 + 2 = 8, so the padding zeros are not part of it.
    ASSERT_TRUE(s.Feed({{0xC6, 0, 1, 2, 3, 4, 5, 6}, {0xCA, 6, 7, 8, 0, 0, 0, 0}}));
    EXPECT_EQ(s.scans, (std::vector<Bytes>{{1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(s.changes, 0);
}

}  // namespace
