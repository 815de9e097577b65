/*
 * Feeds hand-made eight-byte reports to the scan assembler and compares the finished scans and the
 * count of dropped fragments. Frag encodes one report, Cut splits a scan into reports, and Join
 * strings sequences together; Cases combines them into a table that a single test plays through.
 * The assembler writes fragments into one buffer that is not cleared between scans, and a report
 * with the last flag completes the scan. A second test checks how the first byte sorts reports
 * into kinds.
 */
#include "driver/link/UsbScanAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using tavrel::UsbReportKind;
using tavrel::UsbReportKindOf;
using tavrel::UsbScanAssembler;

namespace {

using Report = std::array<uint8_t, 8>;
using Bytes = std::vector<uint8_t>;

// A fragment carrying bytes at offset; n is the count it claims (defaults to
// the bytes given).
Report Frag(int offset, const Bytes& bytes, bool last, int n = -1)
{
    Report r{};
    const int count = n < 0 ? static_cast<int>(bytes.size()) : n;
    // Only three bits hold the count, so 7 can be claimed although a report has room for six data
    // bytes; the n = 7 case relies on that.
    r[0] = static_cast<uint8_t>(0xC0 | (last ? 0x08 : 0) | (count & 7));
    r[1] = static_cast<uint8_t>(offset);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 6), r.begin() + 2);
    return r;
}

Bytes Pattern(size_t length, int seed)
{
    Bytes b(length);
    // A step of 3 repeats only after 256 bytes, so even the full-buffer pattern has no value twice
    // and a misplaced fragment shows.
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + 3 * i + 1);
    return b;
}

// The fragments of a scan at offsets 0, 6, 12, ..., the last one flagged.
std::vector<Report> Cut(const Bytes& scan)
{
    std::vector<Report> out;
    for (size_t off = 0; off < scan.size(); off += 6) {
        const size_t n = std::min<size_t>(6, scan.size() - off);
        out.push_back(Frag(static_cast<int>(off), Bytes(scan.begin() + off, scan.begin() + off + n),
                           off + n == scan.size()));
    }
    return out;
}

std::vector<Report> Join(std::initializer_list<std::vector<Report>> parts)
{
    std::vector<Report> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Case {
    std::string name;
    std::vector<Report> reports;
    std::vector<Bytes> scans;  // expected, in order
    uint32_t dropped;
};

std::vector<Case> Cases()
{
    const Bytes scan64 = Pattern(64, 10);
    std::vector<Report> reversed = Cut(scan64);
    // The flag completes the scan as soon as its report arrives; any fragment behind it would
    // belong to the next scan.
    std::reverse(reversed.begin(), reversed.end() - 1);  // the flagged one stays last

    // A second scan whose middle fragment is lost keeps the first scan's bytes there.
    const Bytes scanB = Pattern(64, 90);
    std::vector<Report> cutB = Cut(scanB);
    // Index 5 is the fragment at offset 30, so bytes 30 to 35 are the ones that stay from the
    // first scan.
    cutB.erase(cutB.begin() + 5);
    Bytes mixed = scanB;
    std::copy_n(scan64.begin() + 30, 6, mixed.begin() + 30);

    const Bytes full = Pattern(256, 7);
    std::vector<Report> cutFull;
    // Gives 43 reports; the last sits at offset 252 with four bytes and ends exactly at 256, the
    // highest end that is accepted.
    for (int off = 0; off < 256; off += 6) {
        const int n = std::min(6, 256 - off);
        cutFull.push_back(Frag(off, Bytes(full.begin() + off, full.begin() + off + n), off + n == 256));
    }

    // The bound is offset plus n against 256: 252 + 6 = 258, 251 + 6 = 257 and 255 + 6 = 261 are
    // all refused. A refused report counts as dropped and its last flag is ignored, so the scan
    // stays open until a valid flagged fragment. With n = 7 both reports are dropped, flagged or
    // not, hence 2.
    return {
        {"64 channels in order", Cut(scan64), {scan64}, 0},
        {"64 channels out of order", reversed, {scan64}, 0},
        {"two scans in a row", Join({Cut(Pattern(20, 1)), Cut(Pattern(20, 2))}), {Pattern(20, 1), Pattern(20, 2)}, 0},
        {"the last flag ends the scan at its offset plus n",
         {Frag(0, {1, 2, 3, 4, 5, 6}, false), Frag(6, {7, 8}, true)},
         {{1, 2, 3, 4, 5, 6, 7, 8}},
         0},
        {"n = 0 with the last flag at offset 0 is an empty scan", {Frag(0, {}, true)}, {{}}, 0},
        {"a lost fragment leaves the previous scan's bytes", Join({Cut(scan64), cutB}), {scan64, mixed}, 0},
        {"a fragment up to the buffer's end is kept", cutFull, {full}, 0},
        {"offset plus n past the buffer is dropped",
         Join({{Frag(0, {1, 2, 3, 4, 5, 6}, false), Frag(252, {9, 9, 9, 9, 9, 9}, false)}, {Frag(6, {7}, true)}}),
         {{1, 2, 3, 4, 5, 6, 7}},
         1},
        {"a fragment one byte past the buffer is dropped",
         {Frag(0, {1, 2}, false), Frag(251, {9, 9, 9, 9, 9, 9}, true), Frag(2, {3}, true)},
         {{1, 2, 3}},
         1},
        {"a flagged fragment past the buffer does not end the scan",
         {Frag(0, {1, 2}, false), Frag(255, {9, 9, 9, 9, 9, 9}, true), Frag(2, {3}, true)},
         {{1, 2, 3}},
         1},
        {"n = 7 is dropped, flag and all",
         {Frag(0, {1, 2, 3, 4, 5, 6}, true, 7), Frag(0, {1, 2, 3, 4, 5, 6}, false, 7), Frag(0, {4, 5}, true)},
         {{4, 5}},
         2},
    };
}

TEST(UsbScanAssembler, FragmentsIntoScans)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh assembler for each case, because both the buffer's old bytes and the dropped
        // count carry over from scan to scan.
        UsbScanAssembler a;
        std::vector<Bytes> scans;
        for (const Report& r : c.reports) {
            // The scan is copied out at once, since the next fragments overwrite the same buffer.
            if (a.AddFragment(r.data()) == UsbScanAssembler::Result::ScanComplete)
                scans.emplace_back(a.Scan(), a.Scan() + a.ScanLength());
        }
        EXPECT_EQ(scans, c.scans);
        EXPECT_EQ(a.Dropped(), c.dropped);
    }
}

TEST(UsbScanAssembler, ReportKindsByTheTopTwoBits)
{
    struct KindCase {
        uint8_t b0;
        UsbReportKind kind;
    };
    // Both ends of each quarter of the byte's range, so a comparison off by one at 0x80 or 0xC0
    // would fail.
    for (const KindCase& c : std::vector<KindCase>{{0x00, UsbReportKind::Other},
                                                   {0x3F, UsbReportKind::Other},
                                                   {0x40, UsbReportKind::Other},
                                                   {0x7F, UsbReportKind::Other},
                                                   {0x80, UsbReportKind::Status},
                                                   {0xBF, UsbReportKind::Status},
                                                   {0xC0, UsbReportKind::Fragment},
                                                   {0xFF, UsbReportKind::Fragment}}) {
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        EXPECT_EQ(UsbReportKindOf(c.b0), c.kind) << std::hex << int(c.b0);
    }
}

}  // namespace
