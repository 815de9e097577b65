#include "platform/SerialPort.h"

#include "platform/UserOwned.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace tavrel::platform {

static_assert(sizeof(speed_t) == sizeof(unsigned int), "termios speeds are passed as unsigned int");

bool PosixSerialPort::TermiosSpeed(uint32_t baud, unsigned int* out)
{
    switch (baud) {
    case 1200: *out = B1200; return true;
    case 2400: *out = B2400; return true;
    case 4800: *out = B4800; return true;
    case 9600: *out = B9600; return true;
    case 19200: *out = B19200; return true;
    case 38400: *out = B38400; return true;
    case 57600: *out = B57600; return true;
    case 115200: *out = B115200; return true;
    default: return false;
    }
}

std::string SerialDevicePath(int port)
{
    if (port < 1 || port > 8) return {};
    const char* dir = std::getenv("TAVREL_SERIAL_DIR");
    if (dir != nullptr && *dir != '\0') return std::string(dir) + "/COM" + std::to_string(port);
    return "/dev/ttyS" + std::to_string(port - 1);
}

namespace {

// A port is taken only where nobody but this user and root can have put it,
// and only when the device it leads to is theirs: a link COMn left by a
// simulator that was killed leads to whatever pseudo-terminal takes its
// number next, which may be another user's. What is refused is said once.
RefusalNotice g_refused("serial ports");

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// A terminal's device number.
struct DeviceNumber {
    unsigned major = 0;
    unsigned minor = 0;
    bool operator==(const DeviceNumber&) const = default;
};

DeviceNumber FromDev(dev_t dev) { return {major(dev), minor(dev)}; }

// As the kernel gives it in TIOCGDEV and in tty_nr of /proc/<pid>/stat.
DeviceNumber FromEncoded(unsigned long encoded)
{
    return {static_cast<unsigned>((encoded >> 8) & 0xfff),
            static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00))};
}

bool IsConsole(DeviceNumber device)
{
    // /dev/console, and the virtual consoles tty0 to tty63.
    if (device == DeviceNumber{5, 1} || (device.major == 4 && device.minor < 64)) return true;
    // Where the kernel writes its console: often a serial port, ttyS0.
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    while (active >> name) {
        if (name.find('/') != std::string::npos || name.front() == '.') continue;
        std::ifstream number("/sys/class/tty/" + name + "/dev");
        DeviceNumber listed;
        char colon = 0;
        if (number >> listed.major >> colon >> listed.minor && colon == ':' && listed == device) return true;
    }
    return false;
}

// A process whose controlling terminal the device is, or 0. The kernel tells
// a process only about its own controlling terminal (TIOCGSID), so every
// process's is read.
pid_t ProcessOnTerminal(DeviceNumber device)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* e = ::readdir(proc)) {
        if (std::isdigit(static_cast<unsigned char>(e->d_name[0])) == 0) continue;
        const std::string path = std::string("/proc/") + e->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd == -1) continue;
        char text[512];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0) continue;
        text[got] = '\0';
        // "pid (name) state ppid pgrp session tty_nr ...": the name may hold
        // anything, a ')' too, and nothing after it does.
        const char* after = std::strrchr(text, ')');
        char state = 0;
        long parent = 0, group = 0, session = 0, tty = 0;
        if (after == nullptr ||
            std::sscanf(after + 1, " %c %ld %ld %ld %ld", &state, &parent, &group, &session, &tty) != 5)
            continue;
        if (tty != 0 && FromEncoded(static_cast<unsigned long>(tty)) == device) {
            found = static_cast<pid_t>(std::atol(e->d_name));
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// Why the terminal of this device number is left, if it is in use.
Refusal TerminalInUse(DeviceNumber device)
{
    Refusal refusal;
    if (device == DeviceNumber{5, 0}) {  // /dev/tty: the driver's own terminal
        refusal.kind = Refusal::Kind::SessionTerminal;
        refusal.process = ::getpid();
    } else if (IsConsole(device)) {
        refusal.kind = Refusal::Kind::Console;
    } else if (const pid_t process = ProcessOnTerminal(device); process != 0) {
        refusal.kind = Refusal::Kind::SessionTerminal;
        refusal.process = process;
    }
    return refusal;
}

// The same for a terminal as opened, whatever the name led to by then.
Refusal TerminalInUse(int fd, const struct stat& opened)
{
    // Succeeds on the caller's own terminal and on the master side of a
    // session's pseudo-terminal.
    pid_t session = 0;
    if (::ioctl(fd, TIOCGSID, &session) == 0) {
        Refusal refusal;
        refusal.kind = Refusal::Kind::SessionTerminal;
        refusal.process = session;
        return refusal;
    }
    // The terminal behind /dev/console or a master side, not the node opened.
    unsigned int encoded = 0;
    return TerminalInUse(::ioctl(fd, TIOCGDEV, &encoded) == 0 ? FromEncoded(encoded) : FromDev(opened.st_rdev));
}

// Opens name in the folder dirFd as OpenUserDevice does, and only when it is
// no terminal in use: looked at before the open, so that such a terminal is
// not even opened, and again on what was opened.
int OpenPort(int dirFd, const char* name, Refusal& refusal)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) == 0 && S_ISCHR(st.st_mode)) {
        refusal = TerminalInUse(FromDev(st.st_rdev));
        if (refusal) {
            errno = EBUSY;
            return -1;
        }
    }
    const int fd = OpenUserDevice(dirFd, name, kOpenFlags, refusal, &st);
    if (fd == -1 || ::isatty(fd) == 0) return fd;
    refusal = TerminalInUse(fd, st);
    if (!refusal) return fd;
    ::close(fd);
    errno = EBUSY;
    return -1;
}

}  // namespace

PosixSerialPort::PosixSerialPort() : saved_(std::make_unique<termios>()) {}

PosixSerialPort::~PosixSerialPort() { Close(); }

int PosixSerialPort::OpenDevice(int port, const std::string& path)
{
    Refusal refusal;
    const char* dir = std::getenv("TAVREL_SERIAL_DIR");
    if (dir == nullptr || *dir == '\0') {
        const int fd = OpenPort(AT_FDCWD, path.c_str(), refusal);
        g_refused.Say(refusal, path, "the port is not opened");
        return fd;
    }
    const int dirFd = OpenUserFolder(AT_FDCWD, dir, refusal);
    if (dirFd == -1) {
        g_refused.Say(refusal, std::string("the folder ") + dir, "no port there is opened");
        return -1;
    }
    const std::string name = "COM" + std::to_string(port);
    const int fd = OpenPort(dirFd, name.c_str(), refusal);
    ::close(dirFd);
    g_refused.Say(refusal, path, "the port is not opened");
    return fd;
}

bool PosixSerialPort::Open(int port, const LineSettings& settings)
{
    Close();
    speed_t speed;
    // Linux has no one and a half stop bits; giving one or two instead would
    // misread the line without anyone noticing.
    if (!TermiosSpeed(settings.baud, &speed) || settings.stopBits == StopBits::OneAndHalf) return false;
    const std::string path = SerialDevicePath(port);
    if (path.empty()) return false;

    const int fd = OpenDevice(port, path);
    if (fd == -1) return false;
    bool exclusive = false;
    const auto fail = [fd, &exclusive] {
        // The terminal stays exclusive past its close: others could not open it.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    };
    if (!isatty(fd)) return fail();
    // flock holds off every other process of ours; TIOCEXCL also holds off
    // other programs (except privileged ones).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
    if (::ioctl(fd, TIOCEXCL) != 0) return fail();
    exclusive = true;

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail();
    const termios original = tio;
    // From here on a failure gives the port its own settings back.
    const auto restoreAndFail = [fd, &original, &fail] {
        ::tcsetattr(fd, TCSANOW, &original);
        return fail();
    };
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | IGNPAR | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (settings.parity != Parity::None) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
    }
    if (settings.stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return fail();
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return restoreAndFail();
    // tcsetattr succeeds when any one change took; check that all of them did.
    termios check{};
    if (::tcgetattr(fd, &check) != 0 || ::cfgetispeed(&check) != speed || ::cfgetospeed(&check) != speed ||
        (check.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != (tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)))
        return restoreAndFail();
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    *saved_ = original;
    return true;
}

void PosixSerialPort::Close()
{
    if (fd_ == -1) return;
    // Nothing waits to go out (nothing is written to a sensor), so at once.
    // A port that is gone takes nothing back, and needs nothing.
    ::tcsetattr(fd_, TCSANOW, saved_.get());
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the flock
    fd_ = -1;
}

long PosixSerialPort::Read(uint8_t* buffer, size_t n)
{
    if (fd_ == -1) return -1;
    // With VMIN = VTIME = 0 a read of an idle line and a read of a hung-up
    // line both return 0; poll tells them apart.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
    if ((p.revents & POLLIN) == 0 || n == 0) return 0;
    const ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<long>(got);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long PosixSerialPort::Write(const uint8_t* buffer, size_t n)
{
    if (fd_ == -1) return -1;
    const ssize_t put = ::write(fd_, buffer, n);
    if (put >= 0) return static_cast<long>(put);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

}  // namespace tavrel::platform
