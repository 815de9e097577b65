// The USB scan assembler against a plain model: each 8-byte report is a
// fragment (n channel bytes at an offset, a last flag); a fragment that names
// more than 6 bytes or reaches past 256 is dropped; the last one completes a
// scan of offset + n bytes out of a buffer that keeps what earlier scans left.

#include "driver/link/UsbScanAssembler.h"

#include <array>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavrel::UsbScanAssembler assembler;
    std::array<uint8_t, tavrel::kUsbScanBufferSize> buffer {};
    uint32_t dropped = 0;
    for (size_t at = 0; at + tavrel::kUsbReportSize <= size; at += tavrel::kUsbReportSize) {
        uint8_t report[tavrel::kUsbReportSize];
        std::memcpy(report, data + at, sizeof report);
        report[0] |= 0xC0;  // a fragment
        const size_t n = report[0] & 7;
        const size_t offset = report[1];
        auto want = tavrel::UsbScanAssembler::Result::Stored;
        if (n > 6 || offset + n > buffer.size()) {
            want = tavrel::UsbScanAssembler::Result::Dropped;
            ++dropped;
        } else {
            std::memcpy(buffer.data() + offset, report + 2, n);
            if (report[0] & 8) want = tavrel::UsbScanAssembler::Result::ScanComplete;
        }
        const auto got = assembler.AddFragment(report);
        if (got != want || assembler.Dropped() != dropped) std::abort();
        if (got == tavrel::UsbScanAssembler::Result::ScanComplete &&
            (assembler.ScanLength() != offset + n ||
             std::memcmp(assembler.Scan(), buffer.data(), assembler.ScanLength()) != 0))
            std::abort();
    }
    return 0;
}
