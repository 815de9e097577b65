// The port and speed search on a virtual schedule: one link poll per step, the
// serial sensor's ten polls before each, the clock 100 ms on per step.
#include "tests/link/CommsARig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using test::LinkRig;

struct Attempt {
    int port;
    uint32_t baud;
    int step;
    friend bool operator==(const Attempt&, const Attempt&) = default;
};

std::vector<Attempt> Attempts(const LinkRig& rig)
{
    std::vector<Attempt> a;
    for (const auto& at : rig.port->attempts) a.push_back({at.port, at.baud, at.step});
    return a;
}

std::string Describe(const std::vector<Attempt>& attempts)
{
    std::string s;
    for (const Attempt& a : attempts)
        s += "COM" + std::to_string(a.port) + "@" + std::to_string(a.baud) + " step " + std::to_string(a.step) + "; ";
    return s;
}

bool Busy(LinkRig&) { return LinkRig::Var("AutoDetectBusy")->ValueBool(); }

// Switches the search on with every switch at its default but those given,
// and steps until it locks.
int SearchUntilLocked(LinkRig& rig, int limit = 200)
{
    rig.link->SetAutoDetect(true);
    return rig.StepUntil([&] { return rig.link->AutoDetectState() == TKX5_CommsA::adsLocked; }, limit);
}

TEST(AutoDetect, FindsTheSensorAtTheStepTheTableGives)
{
    struct Case {
        const char* what;
        uint32_t startTick;
        int sensorPort;
        uint32_t sensorBaud;
        std::vector<int> existing;
        bool usb;        // Comm/AutoDetectUSB
        bool com2;       // Comm/AutoDetectCom2
        int lockStep;
        int lockRow;
        std::vector<Attempt> attempts;  // serial opens tried, with the step
    };
    // From a first start (Comm/Port ctNone): row 25 for 11 steps, row 0 passed
    // over in step 12, then 11 steps for each port that does not open, 21 for
    // each speed whose packets are bad, and 21 to lock.
    const std::vector<Case> cases = {
        {"COM1 at 9600", 0, 1, 9600, {1}, false, true, 32, 1, {{1, 9600, 17}}},
        {"COM3 at 19200", 0, 3, 19200, {3}, false, true, 75, 8,
         {{1, 9600, 17}, {2, 9600, 28}, {3, 9600, 39}, {3, 19200, 60}}},
        {"COM3 at 19200 across the clock's wrap", 0xFFFFF800u, 3, 19200, {3}, false, true, 75, 8,
         {{1, 9600, 17}, {2, 9600, 28}, {3, 9600, 39}, {3, 19200, 60}}},
        {"COM2 at 38400", 0, 2, 38400, {2}, false, true, 85, 6,
         {{1, 9600, 17}, {2, 9600, 28}, {2, 19200, 49}, {2, 38400, 70}}},
        // The USB row costs a trial of its own when allowed (no device here).
        {"COM3 at 19200, USB allowed", 0, 3, 19200, {3}, true, true, 86, 8,
         {{1, 9600, 28}, {2, 9600, 39}, {3, 9600, 50}, {3, 19200, 71}}},
        // Rows 4 to 6 passed over in steps 23, 24 and 25: COM2 is never tried.
        {"COM3 at 19200, COM2 forbidden", 0, 3, 19200, {2, 3}, false, false, 66, 8,
         {{1, 9600, 17}, {3, 9600, 30}, {3, 19200, 51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkRig rig(c.startTick);
        rig.port->existing.insert(c.existing.begin(), c.existing.end());
        rig.port->sensorPort = c.sensorPort;
        rig.port->sensorBaud = c.sensorBaud;
        LinkRig::Var("AutoDetectUSB")->SetValueBoolX(c.usb);
        LinkRig::Var("AutoDetectCom2")->SetValueBoolX(c.com2);

        rig.link->SetAutoDetect(true);
        EXPECT_TRUE(LinkRig::Var("AutoDetect")->ValueBool());
        rig.Step();
        EXPECT_EQ(rig.link->AutoDetectRowIndex(), 25) << "a first start begins at row 25";
        EXPECT_TRUE(Busy(rig));
        const int locked = rig.StepUntil([&] { return !rig.link->IsAutoDetectBusy(); }, 200);
        EXPECT_EQ(locked, c.lockStep);
        EXPECT_EQ(rig.link->AutoDetectRowIndex(), c.lockRow);
        EXPECT_FALSE(Busy(rig));
        EXPECT_EQ(Attempts(rig), c.attempts) << Describe(Attempts(rig));
        const TKX5_CommsA::AutoDetectRow& row = TKX5_CommsA::kAutoDetectTable[static_cast<size_t>(c.lockRow)];
        EXPECT_EQ(LinkRig::Var("Port")->ValueInt(), row.port);
        EXPECT_EQ(LinkRig::Var("Baud")->ValueInt(), row.baud);

        // Nothing but notices reached the chain while the search ran.
        EXPECT_TRUE(std::all_of(rig.out.begin(), rig.out.end(), [](int n) { return n == 0; }));
        rig.out.clear();
        rig.Steps(30);
        EXPECT_EQ(rig.link->AutoDetectState(), TKX5_CommsA::adsLocked) << "the lock holds";
        EXPECT_GT(std::count(rig.out.begin(), rig.out.end(), 20), 50);
        EXPECT_NEAR(rig.link->GetRate(), c.sensorBaud / 10.0 / 21.0, 2.0) << "packets of 20 bytes and a zero";
        EXPECT_TRUE(LinkRig::Var("Valid")->ValueBool());
        EXPECT_TRUE(LinkRig::Var("Active")->ValueBool());
        EXPECT_TRUE(LinkRig::Var("DevOpen")->ValueBool());
    }
}

TEST(AutoDetect, ALaterSearchBeginsAtTheFoundPort)
{
    LinkRig rig;
    rig.port->existing = {3};
    rig.port->sensorPort = 3;
    rig.port->sensorBaud = 19200;
    ASSERT_EQ(SearchUntilLocked(rig), 75);

    rig.link->SetAutoDetect(false);
    rig.link->SetAutoDetect(true);
    const size_t attempts = rig.port->attempts.size();
    rig.Step();
    EXPECT_EQ(rig.link->AutoDetectRowIndex(), 7);
    EXPECT_FALSE(rig.link->GetDevOpen()) << "the first step closes the sensors";
    // Row 7 fails on packets (21 steps), row 8 locks 21 steps later.
    EXPECT_EQ(rig.StepUntil([&] { return !rig.link->IsAutoDetectBusy(); }, 100), 75 + 1 + 41);
    EXPECT_EQ(Attempts(rig).at(attempts), (Attempt{3, 9600, 81}));
}

TEST(AutoDetect, SwitchedOnWhileOpenInManualModeTheSearchTakesOver)
{
    LinkRig rig;
    rig.port->existing = {1, 5};
    rig.port->sensorPort = 5;
    rig.port->sensorBaud = 9600;
    rig.link->SetPortA(ctComm1);
    rig.link->SetReqOpen1(true);
    LinkRig::Var("Port")->SetValueIntX(ctComm5);  // as the settings file left it
    ASSERT_TRUE(rig.link->GetDevOpen());

    rig.link->SetAutoDetect(true);
    EXPECT_TRUE(rig.link->GetDevOpen()) << "switching on leaves the devices alone";
    rig.Step();
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_EQ(rig.link->AutoDetectRowIndex(), 13);
    EXPECT_EQ(rig.StepUntil([&] { return !rig.link->IsAutoDetectBusy(); }, 100), 21);
    EXPECT_EQ(rig.link->GetPort(), ctComm5);
}

TEST(AutoDetect, TooManyBadPacketsWhileLockedRestartTheSameRow)
{
    LinkRig rig;
    rig.port->existing = {3};
    rig.port->sensorPort = 3;
    rig.port->sensorBaud = 19200;
    ASSERT_EQ(SearchUntilLocked(rig), 75);

    // Each odd packet among the sensor's 20s is rejected with the three
    // 20s after it; the lock is checked every ten steps (85, 95, ...).
    auto oddPacket = [&](std::initializer_list<int> lengths) {
        for (int n : lengths) rig.Packet(n);
    };
    rig.Steps(2);
    oddPacket({21});
    rig.Steps(3);
    oddPacket({21});
    rig.Steps(4);
    ASSERT_EQ(rig.steps, 84);
    EXPECT_EQ(rig.link->GetBadPacketCounter(), 8);
    rig.Step();
    EXPECT_EQ(rig.link->AutoDetectState(), TKX5_CommsA::adsLocked) << "8 rejected in a second hold the lock";

    rig.Steps(2);
    oddPacket({21});
    rig.Steps(3);
    oddPacket({21, 22});
    rig.Steps(4);
    EXPECT_EQ(rig.link->GetBadPacketCounter(), 9);
    rig.Step();
    EXPECT_EQ(rig.steps, 95);
    rig.out.clear();
    EXPECT_TRUE(Busy(rig)) << "9 break it";
    EXPECT_EQ(rig.link->AutoDetectRowIndex(), 8);

    // The same row from the start: closed, reopened 500 ms later, and locked
    // again once every test has passed; nothing flows meanwhile.
    const int relocked = rig.StepUntil([&] { return !rig.link->IsAutoDetectBusy(); }, 100);
    EXPECT_EQ(relocked, 95 + 21);
    EXPECT_EQ(rig.link->AutoDetectRowIndex(), 8);
    EXPECT_EQ(rig.port->attempts.back().step, 101);
    EXPECT_EQ(rig.port->attempts.back().baud, 19200u);
    EXPECT_TRUE(std::all_of(rig.out.begin(), rig.out.end(), [](int n) { return n == 0; }));
}

// The trial's packet test locks with up to four rejected packets; more send
// the search on to the next row.
TEST(AutoDetect, TheTrialLocksWithFourRejectedPacketsButNotMore)
{
    for (const int oddPackets : {1, 2}) {
        SCOPED_TRACE(std::to_string(oddPackets) + " odd packets");
        LinkRig rig;
        rig.port->existing = {3};
        rig.port->sensorPort = 3;
        rig.port->sensorBaud = 19200;
        rig.link->SetAutoDetect(true);
        ASSERT_NE(rig.StepUntil([&] { return rig.link->AutoDetectState() == TKX5_CommsA::adsPackets &&
                                             rig.link->AutoDetectRowIndex() == 8; },
                                200),
                  -1);
        // Each odd packet among the sensor's 20s is rejected with the three
        // 20s after it.
        for (int i = 0; i < oddPackets; ++i) {
            rig.Step();
            rig.Packet(21);
        }
        rig.StepUntil([&] { return rig.link->AutoDetectState() != TKX5_CommsA::adsPackets; }, 20);
        if (oddPackets == 1) {
            EXPECT_EQ(rig.link->GetBadPacketCounter(), 4);
            EXPECT_EQ(rig.link->AutoDetectState(), TKX5_CommsA::adsLocked);
        } else {
            EXPECT_EQ(rig.link->GetBadPacketCounter(), 8);
            EXPECT_NE(rig.link->AutoDetectState(), TKX5_CommsA::adsLocked);
            EXPECT_EQ(rig.link->AutoDetectRowIndex(), TKX5_CommsA::kAutoDetectTable[8].nextBadPackets);
        }
    }
}

TEST(AutoDetect, AnUnpluggedSensorSendsTheNoticeAndTheSearchGoesOn)
{
    LinkRig rig;
    rig.port->existing = {3};
    rig.port->sensorPort = 3;
    rig.port->sensorBaud = 19200;
    ASSERT_EQ(SearchUntilLocked(rig), 75);
    rig.Steps(3);
    rig.out.clear();

    rig.port->unplugged = true;
    rig.port->existing.clear();
    rig.link->SerialSensor().DoPoll(nullptr);
    EXPECT_EQ(rig.out, (std::vector<int>{0})) << "the failed read closes the port: the chain resets";
    EXPECT_FALSE(rig.link->GetDevOpen());

    // The lock check at step 85 finds no bytes; the same row fails to open,
    // and the search moves on to COM4.
    EXPECT_EQ(rig.StepUntil([&] { return Busy(rig); }, 20), 85);
    EXPECT_EQ(rig.StepUntil([&] { return rig.link->AutoDetectRowIndex() == 10; }, 20), 85 + 11);
    EXPECT_FALSE(LinkRig::Var("Valid")->ValueBool());
    EXPECT_EQ(rig.link->GetRate(), 0);
}

TEST(AutoDetect, SwitchedOffTheRequestedPortApplies)
{
    LinkRig rig;
    rig.port->existing = {3};
    rig.port->sensorPort = 3;
    rig.port->sensorBaud = 19200;
    ASSERT_EQ(SearchUntilLocked(rig), 75);
    rig.port->existing.insert(2);
    LinkRig::Var("ReqPort")->SetValueIntX(ctComm2);
    LinkRig::Var("ReqBaud")->SetValueIntX(bt38400);

    rig.link->SetAutoDetect(false);
    EXPECT_FALSE(LinkRig::Var("AutoDetect")->ValueBool());
    EXPECT_EQ(rig.link->GetPort(), ctComm2);
    EXPECT_EQ(rig.link->SerialSensor().GetComms(), ctComm2);
    EXPECT_EQ(rig.link->GetBaud(), bt38400);
    EXPECT_TRUE(rig.link->GetDevOpen()) << "the sensors keep their open request";
    EXPECT_EQ(rig.port->attempts.back().port, 2);
    EXPECT_EQ(LinkRig::Var("Port")->ValueInt(), ctComm3) << "the found port stays published";
    EXPECT_EQ(LinkRig::Var("Baud")->ValueInt(), bt19200);
    rig.Step();
    EXPECT_FALSE(Busy(rig));
    EXPECT_EQ(rig.link->GetPort(), ctComm2) << "no search step runs";
}

TEST(AutoDetect, SwitchedOffWhileLockedThePacketsKeepFlowing)
{
    LinkRig rig;
    rig.port->existing = {3};
    rig.port->sensorPort = 3;
    rig.port->sensorBaud = 19200;
    ASSERT_EQ(SearchUntilLocked(rig), 75);
    LinkRig::Var("ReqPort")->SetValueIntX(ctComm3);
    LinkRig::Var("ReqBaud")->SetValueIntX(bt19200);
    rig.link->SetAutoDetect(false);
    rig.out.clear();
    rig.Steps(10);
    EXPECT_GT(std::count(rig.out.begin(), rig.out.end(), 20), 50);
    EXPECT_TRUE(std::none_of(rig.out.begin(), rig.out.end(), [](int n) { return n == 0; }));
}

// The panel sees the switch at once, before any poll of the search.
TEST(AutoDetect, TheBusyFlagFollowsTheSwitchAtOnce)
{
    LinkRig rig;
    rig.link->SetAutoDetect(true);
    EXPECT_TRUE(Busy(rig));
    rig.link->SetAutoDetect(false);
    EXPECT_FALSE(Busy(rig));
}

TEST(AutoDetect, AllPortsForbiddenNothingOpens)
{
    LinkRig rig;
    rig.port->existing = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 1; i <= 8; ++i)
        LinkRig::Var(("AutoDetectCom" + std::to_string(i)).c_str())->SetValueBoolX(false);
    rig.link->SetAutoDetect(true);
    std::vector<int> rows;
    for (int i = 0; i < 60; ++i) {
        rig.Step();
        rows.push_back(rig.link->AutoDetectRowIndex());
        ASSERT_TRUE(Busy(rig));
    }
    EXPECT_TRUE(rig.port->attempts.empty());
    // Row 25's trial of no port, whose failure at step 11 leads to row 0;
    // then one row passed over per step, back to 25 for its next trial.
    std::vector<int> expected(10, 25);
    for (int r = 0; r <= 25; ++r) expected.push_back(r);
    expected.resize(45, 25);
    expected.push_back(0);
    rows.resize(expected.size());
    EXPECT_EQ(rows, expected);
}

TEST(AutoDetect, TheCandidateTable)
{
    const auto& t = TKX5_CommsA::kAutoDetectTable;
    ASSERT_EQ(t.size(), 26u);
    EXPECT_EQ(t[0].port, ctUsb);
    EXPECT_EQ(t[25].port, ctNone);
    EXPECT_EQ(t[25].minimumBytes, 0);
    for (int port = 1; port <= 8; ++port) {
        const TBaudType speeds[] = {bt9600, bt19200, bt38400};
        const int minimum[] = {300, 600, 1200};
        for (int s = 0; s < 3; ++s) {
            const int r = 1 + (port - 1) * 3 + s;
            SCOPED_TRACE(r);
            const auto& row = t[static_cast<size_t>(r)];
            EXPECT_EQ(row.port, static_cast<TCommType>(port));
            EXPECT_EQ(row.baud, speeds[s]);
            EXPECT_EQ(row.minimumBytes, minimum[s]);
            EXPECT_EQ(row.nextNotOpen, 1 + port * 3);
            EXPECT_EQ(row.nextTooFewBytes, r + 1);
            EXPECT_EQ(row.nextBadPackets, r + 1);
        }
    }
}

}  // namespace
}  // namespace tavrel
