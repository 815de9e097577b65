/*
 * Copies each fragment to its offset in one fixed buffer; the last flag ends the scan.
 */
#include "driver/link/UsbScanAssembler.h"

#include <cstring>

namespace tavrel {

namespace {
constexpr size_t kFragmentPayload = kUsbReportSize - 2;
}

UsbScanAssembler::Result UsbScanAssembler::AddFragment(const uint8_t* report)
{
    const size_t n = report[0] & 0x07;
    const size_t offset = report[1];
    // Offset 250 with n = 6 ends at 256 and fits; offset 251 does not.
    if (n > kFragmentPayload || offset + n > buffer_.size()) {
        ++dropped_;
        return Result::Dropped;
    }
    if (n > 0) std::memcpy(buffer_.data() + offset, report + 2, n);
    if ((report[0] & 0x08) == 0) return Result::Stored;
    length_ = offset + n;
    return Result::ScanComplete;
}

}  // namespace tavrel
