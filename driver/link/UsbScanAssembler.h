#pragma once

// USB sensor reports. Every report is 8 bytes; byte 0 says what it is:
//
//   bits 7,6 = 1 1  scan fragment
//                   byte 0 bit 3     last fragment of the scan
//                   byte 0 bits 2..0 n, the channel bytes it carries (0..6)
//                   byte 1           offset of its first byte in the scan
//                   bytes 2..7       up to 6 channel bytes
//   bits 7,6 = 1 0  status report (the device's configuration, read by the
//                   USB sensor)
//   bits 7,6 = 0 x  nothing the driver reads
//
// A scan is the channel bytes that its fragments place at their offsets; its
// length is offset + n of the fragment with the last flag. Bytes of the
// assembly buffer that no fragment of a scan covers keep what an earlier scan
// left there. Driver to device: 8-byte configuration requests.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel {

inline constexpr size_t kUsbReportSize = 8;
inline constexpr size_t kUsbScanBufferSize = 256;

enum class UsbReportKind { Fragment, Status, Other };

inline UsbReportKind UsbReportKindOf(uint8_t b0)
{
    switch (b0 & 0xC0) {
    case 0xC0: return UsbReportKind::Fragment;
    case 0x80: return UsbReportKind::Status;
    default: return UsbReportKind::Other;
    }
}

// Reassembles scans from fragment reports. A fragment that names bytes the
// report does not carry (n = 7) or that the buffer does not have (offset + n
// past 256) is dropped whole, its last flag included, and counted.
class UsbScanAssembler {
public:
    enum class Result { Stored, ScanComplete, Dropped };

    // report holds kUsbReportSize bytes and must be a fragment.
    Result AddFragment(const uint8_t* report);

    // The scan completed by the last ScanComplete, valid until the next call.
    const uint8_t* Scan() const { return buffer_.data(); }
    size_t ScanLength() const { return length_; }

    uint32_t Dropped() const { return dropped_; }

private:
    std::array<uint8_t, kUsbScanBufferSize> buffer_{};
    size_t length_ = 0;
    uint32_t dropped_ = 0;
};

}  // namespace tavrel
