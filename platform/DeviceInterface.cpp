/*
 * Converts device-interface identifiers between 16 bytes and braced text, keeping the bytes in
 * written order with no swapping within groups. Parsing takes either case and formatting gives
 * lower case, so text passed through both comes out canonical.
 */
#include "platform/DeviceInterface.h"

namespace tavrel::platform {
namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Positions of the dashes in "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
bool IsDashPosition(size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

constexpr size_t kGuidTextLength = 38;

}  // namespace

bool GuidFromString(std::string_view text, Guid& out)
{
    if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
    Guid g;
    size_t byte = 0;
    int high = -1;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (IsDashPosition(i)) {
            if (text[i] != '-') return false;
            continue;
        }
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        // high keeps the first digit of a pair and is -1 between pairs: "3f" gives 3 * 16 + 15 =
        // 63. The fixed length less braces and dashes leaves 32 digits, so byte never passes 16.
        if (high < 0) {
            high = d;
        } else {
            g.bytes[byte++] = static_cast<uint8_t>(high * 16 + d);
            high = -1;
        }
    }
    out = g;
    return true;
}

std::string GuidToString(const Guid& guid)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(kGuidTextLength);
    s += '{';
    for (size_t i = 0; i < guid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[guid.bytes[i] >> 4];
        s += kHex[guid.bytes[i] & 0x0F];
    }
    s += '}';
    return s;
}

}  // namespace tavrel::platform
