// The settings-file parser: any text loads; once saved, it survives being
// read and written again unchanged; a value written under a section and key reads back
// (less blanks at its ends) before and after that round trip; integers read as
// plain decimal where the text is one.

#include "platform/IniFile.h"
#include "tests/fuzz/MemFile.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

tavrel::platform::IniFile Reread(const std::string& text)
{
    tavrel::fuzz::MemFile again(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return tavrel::platform::IniFile(again.Path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tavrel::platform::IniFile;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Integers: a plain decimal text reads as its value, or not at all when
    // out of range.
    if (!input.empty() && input.size() < 16 && input.find_first_not_of("-0123456789") == std::string_view::npos &&
        input.find('-', 1) == std::string_view::npos && input != "-") {
        int32_t want = 0;
        const auto [end, ec] = std::from_chars(input.data(), input.data() + input.size(), want);
        const auto got = IniFile::ParseInteger(input);
        if ((ec == std::errc() && end == input.data() + input.size()) != got.has_value()) std::abort();
        if (got && *got != want) std::abort();
    }
    (void)IniFile::ParseFloat(input);

    tavrel::fuzz::MemFile file(data, size);
    if (!file.Ok()) return 0;
    IniFile ini(file.Path());
    // One save brings a text to a form that every later save keeps, stray
    // carriage returns included.
    const std::string once = Reread(ini.Text()).Text();
    if (Reread(once).Text() != once) std::abort();

    // The input's first two lines as a section and key, the third as value.
    const size_t a = input.find('\n');
    const size_t b = a == std::string_view::npos ? a : input.find('\n', a + 1);
    const size_t c = b == std::string_view::npos ? b : input.find('\n', b + 1);
    if (c == std::string_view::npos) return 0;
    const std::string section(input.substr(0, a));
    const std::string key(input.substr(a + 1, b - a - 1));
    const std::string value(input.substr(b + 1, c - b - 1));
    try {
        ini.WriteString(section, key, value);
    } catch (const std::invalid_argument&) {
        return 0;  // a name or value that would not read back
    }
    const std::string want(Trimmed(value));
    if (ini.ReadString(section, key, "\x01") != want) std::abort();
    if (Reread(ini.Text()).ReadString(section, key, "\x01") != want) std::abort();
    return 0;
}
