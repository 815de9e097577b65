// The stand-alone serial link on a real pseudo-terminal, with the simulated
// sensor on the other end and the link's own poll thread running.
#include "driver/link/KX5_Comms.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SerialOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tavrel {
namespace {

constexpr auto kStreamTimeout = 30s;  // generous: sanitizer builds on a busy machine
using Bytes = std::vector<uint8_t>;

sim::SensorDescription Sensor()
{
    sim::SensorDescription d;
    d.xChannels = 12;
    d.yChannels = 12;
    d.seed = 21;
    return d;
}

// The link with its real poller; the test's thread is the main thread and
// runs the polls while it pumps.
struct LiveLink {
    LiveLink() : link(exec, clock, std::make_unique<platform::PosixSerialPort>())
    {
        link.OnRawData = [this](TObject*, int n, const uint8_t* d) {
            if (n == 0) return;
            packets.emplace_back(d, d + n);
        };
    }
    void Open(TCommType port, TBaudType baud)
    {
        link.SetPortA(port);
        link.SetBaud(baud);
        link.SetReqOpen1(true);
    }
    bool PumpUntilPackets(size_t n)
    {
        return exec.PumpUntil(
            [&] {
                validSeen = validSeen || link.GetValid();
                if (validSeen && !link.GetValid()) ++validDrops;
                return packets.size() >= n;
            },
            kStreamTimeout);
    }

    platform::ManualExecutor exec;
    platform::SystemTickClock clock;
    TKX5_Comms link;
    std::vector<Bytes> packets;
    bool validSeen = false;
    int validDrops = 0;
};

// Every packet the link passes on must be one of the sensor's scans, in the
// order sent with none repeated: rebuilt with a model of the same
// description. Returns how many scans lay between the first and the last.
int MatchScans(const sim::SerialOutput& sensor, const std::vector<Bytes>& packets, std::string* why)
{
    sim::SensorModel model(Sensor());
    std::vector<Bytes> scans;
    const uint64_t sent = sensor.ScansSent() + sensor.GarbageSent() + 2;
    for (uint64_t k = 0; k < sent; ++k) scans.push_back(model.NextScan(sensor.ScanTimeMs(k)));
    size_t at = 0;
    size_t first = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        while (at < scans.size() && scans[at] != packets[i]) ++at;
        if (at == scans.size()) {
            *why = "packet " + std::to_string(i) + " is no scan that followed the one before";
            return -1;
        }
        if (i == 0) first = at;
        ++at;
    }
    return static_cast<int>(at - first);
}

TEST(CommsSim, PassesOnTheSensorsScansAndStaysValid)
{
    sim::SerialOutputOptions o;
    o.port = 2;
    o.baud = 38400;
    o.scanRate = 25;  // a packet in 7 ms every 40 ms: most polls find no bytes
    sim::SerialOutput sensor(Sensor(), o);
    std::string error;
    ASSERT_TRUE(sensor.Start(&error)) << error;

    LiveLink live;
    live.Open(ctComm2, bt38400);
    ASSERT_TRUE(live.link.GetDevOpen());
    ASSERT_TRUE(live.PumpUntilPackets(45)) << live.packets.size() << " packets";
    EXPECT_EQ(live.link.GetLength(), 24);
    EXPECT_TRUE(live.link.GetActive());
    EXPECT_EQ(live.validDrops, 0) << "Valid fell during a healthy stream";
    ASSERT_TRUE(live.exec.PumpUntil([&] { return live.link.GetRate() > 0; }, kStreamTimeout));

    std::string why;
    const int span = MatchScans(sensor, live.packets, &why);
    EXPECT_GE(span, 45) << why;
    // A poll that a busy machine held back long enough finds a backlog and
    // skips it, counting it lost; otherwise nothing is lost. Each loss stands
    // for a packet's room of bytes, more than one scan.
    const int skipped = span - static_cast<int>(live.packets.size());
    EXPECT_GE(live.link.GetLost(), 0);
    EXPECT_LE(live.link.GetLost(), skipped) << "losses counted where no scan was skipped";
}

// The main thread stalls while the sensor goes on sending: the next poll
// finds a backlog, skips all but its last packets, and what it passes on is
// still whole scans of the sensor.
TEST(CommsSim, ABacklogIsSkippedAndOnlyWholeScansPass)
{
    sim::SerialOutputOptions o;
    o.port = 4;
    o.baud = 38400;
    sim::SerialOutput sensor(Sensor(), o);
    std::string error;
    ASSERT_TRUE(sensor.Start(&error)) << error;

    LiveLink live;
    live.Open(ctComm4, bt38400);
    ASSERT_TRUE(live.PumpUntilPackets(10));

    // No polls run while the test does not pump: wait for 20 scans (500
    // bytes, over seven packets of 65) to pile up in the line.
    const uint64_t before = sensor.ScansSent();
    ASSERT_TRUE(test::WaitUntil([&] { return sensor.ScansSent() >= before + 20; }, kStreamTimeout));
    const size_t passed = live.packets.size();
    ASSERT_TRUE(live.exec.PumpUntil([&] { return live.link.GetLost() > 0; }, kStreamTimeout));
    ASSERT_TRUE(live.PumpUntilPackets(passed + 20));

    std::string why;
    const int span = MatchScans(sensor, live.packets, &why);
    EXPECT_GT(span, static_cast<int>(live.packets.size())) << why << ": scans were skipped";
    EXPECT_TRUE(live.link.GetValid());
}

// Read at the wrong speed the sensor's bytes hold no packet: the link is
// active but never valid and passes nothing on, until the speed is right.
TEST(CommsSim, AWrongSpeedPassesNothingUntilCorrected)
{
    sim::SerialOutputOptions o;
    o.port = 1;
    o.baud = 19200;
    sim::SerialOutput sensor(Sensor(), o);
    std::string error;
    ASSERT_TRUE(sensor.Start(&error)) << error;

    LiveLink live;
    live.Open(ctComm1, bt9600);
    bool everValid = false;
    ASSERT_TRUE(live.exec.PumpUntil(
        [&] {
            everValid = everValid || live.link.GetValid();
            return live.link.GetActive() && sensor.GarbageSent() >= 20;
        },
        kStreamTimeout));
    EXPECT_FALSE(everValid);
    EXPECT_TRUE(live.packets.empty());
    EXPECT_EQ(live.link.GetLength(), 0);

    live.link.SetBaud(bt19200);  // applied to the open port at once
    ASSERT_TRUE(live.PumpUntilPackets(10));
    EXPECT_EQ(live.link.GetLength(), 24);
    std::string why;
    EXPECT_GE(MatchScans(sensor, live.packets, &why), 10) << why;
}

}  // namespace
}  // namespace tavrel
