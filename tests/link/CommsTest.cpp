// The stand-alone serial link on a fake port and a manual clock, its polls
// run by hand (the executor is never pumped, so its own poller never runs).
#include "driver/link/KX5_Comms.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/processing/ShareTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;

// A packet of n channel bytes 1, 2, ..., n and its zero.
Bytes Packet(int n)
{
    Bytes b;
    for (int i = 1; i <= n; ++i) b.push_back(static_cast<uint8_t>(i));
    b.push_back(0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Packets(std::initializer_list<int> lengths)
{
    Bytes all = {0};
    for (int n : lengths) {
        const Bytes p = Packet(n);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

struct Rig {
    explicit Rig(uint32_t startTick = 0) : clock(startTick)
    {
        auto p = std::make_unique<platform::FakeSerialPort>();
        port = p.get();
        link = std::make_unique<TKX5_Comms>(exec, clock, std::move(p));
        link->OnRawData = [this](TObject* sender, int n, const uint8_t* d) {
            EXPECT_EQ(sender, link.get());
            if (n == 0) {
                EXPECT_EQ(d, nullptr);
                ++notices;
            } else {
                out.emplace_back(d, d + n);
            }
        };
    }
    void Open()
    {
        link->SetPortA(ctComm3);
        link->SetReqOpen1(true);
        ASSERT_TRUE(link->GetDevOpen());
        notices = 0;
    }
    // One poll, 20 ms on, that reads the given bytes (nothing when empty).
    void Poll(const Bytes& bytes = {})
    {
        if (!bytes.empty()) port->Feed(bytes);
        clock.Advance(20);
        link->DoPoll(nullptr);
    }
    std::vector<int> OutLengths() const
    {
        std::vector<int> lengths;
        for (const Bytes& b : out) lengths.push_back(static_cast<int>(b.size()));
        return lengths;
    }
    static TShareVarBase* Var(const char* name) { return test::FindVar("Comm", name); }

    platform::ManualExecutor exec;
    platform::ManualTickClock clock;
    platform::FakeSerialPort* port = nullptr;
    std::unique_ptr<TKX5_Comms> link;
    std::vector<Bytes> out;
    int notices = 0;
};

TEST(Comms, FramesAndJudgesByteStreams)
{
    struct Case {
        const char* what;
        std::vector<Bytes> polls;
        std::vector<int> out;  // lengths passed on
        bool valid;
        int length;
    };
    const Bytes p8x3 = Packets({8, 8, 8});
    const std::vector<Case> cases = {
        {"the fourth of four equal packets passes", {Packets({8, 8, 8, 8})}, {8}, true, 8},
        {"five of 20", {Packets({20, 20, 20, 20, 20})}, {20, 20}, true, 20},
        {"64 bytes", {Packets({64, 64, 64, 64})}, {64}, true, 64},
        {"7 bytes are too short", {Packets({7, 7, 7, 7, 7})}, {}, false, 0},
        {"65 bytes are dropped", {Packets({65, 65, 65}), Packets({65, 65})}, {}, false, 0},
        // Neither a dropped frame nor a short one enters the length history.
        {"a 65-byte frame among 20s", {Packets({20, 20, 20, 65, 20})}, {20}, true, 20},
        {"a short frame among 20s", {Packets({20, 20, 20, 5, 20})}, {20}, true, 20},
        {"an empty frame ends the run", {Cat({Packets({20, 20, 20, 20}), {0}})}, {20}, false, 20},
        {"the run resumes after an empty frame", {Cat({Packets({20, 20, 20, 20}), {0}, Packet(20)})}, {20, 20}, true,
         20},
        {"a change of length", {Packets({20, 20, 20, 20, 30, 30, 30, 30})}, {20, 30}, true, 30},
        {"a change of length is invalid at first", {Packets({20, 20, 20, 20, 30})}, {20}, false, 0},
        {"garbage before the first zero", {Cat({Bytes(50, 9), Packets({8, 8, 8, 8})})}, {8}, true, 8},
        {"a packet split across polls", {Cat({p8x3, {1, 2, 3}}), {4, 5, 6, 7, 8, 0}}, {8}, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.Open();
        for (const Bytes& b : c.polls) rig.Poll(b);
        EXPECT_EQ(rig.OutLengths(), c.out);
        for (const Bytes& b : rig.out) EXPECT_EQ(Cat({b, {0}}), Packet(static_cast<int>(b.size())));
        EXPECT_EQ(rig.link->GetValid(), c.valid);
        EXPECT_EQ(rig.link->GetLength(), c.length);
        EXPECT_EQ(rig.Var("Valid")->ValueBool(), c.valid);
        EXPECT_EQ(rig.Var("Length")->ValueInt(), c.length);
        EXPECT_EQ(rig.link->GetLost(), 0);
        EXPECT_TRUE(rig.link->GetActive());
    }
}

// Of a read of five packets of 65 bytes or more only the last four to five
// packets' worth is framed; each skipped 65 bytes counts as one lost.
TEST(Comms, ABacklogIsCutToItsLastPackets)
{
    struct Case { int bytes; int lost; };
    const Case cases[] = {{324, 0}, {325, 1}, {389, 1}, {390, 2}, {1024, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Rig rig;
        rig.Open();
        rig.Poll(Bytes(static_cast<size_t>(c.bytes), 9));
        EXPECT_EQ(rig.link->GetLost(), c.lost);
        EXPECT_EQ(rig.Var("Lost")->ValueInt(), c.lost);
    }
}

// 500 bytes waiting at one poll with Length 20: 65 bytes count as a packet,
// seven are waiting, three are lost, and framing starts at byte 195. A zero
// right there starts the packet after it, one at 194 does not, because the
// bytes after the cut are hunted for a zero.
TEST(Comms, ABacklogOf500BytesIsFramedFromByte195)
{
    const auto packetsFrom = [](Bytes b) {
        while (b.size() + 21 <= 500) b = Cat({b, Packet(20)});
        return Cat({b, Bytes(500 - b.size(), 7)});
    };
    struct Case {
        const char* what;
        Bytes backlog;
        int passed;  // 20-byte packets passed on from the backlog
    };
    const std::vector<Case> cases = {
        // 195 + 1 + 14 x 21 + 10 bytes
        {"a zero at byte 195", packetsFrom(Cat({Bytes(195, 0xBB), {0}})), 14},
        // 194 + 1 + 20 bytes of a packet cut off, then 13 x 21 + 11
        {"a zero at byte 194", packetsFrom(Cat({Bytes(194, 0xBB), Packets({20})})), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.backlog.size(), 500u);
        Rig rig;
        rig.Open();
        rig.Poll(Packets({20, 20, 20, 20}));
        ASSERT_EQ(rig.link->GetLength(), 20);
        rig.out.clear();
        rig.Poll(c.backlog);
        EXPECT_EQ(rig.link->GetLost(), 3);
        EXPECT_EQ(static_cast<int>(rig.out.size()), c.passed);
        for (const Bytes& b : rig.out) EXPECT_EQ(Cat({b, {0}}), Packet(20));
    }
}

// The cut falls in the middle of whatever was being collected: the bytes
// before it and the bytes after it must not become one packet.
TEST(Comms, BytesFromBothSidesOfACutNeverJoin)
{
    Rig rig;
    rig.Open();
    rig.Poll(Cat({Packets({20, 20, 20, 20}), Bytes(10, 0xAA)}));  // ten bytes of a packet collected
    ASSERT_EQ(rig.out.size(), 1u);

    // 390 bytes: the first 130 are skipped; then ten bytes that would make the
    // collected ten into a 20-byte packet, the zero, eleven whole packets and
    // the start of one more.
    const Bytes backlog = Cat({Bytes(130, 0xBB), Bytes(10, 0xEE),
                               Packets({20, 20, 20, 20, 20, 20, 20, 20, 20, 20}), Packet(20), Bytes(18, 7)});
    ASSERT_EQ(backlog.size(), 390u);
    rig.Poll(backlog);
    EXPECT_EQ(rig.link->GetLost(), 2);
    ASSERT_EQ(rig.out.size(), 12u);
    for (const Bytes& b : rig.out) EXPECT_EQ(Cat({b, {0}}), Packet(20)) << "only whole packets as sent";
    EXPECT_TRUE(rig.link->GetValid());
}

// Active falls, and Valid with it, when no byte came for over a second; Valid
// alone falls when no valid packet came for over a second. The clock wraps.
TEST(Comms, ActiveAndValidTimeOut)
{
    Rig rig(0xFFFFFE00u);
    rig.Open();
    rig.Poll(Packets({20, 20, 20, 20}));
    ASSERT_TRUE(rig.link->GetActive());
    ASSERT_TRUE(rig.link->GetValid());
    rig.clock.Advance(980);
    rig.Poll();  // 1000 ms since the bytes
    EXPECT_TRUE(rig.link->GetActive());
    EXPECT_TRUE(rig.link->GetValid());
    rig.clock.Advance(1);  // 1001 ms
    rig.link->DoPoll(nullptr);
    EXPECT_FALSE(rig.link->GetActive());
    EXPECT_FALSE(rig.link->GetValid());
    EXPECT_FALSE(rig.Var("Active")->ValueBool());

    // Bytes that hold no packet keep the link active but not valid.
    rig.Poll(Packets({20, 20, 20, 20}));
    ASSERT_TRUE(rig.link->GetValid());
    for (int i = 0; i < 30; ++i) {
        rig.Poll(Bytes(30, 9));
        rig.Poll();
    }
    EXPECT_TRUE(rig.link->GetActive());
    EXPECT_FALSE(rig.link->GetValid()) << "1200 ms without a valid packet";
}

// A healthy stream has polls without bytes between its packets; Valid must not
// drop at them however long the stream has been valid.
TEST(Comms, ValidHoldsThroughAHealthyStream)
{
    Rig rig;
    rig.Open();
    rig.Poll(Packets({20, 20, 20}));
    int drops = 0;
    for (int i = 0; i < 200; ++i) {  // eight seconds, a packet every 40 ms
        rig.Poll(Packet(20));
        rig.Poll();
        drops += rig.link->GetValid() ? 0 : 1;
    }
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(rig.out.size(), 200u);
}

TEST(Comms, RateCountsTheValidPacketsOfAWindowOverOneSecond)
{
    for (uint32_t start : {0u, 0xFFFFFD00u}) {
        SCOPED_TRACE(start);
        Rig rig(start);
        rig.Open();  // opens the window
        rig.Poll(Packets({20, 20, 20, 20}));
        for (int poll = 2; poll <= 50; ++poll) rig.Poll(Packet(20));  // 1000 ms
        EXPECT_EQ(rig.link->GetRate(), 0);
        rig.Poll(Packet(20));  // 1020 ms: the window closes before this poll's packet
        EXPECT_EQ(rig.link->GetRate(), 50);
        EXPECT_EQ(rig.Var("Rate")->ValueInt(), 50);
        EXPECT_EQ(rig.out.size(), 51u);
    }
}

TEST(Comms, ResetClosesThePortForTwoSeconds)
{
    Rig rig;
    rig.Open();
    rig.Poll(Packets({20, 20, 20, 20}));
    rig.link->Reset(nullptr);
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_FALSE(rig.Var("DevOpen")->ValueBool());
    EXPECT_FALSE(rig.link->GetActive());
    EXPECT_FALSE(rig.link->GetValid());
    EXPECT_EQ(rig.notices, 1);

    rig.link->Reset(nullptr);  // a pause under way is not started again
    EXPECT_EQ(rig.notices, 1);
    for (int i = 0; i < 99; ++i) rig.Poll();
    EXPECT_FALSE(rig.link->GetDevOpen()) << "1980 ms";
    rig.Poll();
    EXPECT_TRUE(rig.link->GetDevOpen()) << "2000 ms";
    EXPECT_TRUE(rig.Var("DevOpen")->ValueBool());
    EXPECT_EQ(rig.notices, 2);
    EXPECT_EQ(rig.port->opens, 2);

    // The length history outlived the pause.
    rig.Poll(Packet(20));
    EXPECT_EQ(rig.out.size(), 2u);
}

// Here the port and the speed variables are the requests themselves.
TEST(Comms, PortSpeedAndOpenFollowTheirVariables)
{
    Rig rig;
    EXPECT_EQ(rig.Var("Port")->ValueInt(), ctNone);
    EXPECT_EQ(rig.Var("Baud")->ValueInt(), bt9600);
    EXPECT_FALSE(rig.Var("ReqOpen")->ValueBool());

    rig.Var("Port")->SetValueIntX(ctComm5);
    rig.link->DoPortChange(nullptr);
    EXPECT_EQ(rig.link->GetPort(), ctComm5);
    rig.Var("Baud")->SetValueIntX(bt38400);
    rig.link->DoBaudChange(nullptr);
    EXPECT_EQ(rig.link->GetBaud(), bt38400);

    rig.Var("ReqOpen")->SetValueBoolX(true);
    rig.link->DoReqOpen1Change(nullptr);
    EXPECT_TRUE(rig.link->GetReqOpen1());
    EXPECT_TRUE(rig.link->GetDevOpen());
    EXPECT_TRUE(rig.Var("DevOpen")->ValueBool());
    EXPECT_EQ(rig.port->lastPort, 5);
    EXPECT_EQ(rig.port->lastSettings.baud, 38400u);
    EXPECT_EQ(rig.notices, 1);
    rig.link->DoReqOpen1Change(nullptr);  // no change: nothing
    EXPECT_EQ(rig.notices, 1);

    rig.link->SetPortA(ctComm2);
    EXPECT_EQ(rig.Var("Port")->ValueInt(), ctComm2);
    EXPECT_EQ(rig.port->lastPort, 2);
    rig.link->SetBaud(bt19200);
    EXPECT_EQ(rig.Var("Baud")->ValueInt(), bt19200);
    rig.link->SetReqOpen1(false);
    EXPECT_FALSE(rig.Var("ReqOpen")->ValueBool());
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_EQ(rig.notices, 2);
}

TEST(Comms, APortThatWillNotOpenIsReported)
{
    Rig rig;
    rig.port->openable = false;
    rig.link->SetPortA(ctComm1);
    rig.link->SetReqOpen1(true);
    EXPECT_FALSE(rig.link->GetDevOpen());
    EXPECT_FALSE(rig.Var("DevOpen")->ValueBool());
    rig.Poll(Packets({20, 20, 20, 20}));  // nothing is read from a closed port
    EXPECT_TRUE(rig.out.empty());
    EXPECT_FALSE(rig.link->GetActive());
}

}  // namespace
}  // namespace tavrel
