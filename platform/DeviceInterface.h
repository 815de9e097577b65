#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel::platform {

// A device-interface class identifier: the 16 bytes of its text form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", in the order written.
struct Guid {
    std::array<uint8_t, 16> bytes{};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// The text-to-identifier conversion: braces required, hex digits of either
// case. Returns false (and leaves out alone) for anything else.
bool GuidFromString(std::string_view text, Guid& out);

// The canonical text, lower case with braces; also the name of the class's
// folder of device paths.
std::string GuidToString(const Guid& guid);

// One opened device interface that exchanges fixed-size reports. Error
// codes are errno values, 0 for success; nothing throws.
class ReportDevice {
public:
    enum class ReadStatus {
        Report,   // one report read; length says how many bytes it had
        Nothing,  // no report within the wait, or woken by Wake
        Failed,   // the read failed; error says why
        Gone      // the device hung up: this handle will never read again
    };

    virtual ~ReportDevice() = default;

    // Reads one report of at most size bytes. Waits until a report arrives,
    // the read fails, Wake is called, or maxWaitMs pass. A read with
    // maxWaitMs 0 only takes a report already queued; it may leave a pending
    // Wake to the next read that waits.
    virtual ReadStatus Read(uint8_t* buffer, size_t size, size_t& length, int maxWaitMs, int& error) = 0;

    // Writes one report; true when the whole report went out.
    virtual bool Write(const uint8_t* data, size_t size, int& error) = 0;

    // Makes a waiting Read (or the next one) return Nothing at once. Safe from
    // any thread while the device exists.
    virtual void Wake() = 0;
};

// Finding and opening the interfaces of a device-interface class, index 0
// being the first. The only seam through which components reach a device.
class DeviceInterfaces {
public:
    virtual ~DeviceInterfaces() = default;

    // nullptr (and error non-zero) when there is no such interface or it
    // cannot be opened.
    virtual std::unique_ptr<ReportDevice> OpenDeviceInterface(const Guid& interfaceClass, unsigned index,
                                                              int& error) = 0;

    // Whether the interface exists; opens nothing.
    virtual bool DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error) = 0;
};

}  // namespace tavrel::platform
