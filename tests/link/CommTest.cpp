/*
 * Exercises a serial connection against a fake port that hands out scripted chunks of bytes and
 * failures. Each test builds its own rig, picks a port, asks for it to be open and compares the
 * connection's view with what the fake recorded. Two states run through the tests: the request to
 * be open, which outlives a closed or failed device, and the device itself. The transfer count
 * goes back to 0 when the device closes.
 */
#include "driver/link/KX5_Comm.h"
#include "platform/fake/FakeSerialPort.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using tavrel::TKX5_Comm;
using tavrel::platform::FakeSerialPort;
using tavrel::platform::Parity;
using tavrel::platform::StopBits;

namespace {

// The connection owns the fake, so port is a plain pointer that is valid only while comm lives. It
// has to be taken before the move.
struct Rig {
    Rig()
    {
        auto p = std::make_unique<FakeSerialPort>();
        port = p.get();
        comm = std::make_unique<TKX5_Comm>(std::move(p));
    }
    int Read()
    {
        uint8_t buf[64];
        // A result of -1 shows that Read left the count unwritten.
        int n = -1;
        comm->Read(buf, sizeof buf, &n);
        return n;
    }
    FakeSerialPort* port;
    std::unique_ptr<TKX5_Comm> comm;
};

TEST(KX5Comm, OnlyComPortsOpen)
{
    for (auto port : {tavrel::ctNone, tavrel::ctUsb}) {
        Rig r;
        r.comm->SetComm(tavrel::ctComm1);
        r.comm->SetOpen(true);
        ASSERT_TRUE(r.comm->GetDevOpen());
        r.port->Feed({1, 2, 3});
        ASSERT_EQ(r.Read(), 3);
        r.comm->SetComm(port);
        EXPECT_FALSE(r.comm->GetDevOpen());
        EXPECT_TRUE(r.comm->GetOpen());
        EXPECT_EQ(r.comm->GetTransferCount(), 0);
    }
    // The request comes before a port is chosen here, so each SetComm must open the device by
    // itself.
    Rig r;
    r.comm->SetOpen(true);
    for (int c = tavrel::ctComm1; c <= tavrel::ctComm8; ++c) {
        r.comm->SetComm(static_cast<tavrel::TCommType>(c));
        EXPECT_TRUE(r.comm->GetDevOpen());
        EXPECT_EQ(r.port->lastPort, c);
    }
}

TEST(KX5Comm, LineSettings)
{
    // The btAuto row follows 38400, so its 9600 has to come from a fresh open and cannot be left
    // over.
    struct Case { tavrel::TBaudType baud; uint32_t rate; } cases[] = {
        {tavrel::bt1200, 1200},   {tavrel::bt2400, 2400},   {tavrel::bt4800, 4800}, {tavrel::bt9600, 9600},
        {tavrel::bt19200, 19200}, {tavrel::bt38400, 38400}, {tavrel::btAuto, 9600},
    };
    Rig r;
    r.comm->SetComm(tavrel::ctComm2);
    r.comm->SetBaud(tavrel::bt1200);
    r.comm->SetOpen(true);
    for (const auto& c : cases) {
        r.comm->SetBaud(c.baud);
        EXPECT_TRUE(r.comm->GetDevOpen());
        EXPECT_EQ(r.port->lastSettings.baud, c.rate);
    }
    EXPECT_EQ(r.port->lastSettings.parity, Parity::None);
    EXPECT_EQ(r.port->lastSettings.stopBits, StopBits::One);
    r.comm->SetParity(tavrel::ptOdd);
    EXPECT_EQ(r.port->lastSettings.parity, Parity::Odd);
    r.comm->SetStopBit(tavrel::sb2_0);
    EXPECT_EQ(r.port->lastSettings.stopBits, StopBits::Two);
    EXPECT_TRUE(r.comm->GetDevOpen());
}

TEST(KX5Comm, AnUnchangedSettingKeepsThePortAndItsCount)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetOpen(true);
    r.port->Feed({1, 2, 3});
    ASSERT_EQ(r.Read(), 3);
    const int opens = r.port->opens;
    // These values are already in force, partly by default. A reopen for one of them would drop
    // the count of 3.
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetBaud(tavrel::bt9600);
    r.comm->SetParity(tavrel::ptNone);
    r.comm->SetStopBit(tavrel::sb1_0);
    r.comm->SetDevOpen(true);
    EXPECT_EQ(r.port->opens, opens);
    EXPECT_EQ(r.comm->GetTransferCount(), 3);

    r.comm->SetBaud(tavrel::bt19200);
    EXPECT_EQ(r.port->opens, opens + 1);
    EXPECT_EQ(r.comm->GetTransferCount(), 0) << "a real reopen clears the count";
}

TEST(KX5Comm, ReadCountsExactlyWhatItReturns)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetOpen(true);
    // Each Feed is handed out by its own Read, although the buffer would hold both.
    r.port->Feed({1, 2, 3});
    r.port->Feed({4});
    EXPECT_EQ(r.Read(), 3);
    EXPECT_EQ(r.Read(), 1);
    EXPECT_EQ(r.Read(), 0) << "nothing waiting is 0 bytes";
    EXPECT_EQ(r.comm->GetTransferCount(), 4);
    r.comm->SetTransferCount(INT_MAX - 1);
    r.port->Feed({1, 2, 3});
    EXPECT_EQ(r.Read(), 3);
    EXPECT_EQ(r.comm->GetTransferCount(), INT_MAX) << "held at the top, never wrapped";
}

TEST(KX5Comm, ReadIsRefusedUnlessRequestedOpen)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetDevOpen(true);  // opens the device but leaves the request false
    ASSERT_TRUE(r.comm->GetDevOpen());
    r.port->Feed({1, 2});
    uint8_t buf[8];
    // Starting at 99 proves that a refused read still writes 0.
    int n = 99;
    EXPECT_FALSE(r.comm->Read(buf, sizeof buf, &n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.comm->GetTransferCount(), 0);
}

TEST(KX5Comm, AFailedReadIsAFailureNotBytes)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetOpen(true);
    r.port->Feed({1, 2});
    // The failure queues behind the two bytes, so the first read delivers them and the second one
    // closes the device.
    r.port->FeedFailure();
    ASSERT_EQ(r.Read(), 2);
    uint8_t buf[8];
    int n = 99;
    EXPECT_FALSE(r.comm->Read(buf, sizeof buf, &n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(r.comm->GetDevOpen());
    EXPECT_TRUE(r.comm->GetOpen());
    EXPECT_EQ(r.comm->GetTransferCount(), 0);
    EXPECT_FALSE(r.comm->Read(buf, sizeof buf, &n)) << "nothing to read from a closed port";
    EXPECT_EQ(r.port->opens, 1) << "no retry by itself";

    // The request is already true; repeating it is what starts a new attempt.
    r.comm->SetOpen(true);
    EXPECT_TRUE(r.comm->GetDevOpen()) << "the next request opens it again";
}

TEST(KX5Comm, AHeldPortIsTriedAgainOnTheNextRequest)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm5);
    r.port->openable = false;
    r.comm->SetOpen(true);
    EXPECT_FALSE(r.comm->GetDevOpen());
    r.port->openable = true;
    EXPECT_FALSE(r.comm->GetDevOpen()) << "no retry by itself";
    r.comm->SetBaud(tavrel::bt38400);
    EXPECT_TRUE(r.comm->GetDevOpen());
}

TEST(KX5Comm, OneAndAHalfStopBitsAreRefused)
{
    Rig r;
    r.comm->SetComm(tavrel::ctComm1);
    r.comm->SetOpen(true);
    // The refusal closes the device but keeps the request, so the next accepted setting reopens it
    // without SetOpen.
    r.comm->SetStopBit(tavrel::sb1_5);
    EXPECT_FALSE(r.comm->GetDevOpen());
    r.comm->SetStopBit(tavrel::sb1_0);
    EXPECT_TRUE(r.comm->GetDevOpen());
}

}  // namespace
