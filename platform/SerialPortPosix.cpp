#include "platform/SerialPort.h"

#include "platform/UserOwned.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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

}  // namespace

int PosixSerialPort::OpenDevice(int port, const std::string& path)
{
    Refusal refusal;
    const char* dir = std::getenv("TAVREL_SERIAL_DIR");
    if (dir == nullptr || *dir == '\0') {
        const int fd = OpenUserDevice(AT_FDCWD, path.c_str(), kOpenFlags, refusal);
        g_refused.Say(refusal, path, "the port is not opened");
        return fd;
    }
    const int dirFd = OpenUserFolder(AT_FDCWD, dir, refusal);
    if (dirFd == -1) {
        g_refused.Say(refusal, std::string("the folder ") + dir, "no port there is opened");
        return -1;
    }
    const std::string name = "COM" + std::to_string(port);
    const int fd = OpenUserDevice(dirFd, name.c_str(), kOpenFlags, refusal);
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
    const auto fail = [fd] {
        ::close(fd);
        return false;
    };
    if (!isatty(fd)) return fail();
    // flock holds off every other process of ours; TIOCEXCL also holds off
    // other programs (except privileged ones).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
    if (::ioctl(fd, TIOCEXCL) != 0) return fail();

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail();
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
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail();
    // tcsetattr succeeds when any one change took; check that all of them did.
    termios check{};
    if (::tcgetattr(fd, &check) != 0 || ::cfgetispeed(&check) != speed || ::cfgetospeed(&check) != speed ||
        (check.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != (tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)))
        return fail();
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return true;
}

void PosixSerialPort::Close()
{
    if (fd_ == -1) return;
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
