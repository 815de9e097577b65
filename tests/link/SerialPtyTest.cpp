#include "driver/link/KX5_Comm.h"
#include "driver/link/KX5_SerialSensor.h"
#include "platform/SerialPort.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tavrel::TKX5_Comm;
using tavrel::TKX5_SerialSensor;
using tavrel::TObject;
using tavrel::platform::ManualExecutor;
using tavrel::platform::PosixSerialPort;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr auto kIoTimeout = 30s;  // a helper process starting included, sanitizers too

// A pseudo-terminal whose slave side is linked as COM<port> in the case's
// serial folder, as the simulated sensor does it.
class Pty {
public:
    explicit Pty(int port = 1)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ == -1 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::ptsname(master_);
        link_ = (tavrel::test::SerialDir() / ("COM" + std::to_string(port))).string();
        ok_ = ::symlink(slave_.c_str(), link_.c_str()) == 0;
    }
    ~Pty()
    {
        CloseMaster();
        if (ok_) ::unlink(link_.c_str());
    }
    bool Ok() const { return ok_; }
    int Master() const { return master_; }
    const std::string& Slave() const { return slave_; }
    void CloseMaster()
    {
        if (master_ != -1) ::close(master_);
        master_ = -1;
    }
    void Write(const Bytes& b) { ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    termios Settings() const
    {
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }

private:
    int master_ = -1;
    std::string slave_;
    std::string link_;
    bool ok_ = false;
};

std::unique_ptr<TKX5_Comm> NewComm(tavrel::TCommType port)
{
    auto comm = std::make_unique<TKX5_Comm>(std::make_unique<PosixSerialPort>());
    comm->SetComm(port);
    return comm;
}

Bytes ReadUntil(TKX5_Comm& comm, size_t count)
{
    Bytes got;
    tavrel::test::WaitUntil(
        [&] {
            uint8_t buf[256];
            int n = 0;
            comm.Read(buf, sizeof buf, &n);
            got.insert(got.end(), buf, buf + n);
            return got.size() >= count;
        },
        kIoTimeout);
    return got;
}

TEST(SerialPty, EverySpeedIsSetOnTheLine)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    auto comm = NewComm(tavrel::ctComm1);
    comm->SetOpen(true);
    ASSERT_TRUE(comm->GetDevOpen());

    struct Case { tavrel::TBaudType baud; speed_t speed; } cases[] = {
        {tavrel::bt1200, B1200},   {tavrel::bt2400, B2400},   {tavrel::bt4800, B4800}, {tavrel::bt9600, B9600},
        {tavrel::bt19200, B19200}, {tavrel::bt38400, B38400}, {tavrel::btAuto, B9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.baud));
        comm->SetBaud(c.baud);
        ASSERT_TRUE(comm->GetDevOpen());
        const termios t = pty.Settings();  // the master reports the slave's settings
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL | IGNCR | INLCR | PARMRK), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }

    comm->SetStopBit(tavrel::sb2_0);
    ASSERT_TRUE(comm->GetDevOpen());
    EXPECT_EQ(pty.Settings().c_cflag & (PARENB | CSTOPB), static_cast<tcflag_t>(CSTOPB));

    // A pseudo-terminal has no parity: the port finds the setting not taken
    // and stays closed instead of running without it.
    comm->SetParity(tavrel::ptEven);
    EXPECT_FALSE(comm->GetDevOpen());
    comm->SetParity(tavrel::ptNone);
    ASSERT_TRUE(comm->GetDevOpen());

    comm->SetStopBit(tavrel::sb1_5);
    EXPECT_FALSE(comm->GetDevOpen()) << "one and a half stop bits are refused, not faked";
}

TEST(SerialPty, OpeningPurgesOldBytesAndNulBytesArrive)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    auto comm = NewComm(tavrel::ctComm1);
    comm->SetOpen(true);
    ASSERT_TRUE(comm->GetDevOpen());
    comm->SetOpen(false);

    pty.Write({1, 2, 3, 4});
    comm->SetOpen(true);
    ASSERT_TRUE(comm->GetDevOpen());
    const Bytes sent = {0, 7, 0, 0, 8, 0, 13, 10, 17, 19, 255};
    pty.Write(sent);
    const Bytes got = ReadUntil(*comm, sent.size());
    EXPECT_EQ(got, sent) << "nothing from before the open, every byte as sent";
    EXPECT_EQ(comm->GetTransferCount(), static_cast<int>(sent.size()));
}

TEST(SerialPty, AMissingPortDoesNotOpen)
{
    auto comm = NewComm(tavrel::ctComm4);
    comm->SetOpen(true);
    EXPECT_FALSE(comm->GetDevOpen());
    EXPECT_TRUE(comm->GetOpen());
}

// Without a serial folder the ports are the machine's own: COM1 to COM8 are
// /dev/ttyS0 to /dev/ttyS7, any other number is no port at all. (Every other
// case runs with the case's serial folder set.)
TEST(SerialPty, WithoutASerialFolderTheComPortsAreTheMachinesOwn)
{
    const std::string folder = tavrel::test::SerialDir().string();
    tavrel::test::ScopedEnv serialDir("TAVREL_SERIAL_DIR");
    for (const char* unset : {"unset", "empty"}) {
        SCOPED_TRACE(unset);
        if (std::string(unset) == "unset") serialDir.Unset();
        else serialDir.Set("");
        for (int port = 1; port <= 8; ++port)
            EXPECT_EQ(tavrel::platform::SerialDevicePath(port), "/dev/ttyS" + std::to_string(port - 1)) << port;
        for (int port : {-1, 0, 9, 16}) EXPECT_EQ(tavrel::platform::SerialDevicePath(port), "") << port;
    }
    serialDir.Set(folder);
    EXPECT_EQ(tavrel::platform::SerialDevicePath(1), folder + "/COM1");
    EXPECT_EQ(tavrel::platform::SerialDevicePath(8), folder + "/COM8");
    EXPECT_EQ(tavrel::platform::SerialDevicePath(9), "");
}

// The serial folder is read by name whenever the driver searches: one that
// another user made or can write in (a folder in /tmp removed and made again
// by someone else) would let that user's pseudo-terminal be taken for the
// sensor. Such a folder offers no port; only one of this user or of root,
// writable by its owner alone, does.
TEST(SerialPty, AFolderThatAnotherUserOwnsOrCanWriteOffersNoPort)
{
    const std::filesystem::path folder = tavrel::test::SerialDir();
    ::chmod(folder.c_str(), 0700);
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    struct stat own {};
    ASSERT_EQ(::stat(folder.c_str(), &own), 0);
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        bool opens;
        bool throughALink = false;  // the folder named is a link to it
        const char* then = "";      // what follows the folder's name
    } cases[] = {
        {"private", 0700, false, true},
        {"readable by others", 0755, false, true},
        {"writable by the group", 0770, false, false},
        {"writable by anyone", 0777, false, false},
        {"another user's", 0755, true, false},
        {"a link to a private folder", 0700, false, false, true},
        // Only the name's end is looked at as a link: the folder a name ends
        // in is looked at, whatever leads to it at the end.
        {"named with a dot after it", 0700, false, true, false, "/."},
        {"named with a slash after it", 0700, false, true, false, "/"},
        {"named through a folder in it and back", 0700, false, true, false, "/sub/.."},
        {"writable by anyone, named with a dot after it", 0777, false, false, false, "/."},
        {"a link, named with a dot after it", 0700, false, false, true, "/."},
        {"a link, named with a slash after it", 0700, false, false, true, "/"},
        {"a link, named with dots and slashes after it", 0700, false, false, true, "//./."},
        {"a link, named through a folder in it and back", 0700, false, false, true, "/sub/.."},
    };
    const std::filesystem::path link = tavrel::test::CaseDir() / "serial-link";
    std::filesystem::create_directory_symlink(folder, link);
    std::filesystem::create_directory(folder / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && (::geteuid() != 0 || ::chown(folder.c_str(), 65534, 65534) != 0)) {
            std::printf("skipped the case of %s: only root can give a folder away\n", c.what);
            continue;
        }
        tavrel::test::ScopedEnv serialDir("TAVREL_SERIAL_DIR");
        if (c.throughALink || *c.then != '\0') serialDir.Set((c.throughALink ? link : folder).string() + c.then);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        auto comm = NewComm(tavrel::ctComm1);
        comm->SetOpen(true);
        EXPECT_EQ(comm->GetDevOpen(), c.opens);
        comm.reset();
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), own.st_uid, own.st_gid), 0);
        }
    }
    ::chmod(folder.c_str(), 0700);
}

// A helper process that holds a port; it lets go when its stdin closes.
class Holder {
public:
    explicit Holder(int port)
        : child_(tavrel::test::HelperDir() / "serial_port_holder", {std::to_string(port)},
                 tavrel::test::ChildStreams().PipeStdin().PipeStdout())
    {
    }
    std::string Answer() { return child_.ReadLine(kIoTimeout).value_or(""); }
    void Release()
    {
        child_.CloseStdin();
        child_.Wait(kIoTimeout);
    }

private:
    tavrel::test::ChildProcess child_;
};

// A link COMn outlives a simulator that was killed, and the number of its
// pseudo-terminal goes to the next one made, which may be another user's. So
// a port is opened only when the device it leads to belongs to this user or
// root. Root's count for an ordinary user too: the machine's serial ports
// are root's, lent to the dialout group.
TEST(SerialPty, APortIsOpenedOnlyOnADeviceOfThisUserOrRoot)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a pseudo-terminal to another user";
    constexpr uid_t kOrdinary = 65534;
    constexpr uid_t kThird = 1;
    struct Case {
        const char* what;
        uid_t deviceOwner;
        bool byTheOrdinaryUser;
        bool opens;
    } cases[] = {
        {"this user's pseudo-terminal", 0, false, true},
        {"another user's pseudo-terminal", kOrdinary, false, false},
        {"root's device, for an ordinary user", 0, true, true},
        {"the ordinary user's own device", kOrdinary, true, true},
        {"a third user's device, for an ordinary user", kThird, true, false},
    };
    // The ordinary user passes through the case's folder into the serial
    // folder, root's and closed to others' writing.
    ASSERT_EQ(::chmod(tavrel::test::CaseDir().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tavrel::test::SerialDir().c_str(), 0755), 0);
    const std::string ordinary = std::to_string(kOrdinary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(::chown(pty.Slave().c_str(), c.deviceOwner, static_cast<gid_t>(-1)), 0);
        // Anybody may open it: whose it is decides.
        ASSERT_EQ(::chmod(pty.Slave().c_str(), 0666), 0);
        bool opened = false;
        if (c.byTheOrdinaryUser) {
            tavrel::test::ChildProcess holder(
                "/usr/bin/setpriv",
                {"--reuid", ordinary, "--regid", ordinary, "--clear-groups",
                 (tavrel::test::HelperDir() / "serial_port_holder").string(), "1"},
                tavrel::test::ChildStreams().PipeStdin().PipeStdout());
            const std::string answer = holder.ReadLine(kIoTimeout).value_or("");
            ASSERT_TRUE(answer == "open" || answer == "refused") << "the holder said \"" << answer << "\"";
            opened = answer == "open";
            holder.CloseStdin();
            holder.Wait(kIoTimeout);
        } else {
            auto comm = NewComm(tavrel::ctComm1);
            comm->SetOpen(true);
            opened = comm->GetDevOpen();
        }
        EXPECT_EQ(opened, c.opens);
        std::filesystem::remove(tavrel::test::SerialDir() / "COM1");
    }
}

// Whether a terminal's settings are all as they were.
void ExpectSameSettings(const termios& now, const termios& before)
{
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetispeed(&now), ::cfgetispeed(&before));
    EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&before));
    for (size_t i = 0; i < NCCS; ++i) EXPECT_EQ(now.c_cc[i], before.c_cc[i]) << "control character " << i;
}

// A terminal as people use one: canonical with echo, at a speed of its own.
termios SetAsATerminal(const Pty& pty)
{
    termios t = pty.Settings();
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    ::cfsetispeed(&t, B4800);
    ::cfsetospeed(&t, B4800);
    EXPECT_EQ(::tcsetattr(pty.Master(), TCSANOW, &t), 0);
    return pty.Settings();
}

// A session whose controlling terminal is the pseudo-terminal at path: a
// login's or a terminal window's. With a port, a process of the session
// tries that port and says how it went.
class TerminalSession {
public:
    explicit TerminalSession(const std::string& path, int port = 0)
        : child_(tavrel::test::HelperDir() / "terminal_session",
                 port == 0 ? std::vector<std::string>{path} : std::vector<std::string>{path, std::to_string(port)},
                 tavrel::test::ChildStreams().PipeStdin().PipeStdout())
    {
    }
    std::string Answer() { return child_.ReadLine(kIoTimeout).value_or(""); }
    ~TerminalSession()
    {
        child_.CloseStdin();
        child_.Wait(kIoTimeout);
    }

private:
    tavrel::test::ChildProcess child_;
};

// A link COMn that a killed simulator left leads to whatever pseudo-terminal
// takes its number next: a terminal window's or a login's too. Without a
// serial folder the search tries /dev/ttyS0, often the kernel's console or a
// login's line. The port search would switch such a terminal raw and cycle
// its speed; it is not opened at all, and keeps its settings.
TEST(SerialPty, ATerminalInUseIsNotTaken)
{
    const std::filesystem::path com1 = tavrel::test::SerialDir() / "COM1";
    {
        SCOPED_TRACE("the terminal of another session");
        Pty pty(2);
        ASSERT_TRUE(pty.Ok());
        TerminalSession session(pty.Slave());
        ASSERT_EQ(session.Answer(), "ready");
        const termios before = SetAsATerminal(pty);
        auto comm = NewComm(tavrel::ctComm2);
        comm->SetOpen(true);
        EXPECT_FALSE(comm->GetDevOpen());
        for (tavrel::TBaudType baud : {tavrel::bt9600, tavrel::bt19200, tavrel::bt38400}) comm->SetBaud(baud);
        EXPECT_FALSE(comm->GetDevOpen());
        ExpectSameSettings(pty.Settings(), before);
    }
    struct Case {
        const char* what;
        bool throughDevTty;  // else COM1 links the terminal's own name
    } ownCases[] = {
        {"the searching process's own terminal, by its name", false},
        {"the searching process's own terminal, as /dev/tty", true},
    };
    for (const Case& c : ownCases) {
        SCOPED_TRACE(c.what);
        Pty pty(2);
        ASSERT_TRUE(pty.Ok());
        std::filesystem::remove(com1);
        std::filesystem::create_symlink(c.throughDevTty ? "/dev/tty" : pty.Slave(), com1);
        const termios before = SetAsATerminal(pty);
        TerminalSession session(pty.Slave(), 1);
        ASSERT_EQ(session.Answer(), "ready");
        EXPECT_EQ(session.Answer(), "refused");
        ExpectSameSettings(pty.Settings(), before);
    }
    // The console: /dev/console, and the terminals the kernel writes it to.
    std::vector<std::string> consoles = {"/dev/console"};
    std::ifstream active("/sys/class/tty/console/active");
    for (std::string name; active >> name;)
        if (std::filesystem::exists("/dev/" + name)) consoles.push_back("/dev/" + name);
    for (const std::string& console : consoles) {
        SCOPED_TRACE(console);
        std::filesystem::remove(com1);
        std::filesystem::create_symlink(console, com1);
        auto comm = NewComm(tavrel::ctComm1);
        comm->SetOpen(true);
        EXPECT_FALSE(comm->GetDevOpen());
    }
    std::filesystem::remove(com1);
}

// The link may be changed between the look before the open and the open
// itself, over and over by someone who wants a terminal taken: what was
// opened is looked at again, and a terminal in use is let go untouched.
TEST(SerialPty, ALinkTurnedToATerminalInUseDuringTheOpenIsLeft)
{
    Pty free(3);
    Pty used(4);
    ASSERT_TRUE(free.Ok() && used.Ok());
    TerminalSession session(used.Slave());
    ASSERT_EQ(session.Answer(), "ready");
    const termios before = SetAsATerminal(used);
    const std::filesystem::path com1 = tavrel::test::SerialDir() / "COM1";
    const std::filesystem::path next = tavrel::test::SerialDir() / "COM1.next";
    ASSERT_EQ(::symlink(free.Slave().c_str(), com1.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool toUsed = false; !stop.load(); toUsed = !toUsed) {
            ::unlink(next.c_str());
            if (::symlink((toUsed ? used : free).Slave().c_str(), next.c_str()) == 0) ::rename(next.c_str(), com1.c_str());
        }
    });
    // Which side a byte written to the port came out of.
    const auto cameOut = [](const Pty& pty) {
        pollfd p{pty.Master(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return false;
        uint8_t buf[64];
        while (::read(pty.Master(), buf, sizeof buf) > 0) {
        }
        return true;
    };
    PosixSerialPort port;
    int opened = 0;
    int onTheTerminal = 0;
    // Most opens meet the terminal in use, before or after the open.
    const auto deadline = std::chrono::steady_clock::now() + kIoTimeout;
    while (opened < 20 && std::chrono::steady_clock::now() < deadline) {
        if (!port.Open(1, tavrel::platform::LineSettings{})) continue;
        ++opened;
        const uint8_t byte = 0x55;
        EXPECT_EQ(port.Write(&byte, 1), 1);
        bool fromFree = false;
        bool fromUsed = false;
        tavrel::test::WaitUntil(
            [&] {
                fromFree = fromFree || cameOut(free);
                fromUsed = fromUsed || cameOut(used);
                return fromFree || fromUsed;
            },
            kIoTimeout);
        if (fromUsed) ++onTheTerminal;
        port.Close();
    }
    stop = true;
    swapper.join();
    EXPECT_GT(opened, 0) << "the free port opened now and then";
    EXPECT_EQ(onTheTerminal, 0) << "of " << opened << " opens";
    ExpectSameSettings(used.Settings(), before);
}

// The port is the sensor's only while the driver holds it: closed, it has
// the settings back that it had before, and nobody is held off it.
TEST(SerialPty, AClosedPortHasItsOwnSettingsBack)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    const termios before = SetAsATerminal(pty);
    const auto exclusive = [&] {
        const int fd = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int excl = 0;
        if (fd == -1) return true;  // held off, unless privileged
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &excl), 0);
        ::close(fd);
        return excl != 0;
    };
    auto comm = NewComm(tavrel::ctComm1);
    comm->SetOpen(true);
    ASSERT_TRUE(comm->GetDevOpen());
    EXPECT_EQ(pty.Settings().c_lflag & (ICANON | ECHO), 0u) << "raw while open";
    EXPECT_TRUE(exclusive());
    comm->SetBaud(tavrel::bt19200);
    ASSERT_TRUE(comm->GetDevOpen());
    comm->SetOpen(false);
    {
        SCOPED_TRACE("closed");
        ExpectSameSettings(pty.Settings(), before);
        EXPECT_FALSE(exclusive());
    }
    {
        SCOPED_TRACE("an open that failed on a setting the line does not take");
        comm->SetParity(tavrel::ptEven);
        comm->SetOpen(true);
        ASSERT_FALSE(comm->GetDevOpen());
        ExpectSameSettings(pty.Settings(), before);
        EXPECT_FALSE(exclusive());
    }
    {
        SCOPED_TRACE("the port ended while open");
        comm->SetParity(tavrel::ptNone);
        ASSERT_TRUE(comm->GetDevOpen());
        comm.reset();
        ExpectSameSettings(pty.Settings(), before);
        EXPECT_FALSE(exclusive());
    }
}

TEST(SerialPty, APortHeldByAnotherProcessOpensOnceFree)
{
    Pty pty(2);
    ASSERT_TRUE(pty.Ok());
    Holder holder(2);
    ASSERT_EQ(holder.Answer(), "open");

    auto comm = NewComm(tavrel::ctComm2);
    comm->SetOpen(true);
    EXPECT_FALSE(comm->GetDevOpen()) << "held by the helper";

    holder.Release();
    EXPECT_FALSE(comm->GetDevOpen()) << "no retry by itself";
    comm->SetOpen(true);
    EXPECT_TRUE(comm->GetDevOpen()) << "a later request opens it";

    Holder second(2);
    EXPECT_EQ(second.Answer(), "refused") << "and now we hold it";
}

TEST(SerialPty, ClosingTheMasterClosesThePort)
{
    auto pty = std::make_unique<Pty>(3);
    ASSERT_TRUE(pty->Ok());
    ManualExecutor exec;
    TKX5_SerialSensor sensor(exec, std::make_unique<PosixSerialPort>());
    std::vector<Bytes> packets;
    int changes = 0;
    sensor.OnScanPacket = [&](TObject*, int n, const uint8_t* d) { packets.emplace_back(d, d + n); };
    sensor.OnChange = [&](TObject*) { ++changes; };
    sensor.SetComms(tavrel::ctComm3);
    sensor.SetOpen(true);
    ASSERT_TRUE(sensor.GetDevOpen());

    pty->Write({0, 1, 2, 3, 0});
    ASSERT_TRUE(exec.PumpUntil([&] { return !packets.empty(); }, kIoTimeout));
    EXPECT_EQ(packets[0], (Bytes{1, 2, 3}));
    const int changesBefore = changes;

    pty->CloseMaster();  // the adapter is pulled
    ASSERT_TRUE(exec.PumpUntil([&] { return !sensor.GetDevOpen(); }, kIoTimeout));
    EXPECT_TRUE(sensor.GetOpen()) << "still requested";
    EXPECT_EQ(changes, changesBefore + 1);
    EXPECT_EQ(sensor.GetTransferCount(), 0) << "a failed read is never counted as bytes";
    EXPECT_EQ(packets.size(), 1u);
}

}  // namespace
