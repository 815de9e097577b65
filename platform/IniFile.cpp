#include "platform/IniFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckName(std::string_view what, std::string_view name)
{
    if (name.empty() || HasLineBreak(name) || Trim(name).size() != name.size()) {
        throw std::invalid_argument("INI " + std::string(what) + " \"" + std::string(name) + "\" cannot be written");
    }
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads the whole file, or nothing when any step fails. Only a regular file
// is read: a FIFO or a device at the path would block or never end, so it is
// reported and taken as missing.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(stderr, "settings file %s is not a regular file: read as empty, and it will not be replaced\n",
                     path.c_str());
        return std::nullopt;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

// The length of the line end at the start of s, 0 if there is none. A run of
// CRs followed by LF is one line end (a CR LF file that passed through a
// text-mode copy gains CRs); any other CR ends a line on its own.
size_t LineEndLength(std::string_view s)
{
    if (s.empty()) return 0;
    if (s[0] == '\n') return 1;
    if (s[0] != '\r') return 0;
    const size_t crs = s.find_first_not_of('\r');
    if (crs != std::string_view::npos && s[crs] == '\n') return crs + 1;
    return 1;
}

// Temporary files are named ".<file>.<pid>.<n>.tmp". Those of processes that
// are gone (killed during a save) are removed; a live process's, and any
// other file, stay.
void RemoveDeadTemporaries(const std::filesystem::path& folder, const std::string& fileName)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + fileName + ".";
    const std::string_view suffix = ".tmp";
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix) {
            continue;
        }
        const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const size_t dot = middle.find('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view pidText = middle.substr(0, dot);
        const std::string_view counter = middle.substr(dot + 1);
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
        if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || counter.empty() ||
            counter.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        if (pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

[[noreturn]] void Fail(const std::filesystem::path& path, int err, const std::string& step)
{
    const std::error_code code(err, std::generic_category());
    throw IniFileError(path, code,
                       "cannot write " + path.string() + ": " + step + ": " + code.message() + "; the file is unchanged");
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

IniFileError::IniFileError(const std::filesystem::path& path, std::error_code code, const std::string& what)
    : std::runtime_error(what), path_(path), code_(code)
{
}

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName))
{
    // A file that cannot be read is taken as a file that is not there yet.
    if (auto text = ReadWholeFile(fileName_)) Parse(*text);
}

void IniFile::Parse(std::string_view text)
{
    if (text.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        text.remove_prefix(kBom.size());
    }
    bool first = true;
    while (!text.empty()) {
        const size_t at = text.find_first_of("\r\n");
        const std::string_view raw = text.substr(0, at);
        text.remove_prefix(raw.size());
        const size_t endLength = LineEndLength(text);
        Line line;
        line.raw = std::string(raw);
        line.eol = std::string(text.substr(0, endLength));
        text.remove_prefix(endLength);
        if (first && endLength > 0) {
            // New lines end as the first line does; CRs beyond one CR LF are
            // not copied onto lines that never had them.
            eol_ = line.eol == "\n" || line.eol == "\r" ? line.eol : std::string("\r\n");
        }
        first = false;

        const std::string_view t = Trim(raw);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            line.kind = Line::Kind::Section;
            line.name = std::string(Trim(t.substr(1, t.size() - 2)));
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            const size_t eq = t.find('=');
            if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
                line.kind = Line::Kind::Entry;
                line.name = std::string(Trim(t.substr(0, eq)));
                line.value = std::string(Trim(t.substr(eq + 1)));
            }
        }
        lines_.push_back(std::move(line));
    }
}

long IniFile::FindEntry(std::string_view section, std::string_view key) const
{
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Kind::Section) {
            inSection = SameName(l.name, section);
        } else if (inSection && l.kind == Line::Kind::Entry && SameName(l.name, key)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

long IniFile::InsertPoint(std::string_view section) const
{
    long point = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Kind::Section) {
            if (point >= 0) break;  // end of the section's first block
            if (SameName(l.name, section)) point = static_cast<long>(i) + 1;
        } else if (point >= 0 && l.kind == Line::Kind::Entry) {
            point = static_cast<long>(i) + 1;
        }
    }
    return point;
}

bool IniFile::SectionExists(std::string_view section) const
{
    for (const Line& l : lines_) {
        if (l.kind == Line::Kind::Section && SameName(l.name, section)) return true;
    }
    return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) >= 0;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    bool inSection = false;
    for (const Line& l : lines_) {
        if (l.kind == Line::Kind::Section) {
            inSection = SameName(l.name, section);
        } else if (inSection && l.kind == Line::Kind::Entry) {
            bool seen = false;
            for (const std::string& k : keys) seen = seen || SameName(k, l.name);
            if (!seen) keys.push_back(l.name);
        }
    }
    return keys;
}

void IniFile::EraseSection(std::string_view section)
{
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    bool inSection = false;
    for (Line& l : lines_) {
        if (l.kind == Line::Kind::Section) inSection = SameName(l.name, section);
        if (!inSection) kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const long i = FindEntry(section, key);
    return i >= 0 ? lines_[static_cast<size_t>(i)].value : std::string(def);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    CheckName("section", section);
    CheckName("key", key);
    if (key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '#' || key.front() == '[') {
        throw std::invalid_argument("INI key \"" + std::string(key) + "\" cannot be written");
    }
    if (HasLineBreak(value)) throw std::invalid_argument("INI value with a line break cannot be written");

    Line entry;
    entry.kind = Line::Kind::Entry;
    entry.name = std::string(key);
    entry.value = std::string(Trim(value));
    entry.raw = entry.name + "=" + std::string(value);
    entry.eol = eol_;

    if (const long i = FindEntry(section, key); i >= 0) {
        entry.eol = std::move(lines_[static_cast<size_t>(i)].eol);
        lines_[static_cast<size_t>(i)] = std::move(entry);
        return;
    }
    if (const long at = InsertPoint(section); at >= 0) {
        lines_.insert(lines_.begin() + at, std::move(entry));
        return;
    }
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) {
        Line blank;
        blank.eol = eol_;
        lines_.push_back(std::move(blank));
    }
    Line header;
    header.kind = Line::Kind::Section;
    header.name = std::string(section);
    header.raw = "[" + header.name + "]";
    header.eol = eol_;
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(entry));
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const
{
    const long i = FindEntry(section, key);
    if (i < 0) return def;
    return ParseInteger(lines_[static_cast<size_t>(i)].value).value_or(def);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    const long i = FindEntry(section, key);
    if (i < 0) return def;
    return ParseFloat(lines_[static_cast<size_t>(i)].value).value_or(def);
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    WriteString(section, key, FloatText(value));
}

std::optional<int32_t> IniFile::ParseInteger(std::string_view text)
{
    text = Trim(text);
    const bool plus = text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9';
    if (plus) text.remove_prefix(1);
    std::string_view hex;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = text.substr(2);
    } else if (!text.empty() && text[0] == '$') {
        hex = text.substr(1);
        if (hex.empty()) return std::nullopt;
    }
    if (!hex.empty()) {
        if (plus) return std::nullopt;  // a bit pattern has no sign
        uint32_t bits = 0;
        const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
        return static_cast<int32_t>(bits);
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> IniFile::ParseFloat(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string IniFile::FloatText(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string IniFile::Text() const
{
    std::string text;
    if (bom_) text += kBom;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        text += l.raw;
        // The file's last line may have had no end; it needs one once lines follow.
        text += !l.eol.empty() || i + 1 == lines_.size() ? l.eol : eol_;
    }
    return text;
}

void IniFile::UpdateFile() const
{
    if (fileName_.empty()) Fail(fileName_, EINVAL, "no file name");

    // Replace the target of a link, not the link.
    std::filesystem::path target = fileName_;
    struct stat st {};
    bool exists = false;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (ec) Fail(fileName_, ec.value(), "resolving the link");
        target = resolved;
    }
    if (::stat(target.c_str(), &st) == 0) {
        exists = true;
        if (!S_ISREG(st.st_mode)) Fail(fileName_, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file");
        if (::access(target.c_str(), W_OK) != 0) Fail(fileName_, errno, "the file is write-protected");
    }

    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string text = Text();
    RemoveDeadTemporaries(folder, target.filename().string());

    // A new file in the same folder, so that the rename replaces the old one
    // in one step and a crash leaves either the old or the new file.
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                         std::to_string(g_tempCounter.fetch_add(1)) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Fail(fileName_, errno, "creating a temporary file in " + folder.string());

    auto failAfterOpen = [&](int err, const std::string& step) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        Fail(fileName_, err, step);
    };

    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) failAfterOpen(errno, "copying the permissions");
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failAfterOpen(errno, "writing");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) failAfterOpen(errno, "flushing");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) failAfterOpen(errno, "closing");
    if (::rename(temp.c_str(), target.c_str()) != 0) failAfterOpen(errno, "replacing the file");

    // Make the rename itself durable; the new file is in place either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tavrel::platform
