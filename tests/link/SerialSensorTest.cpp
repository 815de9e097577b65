/*
 * Drives a serial sensor through a fake port and checks how it cuts a byte stream into packets
 * delimited by zeros, counts frames that grow too long, and reports changes of its state. Most
 * tests feed bytes to the port and call DoPoll by hand, so each read happens at a known point.
 * Packets and change notices come back through the two callbacks, which record them in the
 * fixture. The later tests let the executor run queued polls, to check when polling starts and
 * stops and what a queued poll does once its sensor is gone.
 */
#include "driver/link/KX5_SerialSensor.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tavrel::TKX5_SerialSensor;
using tavrel::TObject;
using tavrel::platform::FakeSerialPort;
using tavrel::platform::ManualExecutor;
using Bytes = std::vector<uint8_t>;

namespace {

// Parentheses pick the count-and-value constructor; braces would ask for a list of two elements.
// The default value is not zero, so a run holds no delimiter.
Bytes Repeat(int n, uint8_t value = 7) { return Bytes(n, value); }
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A serial sensor on a fake port, polled by hand (the executor is never
// pumped, so the sensor's own 10 ms polls never run).
struct Rig {
    Rig()
    {
        auto p = std::make_unique<FakeSerialPort>();
        // Taken before the move, since the sensor owns the port from then on. The pointer is for
        // feeding and inspecting the port while the sensor lives.
        port = p.get();
        sensor = std::make_unique<TKX5_SerialSensor>(exec, std::move(p));
        sensor->OnScanPacket = [this](TObject* sender, int length, const uint8_t* data) {
            EXPECT_EQ(sender, sensor.get());
            // Copies the bytes, so a recorded packet doesn't depend on the sensor's buffer after
            // the callback returns.
            packets.emplace_back(data, data + length);
        };
        sensor->OnChange = [this](TObject* sender) {
            EXPECT_EQ(sender, sensor.get());
            ++changes;
        };
    }
    // Choosing the port and opening it raise OnChange themselves, so the count restarts at zero
    // and a test sees just its own changes. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    void OpenOn3()
    {
        sensor->SetComms(tavrel::ctComm3);
        sensor->SetOpen(true);
        ASSERT_TRUE(sensor->GetDevOpen());
        changes = 0;
    }
    // Declared before the sensor, which is built on it: members are destroyed in reverse order, so
    // the executor outlives the sensor.
    ManualExecutor exec;
    FakeSerialPort* port = nullptr;
    std::unique_ptr<TKX5_SerialSensor> sensor;
    std::vector<Bytes> packets;
    int changes = 0;
};

TEST(SerialSensor, FramesByteStreams)
{
    struct Case {
        std::string name;
        std::vector<Bytes> polls;     // what each poll reads
        std::vector<Bytes> packets;   // what must come out
        int lost;
        int changes;                  // OnChange calls over all polls
    };
    // A zero both ends one packet and begins the next, so 0 1 2 | 0 | 3 0 gives {1, 2} and {3}.
    // The limit is 65 bytes: the 66th makes the frame lost, and the rest is skipped up to the next
    // zero. The loss counts at that byte, not at the closing zero: in "losses in two polls" the
    // first poll ends without one and still reports a change, then the second adds two losses (66
    // and 70 bytes) under one change, giving 3 and 2.
    const std::vector<Case> cases = {
        {"one packet", {{0, 5, 6, 7, 0}}, {{5, 6, 7}}, 0, 0},
        {"leading garbage is dropped, not lost", {Cat({Repeat(100, 9), {0, 1, 2, 0}})}, {{1, 2}}, 0, 0},
        {"only zeros", {{0, 0, 0}}, {}, 0, 0},
        {"runs of zeros between packets", {{0, 0, 4, 0, 0, 0, 5, 6, 0, 0}}, {{4}, {5, 6}}, 0, 0},
        {"a one-byte packet", {{0, 255, 0}}, {{255}}, 0, 0},
        {"65 bytes are a packet", {Cat({{0}, Repeat(65), {0}})}, {Repeat(65)}, 0, 0},
        {"66 bytes are lost, the next packet comes", {Cat({{0}, Repeat(66), {0, 3, 3, 0}})}, {{3, 3}}, 1, 1},
        {"a long run loses one frame, then hunts", {Cat({{0}, Repeat(300), {0, 8, 0}})}, {{8}}, 1, 1},
        {"a packet split across polls", {{0, 1, 2}, {3, 4}, {5, 0}}, {{1, 2, 3, 4, 5}}, 0, 0},
        {"split right at the zero", {{0, 1, 2}, {0}, {3, 0}}, {{1, 2}, {3}}, 0, 0},
        {"losses in two polls: one change each", {Cat({{0}, Repeat(66)}), Cat({{0}, Repeat(66), {0}, Repeat(70), {0}})},
         {}, 3, 2},
        {"a 66-byte frame split across polls", {Cat({{0}, Repeat(60)}), Cat({Repeat(6), {0, 9, 0}})}, {{9}}, 1, 1},
        {"nothing waiting", {{}, {}}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.OpenOn3();
        for (const Bytes& chunk : c.polls) {
            // One chunk per poll, so a case's chunk borders are the points where the framing state
            // must carry over.
            r.port->Feed(chunk);
            r.sensor->DoPoll(nullptr);
        }
        EXPECT_EQ(r.packets, c.packets);
        EXPECT_EQ(r.sensor->GetLost(), c.lost);
        EXPECT_EQ(r.changes, c.changes);
        size_t total = 0;
        for (const Bytes& chunk : c.polls) total += chunk.size();
        // Counts raw bytes, including delimiters, leading garbage and lost frames: "one packet"
        // delivers 3 bytes but transfers 5.
        EXPECT_EQ(r.sensor->GetTransferCount(), static_cast<int>(total));
    }
}

TEST(SerialSensor, FramingSurvivesAClose)
{
    Rig r;
    r.OpenOn3();
    r.port->Feed({0, 1, 2});
    r.sensor->DoPoll(nullptr);
    // Closing keeps the half-read frame: 1 2 from before and 3 from after the reopening come out
    // as one packet.
    r.sensor->SetOpen(false);
    r.sensor->SetOpen(true);
    r.port->Feed({3, 0});
    r.sensor->DoPoll(nullptr);
    EXPECT_EQ(r.packets, (std::vector<Bytes>{{1, 2, 3}})) << "the link manager's length check rejects such a packet";
}

TEST(SerialSensor, AClosedPortIsNotRead)
{
    Rig r;
    r.sensor->SetComms(tavrel::ctComm3);
    r.port->Feed({0, 1, 0});
    r.sensor->DoPoll(nullptr);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(r.changes, 1) << "only the change of port";
}

TEST(SerialSensor, ChangesOfPortSpeedAndOpenState)
{
    Rig r;
    EXPECT_EQ(r.sensor->GetComms(), tavrel::ctNone);
    EXPECT_EQ(r.sensor->GetBaud(), tavrel::bt9600);

    r.sensor->SetComms(tavrel::ctNone);
    EXPECT_EQ(r.changes, 0) << "same port";

    r.port->openable = false;
    r.sensor->SetOpen(true);
    EXPECT_FALSE(r.sensor->GetDevOpen());
    EXPECT_EQ(r.changes, 0) << "opening no port changes nothing";
    // The request made by SetOpen(true) still stands, so a change of port tries to open the new
    // one at once. That attempt fails here and succeeds on the next port below.
    r.sensor->SetComms(tavrel::ctComm2);
    EXPECT_FALSE(r.sensor->GetDevOpen());
    EXPECT_EQ(r.changes, 1) << "another port, even one that fails to open";

    r.port->openable = true;
    r.sensor->SetComms(tavrel::ctComm4);
    EXPECT_TRUE(r.sensor->GetDevOpen());
    EXPECT_EQ(r.port->lastPort, 4);
    EXPECT_EQ(r.changes, 2) << "one change for port and open state together";

    // The port is open, so the new speed reaches it immediately, without a close and reopen by the
    // caller.
    r.sensor->SetBaud(tavrel::bt38400);
    EXPECT_EQ(r.port->lastSettings.baud, 38400u);
    EXPECT_EQ(r.changes, 3);
    r.sensor->SetBaud(tavrel::bt38400);
    EXPECT_EQ(r.changes, 3);

    r.sensor->SetDevOpen(false);
    EXPECT_TRUE(r.sensor->GetOpen()) << "DevOpen leaves the request as it is";
    EXPECT_EQ(r.changes, 4);
    // Withdraws the request only. The device was closed by the line above, so there is no open
    // state left to change.
    r.sensor->SetOpen(false);
    EXPECT_EQ(r.changes, 4) << "already closed";
}

TEST(SerialSensor, SetLostClearsWithoutAChange)
{
    Rig r;
    r.OpenOn3();
    r.port->Feed(Cat({{0}, Repeat(66)}));
    r.sensor->DoPoll(nullptr);
    ASSERT_EQ(r.sensor->GetLost(), 1);
    r.sensor->SetLost(0);
    EXPECT_EQ(r.sensor->GetLost(), 0);
    // The one change comes from the loss during the poll; SetLost adds none.
    EXPECT_EQ(r.changes, 1);
}

TEST(SerialSensor, AFailedReadClosesThePortAndIsNeverCounted)
{
    Rig r;
    r.OpenOn3();
    r.port->Feed({0, 1, 2, 0});
    r.sensor->DoPoll(nullptr);
    ASSERT_EQ(r.sensor->GetTransferCount(), 4);
    // Makes the next read fail, which closes the port and resets the transfer count from 4 to 0.
    r.port->FeedFailure();
    r.sensor->DoPoll(nullptr);
    EXPECT_FALSE(r.sensor->GetDevOpen());
    EXPECT_TRUE(r.sensor->GetOpen()) << "still requested";
    EXPECT_EQ(r.sensor->GetTransferCount(), 0);
    EXPECT_EQ(r.changes, 1) << "the open state changed";
    r.sensor->DoPoll(nullptr);
    EXPECT_EQ(r.changes, 1) << "no retry by itself";

    // A new request opens it again.
    r.sensor->SetOpen(true);
    // GetOpen was still true before this call, so SetOpen must act on a repeated request and not
    // return early because the value is the same.
    EXPECT_TRUE(r.sensor->GetDevOpen());
    EXPECT_EQ(r.changes, 2);
}

TEST(SerialSensor, PollsByItselfEveryTenMilliseconds)
{
    Rig r;
    r.OpenOn3();
    r.port->Feed({0, 1, 2, 0});
    // Pumping runs the polls the sensor queued itself; DoPoll is not called here. Five seconds is
    // only the ceiling for a slow machine.
    ASSERT_TRUE(r.exec.PumpUntil([&] { return !r.packets.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(r.packets[0], (Bytes{1, 2}));
}

// Nothing to read on a closed port, so a driver without a sensor idles.
TEST(SerialSensor, PollsOnlyWhileThePortIsOpen)
{
    Rig r;
    EXPECT_FALSE(r.sensor->GetPolling()) << "closed from the start";
    r.OpenOn3();
    EXPECT_TRUE(r.sensor->GetPolling());
    r.port->FeedFailure();
    r.sensor->DoPoll(nullptr);
    ASSERT_FALSE(r.sensor->GetDevOpen());
    EXPECT_FALSE(r.sensor->GetPolling()) << "closed by a failed read";
    r.sensor->SetOpen(true);
    EXPECT_TRUE(r.sensor->GetPolling());
    r.port->Feed({0, 1, 2, 0});
    ASSERT_TRUE(r.exec.PumpUntil([&] { return !r.packets.empty(); }, std::chrono::seconds(5)));
    r.sensor->SetOpen(false);
    EXPECT_FALSE(r.sensor->GetPolling());
}

TEST(SerialSensor, DestroyedWithAPollQueued)
{
    Rig r;
    r.OpenOn3();
    r.port->Feed({0, 1, 2, 0});
    // Waits without pumping, so the poll is queued but has not run when the sensor is destroyed.
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return r.exec.Queued() > 0; }, std::chrono::seconds(5)));
    r.sensor.reset();
    // The queued poll runs after its sensor is gone and must do nothing, although bytes were
    // waiting.
    r.exec.RunPending();
    EXPECT_TRUE(r.packets.empty());
}

}  // namespace
