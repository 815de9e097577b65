// The sensor link's packet check, statistics, requests and variables, on a
// manual clock with the polls run by hand.
#include "tests/link/CommsARig.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using test::LinkRig;

// Packet lengths are 0 or more, so -1 cannot be mistaken for one; 0 stands for an empty packet.
constexpr int kNotice = -1;  // in a sequence: a sensor reports a change

// The expected counts follow one rule: a packet passes when it has 8 to 64 bytes and the three
// before it had the same length. Five of 20 therefore give three bad and two passed. A single 21
// among them is bad itself and spoils the next three 20s, which makes 3 + 1 + 3 = 7. An empty
// packet breaks the run in the same way but is not counted as bad, hence 3 + 3 = 6.
TEST(CommsA, PacketLengthSequences)
{
    struct Case {
        const char* what;
        std::vector<int> in;   // packet lengths, kNotice for a sensor's change
        std::vector<int> out;  // what leaves the link
        int bad;
        bool valid;
        int length;
    };
    const std::vector<int> r20 = {20, 20, 20, 20, 20};
    const std::vector<Case> cases = {
        {"five of 20", r20, {20, 20}, 3, true, 20},
        {"a 21 among 20s", {20, 20, 20, 20, 21, 20, 20, 20, 20}, {20, 20}, 7, true, 20},
        {"7 bytes", {7, 7, 7, 7, 7}, {}, 5, false, 0},
        {"65 bytes", {65, 65, 65, 65, 65}, {}, 5, false, 0},
        {"8 bytes", {8, 8, 8, 8}, {8}, 3, true, 8},
        {"64 bytes", {64, 64, 64, 64}, {64}, 3, true, 64},
        {"length changes mid-stream", {30, 30, 30, 30, 30, 24, 24, 24, 24, 24}, {30, 30, 24, 24}, 6, true, 24},
        {"a change back and forth", {30, 30, 30, 30, 24, 30, 30, 30, 30}, {30, 30}, 7, true, 30},
        {"an empty packet", {20, 20, 20, 20, 0, 20, 20, 20, 20}, {20, 20}, 6, true, 20},
        {"an empty packet ends it", {20, 20, 20, 20, 0}, {20}, 3, false, 0},
        // The length history outlives a notice: the stream resumes at once.
        {"a notice mid-stream", {20, 20, 20, 20, kNotice, 20}, {20, 0, 20}, 3, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkRig rig;
        for (int n : c.in) {
            // A notice puts a 0 into out, whereas an empty packet leaves no entry there.
            if (n == kNotice) rig.link->DoChange(nullptr);
            else rig.Packet(n);
        }
        EXPECT_EQ(rig.out, c.out);
        EXPECT_EQ(rig.link->GetBadPacketCounter(), c.bad);
        EXPECT_EQ(rig.link->GetValid(), c.valid);
        EXPECT_EQ(rig.link->GetLength(), c.length);
        // The packet counter takes in bad packets but neither empty ones nor notices, so only
        // lengths above 0 are added up.
        int positive = 0;
        for (int n : c.in) positive += n > 0;
        EXPECT_EQ(rig.link->GetPacketCounter(), positive);
    }
}

// Compares addresses, not contents: the handler must be given the very buffer the sensor handed
// in, with no copy between.
TEST(CommsA, PassesTheSensorsBytesOnUntouched)
{
    LinkRig rig;
    const uint8_t packet[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t* seen = nullptr;
    rig.link->OnRawData = [&](TObject*, int n, const uint8_t* d) {
        if (n > 0) seen = d;
    };
    // Four packets are needed, as the first three only fill the length history and are rejected.
    for (int i = 0; i < 4; ++i) rig.link->DoScanPacket(&rig.link->UsbSensor(), 8, packet);
    EXPECT_EQ(seen, packet);
}

// Polls every 100 ms from construction: statistics second k ends at poll
// 10k + 1 (the first at 1100 ms, then every 1000 ms).
TEST(CommsA, RateIsAcceptedPacketsOverTheWindow)
{
    // A start of 0xFFFFFC00 lies 1024 ms before the 32-bit tick wraps, so the wrap falls between
    // poll 10 and poll 11.
    struct Case { uint32_t start; int accepted; int rate; };
    const Case cases[] = {
        {0, 150, 100},
        {0, 149, 99},              // floored
        {0xFFFFFC00u, 150, 100},   // the window spans the clock's wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.accepted);
        LinkRig rig(c.start);
        // Six polls without packets take the clock to 600 ms. A window opening there is 500 ms old
        // at poll 11 and 1500 ms old at poll 21, the two polls at which a second ends.
        for (int i = 0; i < 6; ++i) {
            rig.clock.Advance(100);
            rig.link->DoPoll(nullptr);
        }
        // The window opens with the first packet after the no-data state.
        for (int i = 0; i < 3; ++i) rig.Packet(20);
        // Counts accepted packets only. The three above were rejected for want of a history, but
        // the first of them opened the window; without them, three of the packets below would be
        // rejected instead.
        int fed = 0;
        for (int poll = 7; poll <= 21; ++poll) {
            rig.clock.Advance(100);
            // Running total due by this poll, spread over 15 polls. With 150 it is 10 at poll 7
            // and 150 at poll 21; with 149 it starts at 9 and still ends exactly at 149.
            const int now = c.accepted * (poll - 6) / 15;
            for (; fed < now; ++fed) rig.Packet(20);
            rig.link->DoPoll(nullptr);
            if (poll == 11) {
                EXPECT_EQ(rig.link->GetRate(), 0) << "a window of 500 ms is too short";
            }
        }
        EXPECT_EQ(fed, c.accepted);
        EXPECT_EQ(rig.link->GetRate(), c.rate) << "1500 ms window";
        EXPECT_EQ(rig.Var("Rate")->ValueInt(), c.rate);
    }
}

TEST(CommsA, NoDataHoldsTheRateAtZeroUntilTheStreamResumes)
{
    LinkRig rig;
    // The packets go in after the clock moves and before the poll, so the first window opens at
    // 100 ms, not at 0.
    auto poll = [&](int n, int perPoll) {
        for (int i = 0; i < n; ++i) {
            rig.clock.Advance(100);
            for (int k = 0; k < perPoll; ++k) rig.Packet(20);
            rig.link->DoPoll(nullptr);
        }
    };
    // Seconds end at polls 11 (window 1000 ms: not yet) and 21: 102 accepted
    // packets over 2000 ms.
    poll(21, 5);
    // 105 packets less the three that fill the history are 102, and 102 * 1000 / 2000 is 51.
    EXPECT_EQ(rig.link->GetRate(), 51);

    rig.link->DoChange(nullptr);
    EXPECT_EQ(rig.link->GetRate(), 0) << "at once";
    // A statistics second ends at poll 31, within this silence, and the packets counted before the
    // notice must not bring a rate back.
    poll(15, 0);
    EXPECT_EQ(rig.link->GetRate(), 0) << "no packets, no rate";
    // Packets again from poll 37 on (the length history kept, so all are
    // accepted); the seconds end at 41 (window 400 ms, too short) and 51:
    // 75 packets over 1400 ms.
    poll(5, 5);
    EXPECT_EQ(rig.link->GetRate(), 0);
    poll(10, 5);
    // 75 * 1000 / 1400 is 53.57, floored. The silent polls are not part of the window, which
    // opened anew at poll 37.
    EXPECT_EQ(rig.link->GetRate(), 53);
}

TEST(CommsA, ActiveNeedsMoreThanTenPacketsInASecond)
{
    struct Case { int packets; bool active; };
    for (const Case& c : {Case{10, false}, Case{11, true}}) {
        SCOPED_TRACE(c.packets);
        LinkRig rig;
        for (int poll = 1; poll <= 11; ++poll) {
            rig.clock.Advance(100);
            // Bad and good packets count alike.
            if (poll == 5) {
                // The lengths alternate, so no four in a row agree and every one of these packets
                // is rejected. Eleven of them still make the link active.
                for (int i = 0; i < c.packets; ++i) rig.Packet(i % 2 ? 20 : 21);
            }
            rig.link->DoPoll(nullptr);
        }
        EXPECT_EQ(rig.link->GetActive(), c.active);
        EXPECT_EQ(rig.Var("Active")->ValueBool(), c.active);
        // The next second without packets.
        for (int poll = 0; poll < 10; ++poll) {
            // The count starts again with each second, so ten silent polls are enough to end the
            // activity.
            rig.clock.Advance(100);
            rig.link->DoPoll(nullptr);
        }
        EXPECT_FALSE(rig.link->GetActive());
    }
}

// One poll adds at most 1000 ms to the running second, however long the thread was held up. The
// jump of 5000 ms counts as 1000, which does not end the first second yet; the next 100 ms make it
// 1100 and end it with its 11 packets.
TEST(CommsA, AStalledMainThreadEndsOneSecondPerPoll)
{
    LinkRig rig;
    for (int i = 0; i < 11; ++i) rig.Packet(20);
    rig.clock.Advance(5000);
    rig.link->DoPoll(nullptr);  // counts 1000 ms: no second ends yet
    EXPECT_FALSE(rig.link->GetActive());
    rig.clock.Advance(100);
    rig.link->DoPoll(nullptr);
    EXPECT_TRUE(rig.link->GetActive());
}

// Runs whole statistics seconds: n of them, 10 polls each after the first.
struct SecondsRig : LinkRig {
    // Seconds completed so far. The tests use the total to land exactly on the end of a 61-second
    // bucket.
    int seconds = 0;
    void Seconds(int n)
    {
        for (int i = 0; i < n; ++i) {
            const int polls = seconds == 0 ? 11 : 10;
            for (int p = 0; p < polls; ++p) {
                clock.Advance(100);
                link->DoPoll(nullptr);
            }
            ++seconds;
        }
    }
};

TEST(CommsA, LossesOfTheLastFiveBuckets)
{
    SecondsRig rig;
    // The sensors' loss counts are set by hand here; the frames themselves
    // are lost on the line in RealFramesLostOnTheLineAreCounted.
    rig.port->existing = {1};
    // With no sensor the port opens but yields no bytes, so the loss count changes only through
    // SetLost.
    rig.port->sensorPort = 0;
    rig.link->SetPortA(ctComm1);
    rig.link->SetReqOpen1(true);
    ASSERT_TRUE(rig.link->GetDevOpen());
    rig.Seconds(1);
    EXPECT_TRUE(rig.Var("DevOpen")->ValueBool());
    // SetLost sets the sensor's running total, while the history takes its growth: totals of 2, 5
    // and 9 add 2, 3 and 4.
    rig.link->SerialSensor().SetLost(2);
    rig.Seconds(1);
    EXPECT_EQ(rig.link->GetLost(), 2);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 2);

    // Three more in the last second of the first bucket (61 seconds): the
    // ending bucket keeps them.
    rig.Seconds(58);
    // Second 61 both picks up this rise and ends the bucket. The rise has to be added first, or
    // these three would fall into the second bucket and leave the history one bucket too late.
    rig.link->SerialSensor().SetLost(5);
    rig.Seconds(1);
    ASSERT_EQ(rig.seconds, 61);
    EXPECT_EQ(rig.link->GetLost(), 5);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 5);

    // Four more in the second bucket.
    rig.Seconds(30);
    rig.link->SerialSensor().SetLost(9);
    rig.Seconds(1);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 9);

    // The first bucket leaves the history after five buckets, the second one
    // bucket later.
    rig.Seconds(5 * 61 - rig.seconds - 1);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 9);
    rig.Seconds(1);
    // At second 304 both buckets still counted, 5 + 4. Second 305 drops the 5, and second 366
    // drops the 4.
    EXPECT_EQ(rig.link->GetLostFiveMin(), 4);
    rig.Seconds(61);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 0);
    // The running total has no window, so it stays at 9 when the history is empty.
    EXPECT_EQ(rig.link->GetLost(), 9);
    EXPECT_EQ(rig.Var("LostFiveMin")->ValueInt(), 0);
}

TEST(CommsA, LossesAboveAThousandAreClearedAtTheBoundary)
{
    SecondsRig rig;
    rig.Seconds(10);
    // The total is above the limit from here on, but clearing waits for the end of the bucket, so
    // it still stands at second 60.
    rig.link->SerialSensor().SetLost(1200);
    rig.Seconds(50);
    EXPECT_EQ(rig.link->GetLost(), 1200);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 1200);
    rig.Seconds(1);  // second 61: the boundary
    EXPECT_EQ(rig.link->GetLost(), 0);
    EXPECT_EQ(rig.Var("Lost")->ValueInt(), 0);
    EXPECT_EQ(rig.link->SerialSensor().GetLost(), 0);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 1200) << "the history keeps them";
    // The value that growth is measured from went back to 0 as well, so 7 counts as seven new
    // losses: 1200 + 7. Measured from 1200, it would be a fall.
    rig.link->SerialSensor().SetLost(7);
    rig.Seconds(1);
    EXPECT_EQ(rig.link->GetLost(), 7);
    EXPECT_EQ(rig.link->GetLostFiveMin(), 1207);
}

TEST(CommsA, RealFramesLostOnTheLineAreCounted)
{
    SecondsRig rig;
    rig.port->existing = {1};
    rig.port->sensorPort = 1;
    rig.port->sensorBaud = 38400;  // the reader stays at 9600: misframed bytes
    rig.link->SetPortA(ctComm1);
    rig.link->SetReqOpen1(true);
    // Twenty polls of 10 ms put 768 bytes on the line (200 * 38400 / 10000). The mismatched reader
    // sees a zero only at each hundredth, so several overlong frames end within this loop.
    for (int i = 0; i < 20; ++i) {
        rig.clock.Advance(10);
        rig.link->SerialSensor().DoPoll(nullptr);
    }
    const int lost = rig.link->SerialSensor().GetLost();
    ASSERT_GT(lost, 0);
    // Seconds polls the link but not the serial sensor, so the sensor's count stands still for the
    // comparison.
    rig.Seconds(1);
    EXPECT_EQ(rig.link->GetLost(), lost);
}

TEST(CommsA, ResetTwiceReopensOnceTwoSecondsAfterTheFirst)
{
    LinkRig rig;
    rig.port->existing = {2};
    rig.link->SetPortA(ctComm2);
    rig.link->SetReqOpen1(true);
    ASSERT_TRUE(rig.link->GetDevOpen());
    rig.out.clear();

    rig.link->Reset(nullptr);
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_FALSE(rig.link->GetReqOpen2());
    EXPECT_EQ(rig.out, (std::vector<int>{0, 0})) << "the port's close and the request";
    rig.out.clear();
    for (int poll = 1; poll <= 20; ++poll) {
        rig.clock.Advance(100);
        // The second Reset, at 1000 ms, must neither send notices nor restart the wait. A restart
        // would move the reopening from poll 20 to poll 30.
        if (poll == 10) rig.link->Reset(nullptr);  // under way: nothing
        rig.link->DoPoll(nullptr);
        if (poll < 20) {
            ASSERT_FALSE(rig.link->GetDevOpen()) << poll;
            ASSERT_TRUE(rig.out.empty()) << poll;
        }
    }
    EXPECT_TRUE(rig.link->GetDevOpen());
    EXPECT_TRUE(rig.link->GetReqOpen2());
    EXPECT_EQ(rig.out, (std::vector<int>{0, 0}));
    rig.out.clear();
    // The attempts include failed opens, so a further try of either kind would show. The 4 seconds
    // polled below are longer than the wait of a reopening left over from the second Reset.
    const size_t opens = rig.port->attempts.size();
    for (int poll = 0; poll < 40; ++poll) {
        rig.clock.Advance(100);
        rig.link->DoPoll(nullptr);
    }
    EXPECT_EQ(rig.port->attempts.size(), opens) << "one reopen only";
    EXPECT_TRUE(rig.out.empty());
}

TEST(CommsA, ResetWithDetectionOnOnlySendsTheNotices)
{
    LinkRig rig;
    rig.link->SetAutoDetect(true);
    rig.link->SetReqOpen3(false);
    rig.out.clear();
    rig.link->Reset(nullptr);
    // No port is open here, so the single 0 comes from the request alone. Resetting an open port
    // with detection off gives two.
    EXPECT_EQ(rig.out, (std::vector<int>{0}));
    EXPECT_EQ(rig.link->GetRate(), 0);
}

// The devices open when ReqOpen1 and ReqOpen2 both hold and, with detection on, ReqOpen3 as well.
// ReqOpen2 is already true after construction, so ReqOpen1 decides at first.
TEST(CommsA, OpenRequestsCombine)
{
    LinkRig rig;
    rig.port->existing = {4};
    rig.link->SetPortA(ctComm4);
    EXPECT_FALSE(rig.link->GetDevOpen()) << "ReqOpen1 is false at construction";

    rig.link->SetReqOpen1(true);
    EXPECT_TRUE(rig.link->GetDevOpen());
    EXPECT_TRUE(rig.Var("ReqOpen")->ValueBool());

    // A settings load: closed during it, open after it.
    rig.link->SetReqOpen2(false);
    EXPECT_FALSE(rig.link->GetDevOpen());
    rig.link->SetReqOpen2(true);
    EXPECT_TRUE(rig.link->GetDevOpen());

    // Every call sends the notice, also without effect on the devices.
    rig.out.clear();
    rig.link->SetReqOpen2(true);
    rig.link->SetReqOpen3(false);
    EXPECT_EQ(rig.out, (std::vector<int>{0, 0}));
    EXPECT_TRUE(rig.link->GetDevOpen()) << "ReqOpen3 counts only with detection on";

    // Closing clears Active and Valid.
    for (int i = 0; i < 4; ++i) rig.Packet(20);
    ASSERT_TRUE(rig.link->GetValid());
    rig.link->SetReqOpen1(false);
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_FALSE(rig.link->GetValid());
    // The variable follows within the closing call; no poll runs in between.
    EXPECT_FALSE(rig.Var("Valid")->ValueBool());
}

TEST(CommsA, PortAndSpeedGoToTheSensors)
{
    LinkRig rig;
    rig.port->existing = {5};
    // With the request made first, SetPortA already opens the port at 9600 and SetBaud opens it
    // again at 38400. That is why the last attempt is the one compared.
    rig.link->SetReqOpen1(true);
    rig.link->SetPortA(ctComm5);
    rig.link->SetBaud(bt38400);
    EXPECT_EQ(rig.link->GetPort(), ctComm5);
    EXPECT_EQ(rig.link->SerialSensor().GetComms(), ctComm5);
    EXPECT_EQ(rig.link->UsbSensor().GetComms(), ctComm5);
    EXPECT_EQ(rig.link->GetBaud(), bt38400);
    EXPECT_EQ(rig.Var("Port")->ValueInt(), ctComm5);
    EXPECT_EQ(rig.Var("Baud")->ValueInt(), bt38400);
    ASSERT_FALSE(rig.port->attempts.empty());
    EXPECT_EQ(rig.port->attempts.back().port, 5);
    EXPECT_EQ(rig.port->attempts.back().baud, 38400u);
    EXPECT_TRUE(rig.link->GetDevOpen());

    // Moving to USB has to close the COM port while the open request passes to the USB sensor. The
    // test adds no USB device, so the request is checked and not an open device.
    rig.link->SetPortA(ctUsb);
    EXPECT_FALSE(rig.link->SerialSensor().GetDevOpen());
    EXPECT_TRUE(rig.link->UsbSensor().GetOpen());
    EXPECT_EQ(rig.Var("Port")->ValueInt(), ctUsb);
}

// The USB count is not cleared when its device closes, so after days on USB
// a switch to a serial port adds the two: the sum stops at the top.
TEST(CommsA, TransferCountOfBothSensorsStopsAtTheTop)
{
    LinkRig rig;
    // INT_MAX - 5 plus 100 does not fit an int, and signed overflow is undefined in C++, so the
    // limit has to act before the sum is formed. Adding 3 still fits and must give the exact sum.
    rig.link->UsbSensor().SetTransferCount(INT_MAX - 5);
    rig.link->SerialSensor().SetTransferCount(100);
    EXPECT_EQ(rig.link->GetTransferCount(), INT_MAX);
    rig.link->SerialSensor().SetTransferCount(3);
    EXPECT_EQ(rig.link->GetTransferCount(), INT_MAX - 2);
}

// The link's variables as the panel and the settings file meet them.
class CommsAShared : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link declares its variables while it is built, so the rig has to exist before
        // sharing is activated.
        rig = std::make_unique<LinkRig>();
        ASSERT_TRUE(sharing.Activate());
    }
    // Members are destroyed in reverse order, which would end sharing before the rig. The reset
    // lets the link go first.
    void TearDown() override { rig.reset(); }
    TShareVarBase* Var(const char* name) { return LinkRig::Var(name); }

    std::unique_ptr<LinkRig> rig;
    test::HandPolledSharing sharing;
};

TEST(CommsAVariables, AreDeclaredInOrderWithTheirInitialValues)
{
    LinkRig rig;
    struct Declared { std::string name; std::string type; bool saveable; int initial; };
    // For a Boo, initial holds 0 or 1. Port is saved although Baud is not, because a later search
    // begins at the port found last time.
    std::vector<Declared> expected = {
        {"ReqPort", "Int", true, ctNone},      {"Port", "Int", true, ctNone},
        {"ReqBaud", "Int", true, bt9600},      {"Baud", "Int", false, bt9600},
        {"CycleSize", "Int", true, 8},         {"Advanced", "Boo", true, 1},
        {"ReqMuxSize", "Int", true, 32},       {"MuxOrder", "Int", true, 0},
        {"ReqOpen", "Boo", true, 0},           {"DevOpen", "Boo", false, 0},
        {"Active", "Boo", false, 0},           {"Valid", "Boo", false, 0},
        {"Length", "Int", false, 0},           {"Lost", "Int", false, 0},
        {"LostFiveMin", "Int", false, 0},      {"Rate", "Int", false, 0},
        {"AutoDetect", "Boo", true, 0},        {"AutoDetectBusy", "Boo", false, 0},
    };
    for (int i = 1; i <= 8; ++i) expected.push_back({"AutoDetectCom" + std::to_string(i), "Boo", true, 1});
    expected.push_back({"AutoDetectUSB", "Boo", true, 0});

    // Filtering keeps the registry's order, so each index checks position as well as name. The
    // sizes are asserted equal before the loop, which indexes comm by the length of expected.
    std::vector<TShareVarBase*> comm;
    for (TShareVarBase* v : TShareManBase::Existing()->Registry())
        if (v->SecName() == "Comm") comm.push_back(v);
    ASSERT_EQ(comm.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Declared& d = expected[i];
        TShareVarBase* v = comm[i];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(v->VarName(), d.name);
        EXPECT_EQ(v->GetVarType(), d.type);
        EXPECT_EQ(v->VarCount(), 1);
        EXPECT_EQ(v->Saveable(), d.saveable);
        EXPECT_EQ(d.type == "Int" ? v->ValueInt() : int{v->ValueBool()}, d.initial);
        EXPECT_FALSE(static_cast<bool>(v->OnPoll)) << "no variable has a poll handler";
    }
}

TEST_F(CommsAShared, StateIsPublishedWithASignalOnlyWhenItChanges)
{
    sharing.Clear();
    // Three of the six packets are accepted, but only the first of them changes Valid and Length,
    // hence one signal each.
    for (int i = 0; i < 6; ++i) rig->Packet(20);
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(Var("Valid")), 1);
    EXPECT_EQ(sharing.Signals(Var("Length")), 1);
    EXPECT_EQ(Var("Length")->ValueInt(), 20);

    // DevOpen: at the statistics second, and only when it differs.
    rig->port->existing = {1};
    rig->link->SetPortA(ctComm1);
    rig->link->SetReqOpen1(true);
    // Port and ReqOpen were set before this Clear, yet their signals are expected below: they go
    // out at the next Poll, not at the setting.
    sharing.Clear();
    for (int i = 0; i < 11; ++i) {
        rig->clock.Advance(100);
        rig->link->DoPoll(nullptr);
    }
    sharing.Poll();
    EXPECT_TRUE(Var("DevOpen")->ValueBool());
    EXPECT_EQ(sharing.Signals(Var("DevOpen")), 1);
    EXPECT_EQ(sharing.Signals(Var("Port")), 1);
    EXPECT_EQ(sharing.Signals(Var("ReqOpen")), 1);
    sharing.Clear();
    for (int i = 0; i < 10; ++i) {
        rig->clock.Advance(100);
        rig->link->DoPoll(nullptr);
    }
    sharing.Poll();
    EXPECT_EQ(sharing.Signals(Var("DevOpen")), 0);
    EXPECT_EQ(sharing.Signals(Var("AutoDetectBusy")), 0);
}

TEST_F(CommsAShared, RequestedPortAndSpeedApplyWithDetectionOff)
{
    rig->port->existing = {1, 2};
    rig->link->SetReqOpen1(true);
    Var("ReqPort")->SetValueInt(ctComm2);
    Var("ReqBaud")->SetValueInt(bt19200);
    sharing.Poll();
    EXPECT_EQ(rig->link->GetPort(), ctComm2);
    EXPECT_EQ(rig->link->SerialSensor().GetComms(), ctComm2);
    EXPECT_EQ(rig->link->SerialSensor().GetBaud(), bt19200);
    EXPECT_TRUE(rig->link->GetDevOpen());
    EXPECT_EQ(Var("Port")->ValueInt(), ctNone) << "the found port is not the requested one";
    EXPECT_EQ(Var("Baud")->ValueInt(), bt9600);

    // With detection on they are ignored.
    rig->link->SetAutoDetect(true);
    // Port 1 exists too, so detection is the reason why the link stays on ctComm2.
    Var("ReqPort")->SetValueInt(ctComm1);
    sharing.Poll();
    EXPECT_EQ(rig->link->GetPort(), ctComm2);
}

TEST_F(CommsAShared, OpenRequestFromTheSettingsOpensTheLink)
{
    rig->port->existing = {3};
    Var("ReqPort")->SetValueInt(ctComm3);
    Var("ReqOpen")->SetValueBool(true);
    rig->out.clear();
    // One Poll delivers port and request together. The result must be an open port, not a request
    // left waiting for its port.
    sharing.Poll();
    EXPECT_TRUE(rig->link->GetReqOpen1());
    EXPECT_TRUE(rig->link->GetDevOpen());
    EXPECT_FALSE(rig->out.empty());
}

TEST_F(CommsAShared, MultiplexerRequestsAreForcedUnlessAdvanced)
{
    TKX5_UsbSensor& usb = rig->link->UsbSensor();
    Var("Advanced")->SetValueBool(false);
    // Advanced gets a Poll of its own so that the mode is in force before the requests arrive.
    sharing.Poll();
    Var("ReqMuxSize")->SetValueInt(16);
    Var("MuxOrder")->SetValueInt(1);
    Var("CycleSize")->SetValueInt(3);
    sharing.Poll();
    EXPECT_EQ(usb.GetReqMuxSize(), 32);
    EXPECT_EQ(usb.GetReqMuxOrder(), 0);
    // The cycle size is not bound to advanced mode: 3 goes through while the size is held at 32
    // and the order at 0.
    EXPECT_EQ(usb.GetReqCycleSize(), 3);

    Var("Advanced")->SetValueBool(true);
    sharing.Poll();
    Var("ReqMuxSize")->SetValueInt(16);
    Var("MuxOrder")->SetValueInt(1);
    sharing.Poll();
    EXPECT_TRUE(rig->link->GetAdvanced());
    EXPECT_EQ(usb.GetReqMuxSize(), 16);
    EXPECT_EQ(usb.GetReqMuxOrder(), 1);
    rig->link->SetMuxSize(20);
    EXPECT_EQ(usb.GetReqMuxSize(), 20);

    // Leaving advanced mode forces them back, in the variables too.
    rig->link->SetAdvanced(false);
    sharing.Poll();
    EXPECT_EQ(usb.GetReqMuxSize(), 32);
    EXPECT_EQ(usb.GetReqMuxOrder(), 0);
    EXPECT_EQ(Var("ReqMuxSize")->ValueInt(), 32);
    EXPECT_EQ(Var("MuxOrder")->ValueInt(), 0);
    EXPECT_FALSE(Var("Advanced")->ValueBool());
    // The setters obey the mode as well as the variables do: 20 and 1 reach the sensor as 32 and
    // 0.
    rig->link->SetMuxSize(20);
    rig->link->SetMuxOrder(1);
    EXPECT_EQ(usb.GetReqMuxSize(), 32);
    EXPECT_EQ(usb.GetReqMuxOrder(), 0);
}

}  // namespace
}  // namespace tavrel
