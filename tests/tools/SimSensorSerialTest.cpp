#include "driver/link/KX5_SerialSensor.h"
#include "platform/SerialPort.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDirs.h"
#include "tools/simsensor/SensorModel.h"
#include "tools/simsensor/SerialOutput.h"

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_SerialSensor;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PosixSerialPort;
using tavrel::sim::SensorDescription;
using tavrel::sim::SensorModel;
using tavrel::sim::SerialOutput;
using tavrel::sim::SerialOutputOptions;
using tavrel::sim::Touch;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr auto kStreamTimeout = 30s;

// The driver's end: a serial sensor on a real port, polled by its own thread
// through a hand-pumped main thread.
struct Reader {
    Reader(tavrel::TCommType port, tavrel::TBaudType baud)
        : sensor(exec, std::make_unique<PosixSerialPort>())
    {
        sensor.OnScanPacket = [this](TObject*, int n, const uint8_t* d) { packets.emplace_back(d, d + n); };
        sensor.SetComms(port);
        sensor.SetBaud(baud);
        sensor.SetOpen(true);
    }
    bool PumpUntilPackets(size_t n) { return exec.PumpUntil([&] { return packets.size() >= n; }, kStreamTimeout); }
    ManualExecutor exec;
    TKX5_SerialSensor sensor;
    std::vector<Bytes> packets;
};

SensorDescription Sensor(uint32_t seed)
{
    SensorDescription d;
    d.seed = seed;
    d.randomTouches = true;
    d.touches = {Touch{0.25f, 0.75f, 200, 900, 60.0f}};
    return d;
}

TEST(SimSensorSerial, PacketsArriveWholeAtTheLinesRate)
{
    struct Case { uint32_t baud; tavrel::TBaudType type; } cases[] = {{9600, tavrel::bt9600}, {38400, tavrel::bt38400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        SerialOutputOptions o;
        o.port = 2;
        o.baud = c.baud;
        o.scanRate = 40;
        // Taken before the sensor starts its clock, so that the time since
        // bounds the sensor's own.
        const auto before = std::chrono::steady_clock::now();
        SerialOutput sim(Sensor(3), o);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        Reader r(tavrel::ctComm2, c.type);
        ASSERT_TRUE(r.sensor.GetDevOpen());
        const uint64_t sentBeforeOpen = sim.ScansSent();
        const auto msSinceStart = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        };
        const auto begun = [&] { return static_cast<double>(sim.ScansSent() + sim.GarbageSent()); };

        ASSERT_TRUE(r.PumpUntilPackets(40));
        // 9600 baud carries 29 scans of 33 bytes a second, 38400 the 40 asked
        // for. Counted at the sensor, whose schedule is exact: the receiving
        // end sees bursts whenever a busy machine lets it fall behind.
        const double begunNow = begun();  // read before the time: the bound is exact
        EXPECT_LE(begunNow, msSinceStart() / sim.ScanPeriodMs() + 1) << "faster than the line";
        // A slow machine may make it lag; it catches up with its schedule,
        // or after a long stall leaves the missed scans out.
        const auto scheduled = [&] { return begun() + static_cast<double>(sim.ScansSkipped()); };
        EXPECT_TRUE(tavrel::test::WaitUntil([&] { return scheduled() >= 0.3 * msSinceStart() / sim.ScanPeriodMs(); },
                                            kStreamTimeout))
            << "far slower than the line";

        // Every scan sent once the reader listened arrives (the first may be
        // cut by the open), and nothing else.
        const uint64_t sent = sim.ScansSent();
        EXPECT_TRUE(r.exec.PumpUntil([&] { return r.packets.size() + 1 >= sent - sentBeforeOpen; }, kStreamTimeout))
            << r.packets.size() << " packets of " << sent - sentBeforeOpen << " scans";
        EXPECT_LE(r.packets.size(), sim.ScansSent());
        for (const Bytes& p : r.packets) ASSERT_EQ(p.size(), 32u) << "every packet whole";
        EXPECT_EQ(r.sensor.GetLost(), 0);
    }
}

TEST(SimSensorSerial, AtAWrongSpeedNothingValidArrives)
{
    SerialOutputOptions o;
    o.port = 1;
    o.baud = 38400;
    SerialOutput sim(Sensor(4), o);
    ASSERT_TRUE(sim.Start());
    Reader r(tavrel::ctComm1, tavrel::bt9600);
    ASSERT_TRUE(r.sensor.GetDevOpen());
    ASSERT_TRUE(r.exec.PumpUntil([&] { return r.sensor.GetTransferCount() >= 1000; }, kStreamTimeout));
    EXPECT_TRUE(r.packets.empty());
    EXPECT_GT(sim.GarbageSent(), 0u);

    // The reader comes to the right speed: scans from then on.
    r.sensor.SetBaud(tavrel::bt38400);
    ASSERT_TRUE(r.PumpUntilPackets(5));
    EXPECT_EQ(r.packets.back().size(), 32u);
}

TEST(SimSensorSerial, ScansArriveExactlyAsModelledOnCom3At19200)
{
    const SensorDescription desc = Sensor(42);
    SerialOutputOptions o;
    o.port = 3;
    o.baud = 19200;
    SerialOutput sim(desc, o);
    ASSERT_TRUE(sim.Start());
    ASSERT_EQ(std::filesystem::read_symlink(tavrel::test::SerialDir() / "COM3"), sim.SlavePath());
    Reader r(tavrel::ctComm3, tavrel::bt19200);
    ASSERT_TRUE(r.sensor.GetDevOpen());
    ASSERT_TRUE(r.PumpUntilPackets(120)) << "about three seconds of scans, touches included";
    EXPECT_EQ(r.sensor.GetLost(), 0);

    // The same model, asked for the same times, gives the same scans; the
    // reader joined the stream somewhere, so find where and then compare all.
    SensorModel replica(desc);
    uint64_t k = 0;
    Bytes scan;
    for (; k < 100000; ++k) {
        scan = replica.NextScan(sim.ScanTimeMs(k));
        if (scan == r.packets[0]) break;
    }
    ASSERT_LT(k, 100000u) << "the first packet is one of the model's scans";
    for (size_t i = 1; i < r.packets.size(); ++i) {
        ++k;
        ASSERT_EQ(r.packets[i], replica.NextScan(sim.ScanTimeMs(k))) << "packet " << i << ", scan " << k;
    }
    bool touched = false;
    for (uint64_t j = k - r.packets.size() + 1; j <= k; ++j) touched |= !replica.TouchesAt(sim.ScanTimeMs(j)).empty();
    EXPECT_TRUE(touched) << "the compared scans include touches";
}

// A second simulator on a port in use is refused: it would replace the link
// a driver reads through, and remove it when it ends.
TEST(SimSensorSerial, ASecondSimulatorLeavesAPortInUseAlone)
{
    SerialOutputOptions options;
    options.port = 4;
    options.dir = tavrel::test::SerialDir().string();
    SerialOutput first(Sensor(1), options);
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;
    {
        SerialOutput second(Sensor(2), options);
        EXPECT_FALSE(second.Start(&error));
        EXPECT_NE(error.find("already served"), std::string::npos) << error;
    }
    const auto link = tavrel::test::SerialDir() / "COM4";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), first.SlavePath());
    Reader r(tavrel::ctComm4, tavrel::bt9600);
    EXPECT_TRUE(r.PumpUntilPackets(3)) << "the first simulator is still read through COM4";
    first.Stop();

    // Once the first has ended, its port is free again.
    SerialOutput third(Sensor(3), options);
    EXPECT_TRUE(third.Start(&error)) << error;
}

TEST(SimSensorSerial, AnUnknownOptionIsCalledSo)
{
    const std::string program = (tavrel::test::ProgramDir() / "tavrel-simsensor").string();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tavrel-simsensor not built at " << program;
    const auto err = tavrel::test::CaseDir() / "sim.err";
    tavrel::test::ChildProcess sim(program, {"--bogus"}, tavrel::test::ChildStreams().StderrTo(err));
    EXPECT_EQ(sim.Wait(kStreamTimeout), 2);
    std::ifstream in(err);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "tavrel-simsensor: unknown option --bogus");
}

TEST(SimSensorSerial, TheProgramRunsAsADemoSensor)
{
    const std::string program = (tavrel::test::ProgramDir() / "tavrel-simsensor").string();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tavrel-simsensor not built at " << program;
    const std::string dir = tavrel::test::SerialDir().string();
    tavrel::test::ChildProcess sim(program, {"--port", "5", "--baud", "19200", "--dir", dir, "--channels", "20,12",
                                             "--touch", "0.5,0.5,0,100000,70", "--seed", "9"},
                                   tavrel::test::ChildStreams().StdoutTo("/dev/null"));
    ASSERT_TRUE(sim.Started());

    const auto link = tavrel::test::SerialDir() / "COM5";
    const bool linked = tavrel::test::WaitUntil([&] { return std::filesystem::is_symlink(link); }, kStreamTimeout);
    if (linked) {
        Reader r(tavrel::ctComm5, tavrel::bt19200);
        EXPECT_TRUE(r.sensor.GetDevOpen());
        EXPECT_TRUE(r.PumpUntilPackets(10));
        for (const Bytes& p : r.packets) EXPECT_EQ(p.size(), 32u);
    }
    sim.Signal(SIGTERM);
    const int status = sim.Wait(kStreamTimeout);
    ASSERT_NE(status, -1) << "ends when asked";
    ASSERT_TRUE(linked) << "the program links COM5";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the program";
}

}  // namespace
