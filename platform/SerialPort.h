#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct termios;

namespace tavrel::platform {

enum class Parity { None, Even, Odd };
enum class StopBits { One, OneAndHalf, Two };

// Line settings of a serial port: 8 data bits always.
struct LineSettings {
    uint32_t baud = 9600;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

// A serial port COM1..COM8, opened for exclusive use, read without waiting.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens COM<port> (1..8) with the given settings, dropping whatever the
    // port held before. False, and the port closed, when the port does not
    // exist, another process holds it, or a setting cannot be given.
    virtual bool Open(int port, const LineSettings& settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Reads what is waiting, at most n bytes, without waiting: the number of
    // bytes read (0 when nothing is waiting), or -1 when the read failed (the
    // device is gone or broken). Never called while closed.
    virtual long Read(uint8_t* buffer, size_t n) = 0;
    // Writes without waiting: the number of bytes written, or -1 on failure.
    virtual long Write(const uint8_t* buffer, size_t n) = 0;
};

// The device path of COM<port>: $TAVREL_SERIAL_DIR/COM<port> when that is set,
// else /dev/ttyS<port-1>. Empty for a port outside 1..8. A port in
// $TAVREL_SERIAL_DIR is opened only while that folder is no link, belongs to
// this user or root and nobody else can write in it; and any port only when
// the device opened belongs to this user or root (platform/UserOwned.h).
std::string SerialDevicePath(int port);

// termios on the device of SerialDevicePath: raw 8 data bits, no flow control,
// CLOCAL | CREAD, VMIN = VTIME = 0, input flushed at open, exclusive through
// flock and TIOCEXCL. One and a half stop bits cannot be given and are refused.
// A terminal in use is never taken: one that is a session's controlling
// terminal (a login, a terminal window, the driver's own through /dev/tty) or
// the system console is refused, as opened and before anything is changed on
// it, and said once. A port gets back at its close the settings it had when
// it was opened.
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort();
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    ~PosixSerialPort() override;

    bool Open(int port, const LineSettings& settings) override;
    void Close() override;
    bool IsOpen() const override { return fd_ != -1; }
    long Read(uint8_t* buffer, size_t n) override;
    long Write(const uint8_t* buffer, size_t n) override;

    // The termios speed constant of a line speed in baud; false for a speed
    // the port does not offer. Shared with the simulated sensor's side of the line.
    static bool TermiosSpeed(uint32_t baud, unsigned int* speed);

private:
    static int OpenDevice(int port, const std::string& path);
    int fd_ = -1;
    std::unique_ptr<termios> saved_;  // the port's settings before the open
};

}  // namespace tavrel::platform
