#include "driver/processing/KX5_Logger.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <future>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char ch : hex) {
        if (std::isxdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

struct Recorder {
    platform::ManualExecutor executor;
    platform::ManualTickClock clock{0xFFFFFFF0u};
    TKX5_Logger logger{executor, clock};
    std::string path = (test::CaseDir() / "LogFile").string();
    std::vector<Bytes> out;
    std::vector<TObject*> senders;

    Recorder()
    {
        logger.SetFileName(path);
        logger.OnOutput = [this](TObject* s, int n, const uint8_t* d) {
            senders.push_back(s);
            out.emplace_back(d, d + n);
        };
    }
    void Send(const Bytes& b) { logger.Input(nullptr, static_cast<int>(b.size()), b.empty() ? nullptr : b.data()); }
    // Polls as the poll thread would, every 10 ms, for the given time.
    void PollFor(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            logger.DoPoll(nullptr);
        }
    }
};

const Bytes kScanA = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kScanB = {9, 10, 11, 12, 13, 14, 15, 16, 17};

// Three records across the tick wrap: scan A at 0, a no-data notice at 25 ms,
// scan B at 40 ms.
const char* const kFixture =
    "00000000 08 0102030405060708"
    "19000000 00"
    "28000000 09 090a0b0c0d0e0f1011";

TEST(Logger, RecordingWritesTheFixtureAndReplayGivesItBack)
{
    Recorder r;
    r.logger.SetMode(lmt_Record);
    ASSERT_EQ(r.logger.GetMode(), lmt_Record);
    r.Send(kScanA);
    r.clock.Advance(25);
    r.Send({});
    r.clock.Advance(15);
    r.Send(kScanB);
    EXPECT_EQ(r.logger.GetFileLength(), 13 + 5 + 14);
    // Recording passes every packet on.
    ASSERT_EQ(r.out.size(), 3u);
    EXPECT_EQ(r.out[1], Bytes{});
    EXPECT_EQ(r.senders[0], &r.logger);
    r.logger.DoClose();
    EXPECT_EQ(r.logger.GetFileLength(), 0);
    EXPECT_EQ(ReadFile(r.path), FromHex(kFixture));

    r.out.clear();
    r.clock.Set(0xFFFFFFFBu);  // the replay crosses the wrap as well
    r.logger.DoPlay();
    ASSERT_EQ(r.logger.GetMode(), lmt_Play);
    EXPECT_TRUE(r.logger.PollRunning());
    r.Send(kScanB);  // live packets are dropped while replaying
    EXPECT_TRUE(r.out.empty());
    r.logger.DoPoll(nullptr);
    ASSERT_EQ(r.out.size(), 1u);  // due at 0
    r.PollFor(20);
    EXPECT_EQ(r.out.size(), 1u);
    r.PollFor(10);
    ASSERT_EQ(r.out.size(), 2u);  // due at 25, seen at 30
    EXPECT_EQ(r.out[1], Bytes{});
    r.PollFor(10);
    ASSERT_EQ(r.out.size(), 3u);
    EXPECT_EQ(r.out[0], kScanA);
    EXPECT_EQ(r.out[2], kScanB);
    // The end of the file ends the replay; live packets pass again.
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    EXPECT_FALSE(r.logger.PollRunning());
    r.Send(kScanA);
    EXPECT_EQ(r.out.size(), 4u);
}

TEST(Logger, RecordsAlreadyDueLeaveOnePerPoll)
{
    Recorder r;
    WriteFile(r.path, FromHex("00000000 04 01020304  00000000 04 05060708  00000000 00"));
    r.logger.DoPlay();
    for (size_t expected = 1; expected <= 3; ++expected) {
        r.logger.DoPoll(nullptr);
        EXPECT_EQ(r.out.size(), expected);
    }
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
}

TEST(Logger, DamagedFilesEmitOnlyWholeRecords)
{
    const std::string first = "00000000 08 0102030405060708";
    struct Case { const char* what; std::string hex; size_t emitted; bool startsPlaying; };
    const std::vector<Case> cases = {
        {"empty", "", 0, false},
        {"first length above 64", "00000000 41" + std::string(65 * 2, '0'), 0, false},
        {"cut inside the first time", "0000", 0, false},
        {"cut inside the time", first + "000000", 1, true},
        {"cut before the length", first + "00000000", 1, true},
        {"cut inside the bytes", first + "00000000 08 090909", 1, true},
        {"cut inside the first record's bytes", "00000000 08 0102", 0, false},
        {"later length above 64", first + "00000000 45 01020304", 1, true},
    };
    for (const Case& c : cases) {
        Recorder r;
        WriteFile(r.path, FromHex(c.hex));
        r.logger.DoPlay();
        EXPECT_EQ(r.logger.GetMode() == lmt_Play, c.startsPlaying) << c.what;
        EXPECT_EQ(r.logger.PollRunning(), c.startsPlaying) << c.what;
        r.PollFor(100);
        ASSERT_EQ(r.out.size(), c.emitted) << c.what;
        if (c.emitted > 0) {
            EXPECT_EQ(r.out[0], kScanA) << c.what;
        }
        EXPECT_EQ(r.logger.GetMode(), lmt_Idle) << c.what;
        EXPECT_FALSE(r.logger.PollRunning()) << c.what;
    }
}

TEST(Logger, MissingFileOrNameLeavesItIdle)
{
    Recorder r;
    r.logger.SetMode(lmt_Play);
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    r.logger.SetFileName("");
    r.logger.SetMode(lmt_Record);
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    r.logger.SetFileName((test::CaseDir() / "no-such-folder" / "LogFile").string());
    r.logger.DoRecord();
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    r.Send(kScanA);
    EXPECT_EQ(r.out.size(), 1u);
}

TEST(Logger, RecordingTwiceEmptiesTheFile)
{
    Recorder r;
    r.logger.SetMode(lmt_Record);
    r.Send(kScanA);
    r.Send(kScanB);
    r.logger.SetMode(lmt_Record);
    EXPECT_EQ(ReadFile(r.path).size(), 0u);
    r.clock.Advance(7);
    r.Send(kScanB);
    r.logger.SetMode(lmt_Idle);
    EXPECT_EQ(ReadFile(r.path), FromHex("07000000 09 090a0b0c0d0e0f1011"));
}

TEST(Logger, PlayWhileRecordingReplaysTheCompleteRecords)
{
    Recorder r;
    r.logger.DoRecord();
    r.Send(kScanA);
    r.Send(kScanB);
    r.logger.DoPlay();
    EXPECT_EQ(r.logger.GetMode(), lmt_Play);
    r.out.clear();
    r.PollFor(50);
    ASSERT_EQ(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], kScanA);
    EXPECT_EQ(r.out[1], kScanB);
}

TEST(Logger, SizeLimitClosesAfterTheRecordThatPassesIt)
{
    Recorder r;
    r.logger.SetFileLengthLimit(0);
    EXPECT_EQ(r.logger.GetFileLengthLimit(), 1000);
    r.logger.SetFileLengthLimit(2000000);
    EXPECT_EQ(r.logger.GetFileLengthLimit(), 1000000);
    r.logger.SetFileLengthLimit(1000);

    const Bytes full(64, 0x55);
    r.logger.DoRecord();
    for (int i = 0; i < 20; ++i) {
        r.Send(full);
    }
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    EXPECT_EQ(r.out.size(), 20u);  // every packet still passes on
    EXPECT_EQ(ReadFile(r.path).size(), 15u * 69u);  // 1035: the 15th record passes 1000

    // The same limit on replay: the record that passes it is not emitted.
    r.out.clear();
    r.logger.DoPlay();
    r.PollFor(500);
    EXPECT_EQ(r.out.size(), 14u);

    // Lowering the limit below what is written closes the log at once.
    r.logger.SetFileLengthLimit(1000000);
    r.logger.DoRecord();
    for (int i = 0; i < 16; ++i) {
        r.Send(full);
    }
    EXPECT_EQ(r.logger.GetMode(), lmt_Record);
    r.logger.SetFileLengthLimit(5000);
    EXPECT_EQ(r.logger.GetMode(), lmt_Record);
    r.logger.SetFileLengthLimit(1000);
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    EXPECT_EQ(ReadFile(r.path).size(), 16u * 69u);
}

// The file size limit of the process makes the writes fail past 2000 bytes,
// on a regular file as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the test
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
    bool ok_ = false;
};

TEST(Logger, FailedWriteClosesTheLogButPacketsStillPass)
{
    Recorder r;
    FileSizeLimit limit(2000);
    if (!limit.Ok()) GTEST_SKIP() << "the file size limit cannot be lowered";
    r.logger.DoRecord();
    ASSERT_EQ(r.logger.GetMode(), lmt_Record);
    const Bytes full(64, 0x33);
    for (int i = 0; i < 200; ++i) {
        r.Send(full);
    }
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
    EXPECT_EQ(r.logger.GetFileLength(), 0);
    EXPECT_EQ(r.out.size(), 200u);
    r.logger.SetMode(7);  // any other value closes
    EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
}

// Anything but a regular file at the log's path is refused at once, with the
// path and the reason, and left as it is: a FIFO without a peer would hold
// the open for ever (and the driver's main thread with it), a device could
// be written to. Packets go on passing.
TEST(Logger, AFifoOrDeviceAtTheLogPathIsRefusedWithoutWaiting)
{
    const std::string fifo = (test::CaseDir() / "Fifo.LOG").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        TLoggerModeType mode;
        const char* reason;
    };
    const std::string folder = test::CaseDir().string();
    std::vector<Case> cases = {{fifo, lmt_Play, "not a regular file"},
                               {fifo, lmt_Record, "not a regular file"},
                               {folder, lmt_Play, "not a regular file"},
                               {folder, lmt_Record, "Is a directory"}};
    if (std::filesystem::exists("/dev/full")) cases.push_back({"/dev/full", lmt_Record, "not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.mode == lmt_Play ? " replayed" : " recorded"));
        Recorder r;
        r.logger.SetFileName(c.path);
        // An open that waits is set free by a peer at the FIFO's other end,
        // so that the test can say so instead of hanging.
        auto opening = std::async(std::launch::async, [&] { r.logger.SetMode(c.mode); });
        const bool waited = opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        if (waited) {
            // The peer lets the open through; a replay then waits in its
            // first read until the peer has gone.
            const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            opening.wait_for(std::chrono::seconds(10));
            ::close(peer);
            opening.wait();
            r.logger.DoClose();
        }
        EXPECT_FALSE(waited) << "the open waited for a peer";
        EXPECT_EQ(r.logger.GetMode(), lmt_Idle);
        EXPECT_NE(r.logger.OpenError().find(c.path), std::string::npos) << r.logger.OpenError();
        EXPECT_NE(r.logger.OpenError().find(c.reason), std::string::npos) << r.logger.OpenError();
        r.Send(kScanA);
        EXPECT_EQ(r.out.size(), 1u) << "packets pass on";
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
}

TEST(Logger, ReplayRunsFromItsPollThread)
{
    Recorder r;
    WriteFile(r.path, FromHex(kFixture));
    r.clock.Set(1000);
    r.logger.DoPlay();
    r.clock.Advance(100);  // every record is due
    ASSERT_TRUE(r.executor.PumpUntil([&] { return r.out.size() == 3; }, std::chrono::seconds(10)));
    ASSERT_TRUE(r.executor.PumpUntil([&] { return !r.logger.PollRunning(); }, std::chrono::seconds(10)));
    EXPECT_EQ(r.out[2], kScanB);
}

}  // namespace
}  // namespace tavrel
