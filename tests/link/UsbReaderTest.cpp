/*
 * Runs the USB background reader against a fake device and an executor that works only when the
 * test pumps it. Reports pushed into the fake are taken by the reader's thread, queued as
 * hand-overs on the executor, and reach the handlers set in SetUp once the main thread pumps. The
 * handlers append to the fixture's lists, which a test compares after Drain or PumpUntil has seen
 * the work finish. An assertion made before pumping would still see the old lists.
 */
#include "driver/link/KX5_Bg_Usb.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_Bg_Usb;
using tavrel::TObject;
using tavrel::platform::FakeDeviceInterfaces;
using tavrel::platform::ManualExecutor;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr auto kTimeout = 20s;  // threads of a sanitized build on a busy machine

Bytes Status(uint8_t cycle) { return {0x80, 1, cycle, 0, 32, 32, 0, 0}; }
// The top two bits are 01, neither status nor fragment, so no handler fires, yet the eight bytes
// still count as transferred.
Bytes Unknown() { return {0x40, 1, 2, 3, 4, 5, 6, 7}; }

// Splits a scan as the sensor sends it, six bytes to a report. Byte 0 holds the fragment mark, the
// last flag and the byte count, byte 1 the offset. 64 bytes give eleven reports: the last has
// offset 60 and n = 4, so byte 0 is 0xC0 | 0x08 | 4 = 0xCC. An empty scan gives no report at all.
std::vector<Bytes> Fragments(const Bytes& scan)
{
    std::vector<Bytes> out;
    for (size_t off = 0; off < scan.size(); off += 6) {
        const size_t n = std::min<size_t>(6, scan.size() - off);
        Bytes r(8, 0);
        r[0] = static_cast<uint8_t>(0xC0 | (off + n == scan.size() ? 0x08 : 0) | n);
        r[1] = static_cast<uint8_t>(off);
        std::copy_n(scan.begin() + off, n, r.begin() + 2);
        out.push_back(r);
    }
    return out;
}

class UsbReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader = std::make_unique<TKX5_Bg_Usb>(exec, devices);
        reader->OnScanPacket = [this](TObject* s, int n, const uint8_t* d) {
            EXPECT_EQ(s, reader.get());
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            scans.emplace_back(d, d + n);
        };
        reader->OnStatusPacket = [this](TObject* s, int n, const uint8_t* d) {
            EXPECT_EQ(s, reader.get());
            statuses.emplace_back(d, d + n);
            // Must stay the last statement: onStatus may destroy the reader, and this lambda with
            // it. The function object itself belongs to the fixture and outlives the call.
            if (onStatus) onStatus();
        };
        reader->OnChange = [this](TObject* s) {
            EXPECT_EQ(s, reader.get());
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            // Records the state as the handler sees it, so openStates is the history of changes
            // and not just the latest value.
            openStates.push_back(reader->GetDevOpen());
        };
    }

    // Leaves the reader idle with one change recorded; tests that wait for a second or third
    // change count from here.
    void OpenDevice()
    {
        devices.SetPresent(true);
        reader->SetOpen(true);
        ASSERT_TRUE(exec.PumpUntil([&] { return openStates.size() == 1 && Drained(); }, kTimeout));
        ASSERT_EQ(openStates, std::vector<bool>{true});
    }

    void Push(const std::vector<Bytes>& reports)
    {
        for (const Bytes& r : reports) devices.Push(r);
    }

    // The reader has taken every queued report, the main thread has run every
    // hand-over, and the reader waits for the next report.
    bool Drained() const { return devices.Waiting() && exec.Queued() == 0; }
    bool Drain() { return exec.PumpUntil([&] { return Drained(); }, kTimeout); }

    const std::thread::id mainThread = std::this_thread::get_id();
    ManualExecutor exec;
    FakeDeviceInterfaces devices;
    // Declared after exec and devices, which it was constructed with, so it is destroyed before
    // them.
    std::unique_ptr<TKX5_Bg_Usb> reader;
    std::vector<Bytes> scans;
    std::vector<Bytes> statuses;
    std::vector<bool> openStates;
    std::function<void()> onStatus;
};

TEST_F(UsbReader, HandsScansAndStatusReportsToTheMainThreadInOrder)
{
    OpenDevice();
    Bytes scan(64);
    // Values run from 200 down to 137 without a repeat, so a fragment put at the wrong offset
    // changes the result.
    for (size_t i = 0; i < scan.size(); ++i) scan[i] = static_cast<uint8_t>(200 - i);
    Push({Status(8), Unknown()});
    Push(Fragments(scan));
    // Two equal reports in a row must both arrive; the reader does not merge duplicates.
    Push({Status(9), Status(9)});
    ASSERT_TRUE(Drain());

    EXPECT_EQ(scans, std::vector<Bytes>{scan});
    EXPECT_EQ(statuses, (std::vector<Bytes>{Status(8), Status(9), Status(9)}));
}

TEST_F(UsbReader, CountsBytesInStepsOfTenReports)
{
    OpenDevice();
    // Nine reports are 72 bytes, one short of a step, so the count still reads 0. The tenth makes
    // it 80.
    Push(std::vector<Bytes>(9, Unknown()));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(reader->GetTransferCount(), 0);

    Push({Status(8)});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(reader->GetTransferCount(), 80);

    reader->SetTransferCount(0);
    // 25 reports are 200 bytes: two full steps show as 160, and the remaining five reports wait
    // for the next step.
    Push(std::vector<Bytes>(25, Unknown()));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(reader->GetTransferCount(), 160);
}

// The bytes counted up to a scan's last report reach the main thread with the
// scan itself, so a burst of reports costs the main thread one wake-up.
TEST_F(UsbReader, TheByteCountArrivesWithTheScan)
{
    OpenDevice();
    std::vector<int> countsSeen;
    // Replaces the fixture's handler in order to read the count at the very moment the scan is
    // delivered.
    reader->OnScanPacket = [&](TObject*, int n, const uint8_t* d) {
        scans.emplace_back(d, d + n);
        countsSeen.push_back(reader->GetTransferCount());
    };
    const Bytes scan(64, 7);  // eleven reports
    Push(Fragments(scan));
    Push(Fragments(scan));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(scans, (std::vector<Bytes>{scan, scan}));
    // Each scan is eleven reports. The first ends at report 11, after one full step (80); the
    // second ends at report 22, after two (160).
    EXPECT_EQ(countsSeen, (std::vector<int>{80, 160}));
    EXPECT_EQ(reader->GetTransferCount(), 160);  // 16 bytes wait for the next step
}

// A sensor read for days with nobody clearing the count: it stops at the
// top instead of running past the int.
TEST_F(UsbReader, ByteCountStopsAtTheTopOfTheInt)
{
    OpenDevice();
    // Twenty reports add two steps of 80. The first already overshoots the top by 40, and the
    // second must leave the count there.
    reader->SetTransferCount(INT_MAX - 40);
    Push(std::vector<Bytes>(20, Unknown()));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(reader->GetTransferCount(), INT_MAX);
}

TEST_F(UsbReader, AHandlerMaySendRequestsAndOnlyTheLatestIsWritten)
{
    OpenDevice();
    // Both requests are queued inside one hand-over, while the reader waits
    // for it: no deadlock, and only the second goes out.
    onStatus = [&] {
        const uint8_t first[8] = {0x80, 1, 2, 1, 3, 0, 0, 0};
        const uint8_t second[8] = {0x80, 1, 9, 1, 16, 0, 1, 0};
        reader->SendPacket(first);
        reader->SendPacket(second);
    };
    Push({Status(8)});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(devices.Written(), (std::vector<Bytes>{{0x80, 1, 9, 1, 16, 0, 1, 0}}));
}

TEST_F(UsbReader, OpensWhenTheSensorAppearsWithOneChange)
{
    reader->SetOpen(true);
    // Three presence tests prove that the reader goes on looking, and that an absent sensor is not
    // even tried.
    ASSERT_TRUE(exec.PumpUntil([&] { return devices.PresenceTests() >= 3; }, kTimeout));
    EXPECT_FALSE(reader->GetDevOpen());
    EXPECT_TRUE(openStates.empty());
    EXPECT_EQ(devices.Opens(), 0);

    devices.SetPresent(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return !openStates.empty(); }, kTimeout));
    EXPECT_TRUE(reader->GetDevOpen());
    // Pumps on until all is idle, so that a surplus second change would be in the list before it
    // is compared.
    ASSERT_TRUE(Drain());
    EXPECT_EQ(openStates, std::vector<bool>{true});
    EXPECT_EQ(devices.Opens(), 1);
}

TEST_F(UsbReader, ClosesOnRequestAndRetriesFailedOpens)
{
    devices.SetPresent(true);
    // The sensor is present but refuses to open, so the retry is driven by the failed open and not
    // by a missing device.
    devices.SetOpenError(EBUSY);
    reader->SetOpen(true);
    ASSERT_TRUE(exec.PumpUntil([&] { return devices.PresenceTests() >= 3; }, kTimeout));
    EXPECT_TRUE(openStates.empty()) << "a failed open reports nothing";

    devices.SetOpenError(0);
    ASSERT_TRUE(exec.PumpUntil([&] { return reader->GetDevOpen() && openStates.size() == 1; }, kTimeout));

    reader->SetOpen(false);
    ASSERT_TRUE(exec.PumpUntil([&] { return openStates.size() == 2; }, kTimeout));
    EXPECT_EQ(openStates, (std::vector<bool>{true, false}));
    EXPECT_FALSE(reader->GetDevOpen());
    EXPECT_EQ(devices.OpenNow(), 0);
}

TEST_F(UsbReader, ClosesAfterFailedReadsWhenTheSensorIsGone)
{
    OpenDevice();
    // Absence is set before the failures are queued, so whenever the reader tests for presence
    // after a failed read, it finds the sensor gone.
    devices.SetPresent(false);
    devices.PushFailures(4);
    ASSERT_TRUE(exec.PumpUntil([&] { return openStates.size() == 2; }, kTimeout));
    EXPECT_EQ(openStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(devices.OpenNow(), 0);
}

TEST_F(UsbReader, KeepsReadingAfterFailedReadsWhileTheSensorIsPresent)
{
    OpenDevice();
    // More failures than the four that close an absent sensor's handle: presence decides here, not
    // the number of failures.
    devices.PushFailures(6);
    Push({Status(3)});
    ASSERT_TRUE(exec.PumpUntil([&] { return statuses.size() == 1; }, kTimeout));
    EXPECT_EQ(openStates, std::vector<bool>{true});
    EXPECT_EQ(devices.Opens(), 1);
}

TEST_F(UsbReader, AHungUpHandleIsClosedAndTheSensorOpenedAfresh)
{
    OpenDevice();
    // The sensor stays present, so the closed handle is followed by a new open: true, false, true,
    // with one close between two opens.
    devices.HangUp();
    ASSERT_TRUE(exec.PumpUntil([&] { return openStates.size() == 3; }, kTimeout)) << openStates.size() << " opens " << devices.Opens() << " closes " << devices.Closes() << " presence " << devices.PresenceTests();
    EXPECT_EQ(openStates, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(devices.Opens(), 2);
    EXPECT_EQ(devices.Closes(), 1);

    Push({Status(4)});
    ASSERT_TRUE(exec.PumpUntil([&] { return statuses.size() == 1; }, kTimeout));
}

TEST_F(UsbReader, DestroyedWhileAHandOverWaitsRunsNoHandler)
{
    OpenDevice();
    Push({Status(8)});
    // Waits without pumping exec, so the hand-over stays in the queue when the reader is
    // destroyed.
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return exec.Queued() > 0; }, kTimeout));
    reader.reset();  // the main thread never ran the hand-over
    exec.RunPending();
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(devices.OpenNow(), 0);
}

TEST_F(UsbReader, DestroyedFromInsideItsOwnHandOver)
{
    OpenDevice();
    // The reader's thread is waiting for this hand-over while the destructor runs inside it, so
    // destruction must not in turn wait for the hand-over to end.
    onStatus = [&] { reader.reset(); };
    Push({Status(8)});
    ASSERT_TRUE(exec.PumpUntil([&] { return reader == nullptr; }, kTimeout));
    EXPECT_EQ(devices.OpenNow(), 0);
}

}  // namespace
