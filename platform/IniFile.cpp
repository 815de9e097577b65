#include "platform/IniFile.h"

#include "platform/OwnedFd.h"
#include "platform/RegularFile.h"
#include "platform/UserOwned.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// Where a settings file's path leads, followed one step at a time through
// folder descriptors, so that nothing changed behind the walk is taken for
// what was looked at.
struct Place {
    Fd folder;  // the folder that holds the file (a path descriptor)
    struct stat folderStat {};
    std::string name;             // the file's name in it
    std::filesystem::path path;   // the file's path as followed, for people
    bool exists = false;
    struct stat fileStat {};      // of what is there, which is no link
};

// Why a path could not be followed.
struct Unfollowed {
    int err = 0;
    std::string step;       // what could not be done, with the path it concerns
    bool refused = false;   // a link not followed for whose it is, not a missing or unusable folder
};

// Whether a link in a folder may be followed: in a folder that every user
// can write in, only a link of this user or of the folder's owner, which is
// what the kernel's own protection of such folders allows, here also where it
// is turned off and also without the sticky bit. Another user's link there
// could lead anywhere, and a save would write where it leads.
bool MayFollow(const struct stat& folder, const struct stat& link)
{
    if ((folder.st_mode & S_IWOTH) == 0) return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Follows path to the folder of the file it names, every link on the way
// and at its end taken as the kernel would take it, and opens that folder.
bool Follow(const std::filesystem::path& path, Place& place, Unfollowed& why)
{
    const auto fail = [&](int err, std::string step, bool refused = false) {
        why = {err, std::move(step), refused};
        return false;
    };
    std::deque<std::string> todo;
    const auto take = [&todo](const std::filesystem::path& p) {
        std::deque<std::string> parts;
        for (const auto& part : p.relative_path())
            if (!part.empty() && part != ".") parts.push_back(part.string());
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    const auto root = [](const std::filesystem::path& p) {
        return Fd(::open(p.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    take(path);
    Fd folder = root(path);
    std::filesystem::path shown = path.is_absolute() ? std::filesystem::path("/") : std::filesystem::path();
    bool linked = false;
    int links = 0;
    struct stat folderStat {};
    if (folder.Get() < 0 || ::fstat(folder.Get(), &folderStat) != 0) return fail(errno, "opening the folder");
    // Where the rest of the walk leads, as said in a refusal.
    const auto ahead = [&](const std::string& part) {
        std::filesystem::path p = shown / part;
        for (const std::string& next : todo) p /= next;
        return p;
    };
    // A folder on the way that cannot be used.
    const auto unusable = [&](int err, const std::string& part) {
        const std::filesystem::path at = shown / part;
        if (linked) {
            return fail(err, "it is a link to " + ahead(part).string() + ", whose folder " + at.string() +
                                 " cannot be used");
        }
        return fail(err, "the folder " + at.string() + " cannot be used");
    };
    // The file's folder, and what is there at its name.
    const auto found = [&](const std::string& part, const struct stat* st) {
        place.folder = std::move(folder);
        place.folderStat = folderStat;
        place.name = part;
        place.path = shown / part;
        place.exists = st != nullptr;
        if (st != nullptr) place.fileStat = *st;
        return true;
    };
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        Fd next(::openat(folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            if (errno == ENOENT && last) return found(part, nullptr);
            return unusable(errno, part);
        }
        struct stat st {};
        if (::fstat(next.Get(), &st) != 0) return unusable(errno, part);
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return fail(ELOOP, "following the link");
            if (!MayFollow(folderStat, st)) {
                return fail(EACCES,
                            "the link " + (shown / part).string() + " belongs to another user (" + UserText(st.st_uid) +
                                ") and lies in a folder that every user can write in, so it is not followed",
                            true);
            }
            // The link as opened: one put in its place since is not read.
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(next.Get(), "", target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size())
                return fail(n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG, "following the link");
            target.resize(static_cast<size_t>(n));
            const std::filesystem::path to = target;
            take(to);
            linked = true;
            if (to.is_absolute()) {
                folder = root(to);
                shown = "/";
                if (folder.Get() < 0 || ::fstat(folder.Get(), &folderStat) != 0) return unusable(errno, "");
            }
            continue;
        }
        if (last) return found(part, &st);
        if (!S_ISDIR(st.st_mode)) return unusable(ENOTDIR, part);
        folder = std::move(next);
        folderStat = st;
        // No link is ever part of shown, so a step up is a step up in it.
        shown = part == ".." && shown.has_relative_path() && shown.filename() != ".." ? shown.parent_path()
                                                                                   : shown / part;
    }
    // The path ends in a folder.
    return fail(EISDIR, "not a regular file");
}

// What reading a settings file gave: its text, or none and why. A missing
// file is no failure: it is a settings file not made yet.
struct ReadOutcome {
    std::optional<std::string> text;
    std::string refused;  // why a file that is there could not be read
};

// Reads the whole file, its path followed as a save follows it: a link that a
// save would not follow is not read either. Only a regular file is read: a
// FIFO or a device at the path would block or never end, so it is refused
// unread.
ReadOutcome ReadWholeFile(const std::filesystem::path& path)
{
    Fd fd;
    // A link put at the name between the walk and the open is not followed:
    // the walk is made again.
    for (int attempt = 0; fd.Get() < 0; ++attempt) {
        Place place;
        Unfollowed why;
        if (!Follow(path, place, why)) {
            // Nothing there, or a folder on the way that is missing or a file: no file yet.
            if (!why.refused && (why.err == ENOENT || why.err == ENOTDIR)) return {};
            return {std::nullopt, why.refused ? why.step : std::strerror(why.err)};
        }
        if (!place.exists) return {};
        bool notRegular = false;
        fd = Fd(OpenRegularDescriptorAt(place.folder.Get(), place.name.c_str(), place.path, O_RDONLY | O_NOFOLLOW,
                                        nullptr, &notRegular));
        if (fd.Get() >= 0) break;
        if (notRegular) return {std::nullopt, "it is not a regular file"};
        if (errno == ENOENT) return {};
        if (errno != ELOOP || attempt == 10) return {std::nullopt, std::strerror(errno)};
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return {std::nullopt, std::strerror(errno)};
        }
    }
    return {std::move(text), {}};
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
// other file, and another user's, stay.
void RemoveDeadTemporaries(int folder, const std::string& fileName)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return;
    }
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
        struct stat st {};
        if (::fstatat(listed, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
        ::unlinkat(listed, e->d_name, 0);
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

// Whether this is the first time that the file is found unreadable for this
// reason: a settings file is read again at every load, save and snapshot, and
// one line per cause tells the user all there is.
bool FirstSaid(const std::filesystem::path& file, const std::string& reason)
{
    static std::mutex lock;
    static std::set<std::pair<std::string, std::string>> said;
    const std::lock_guard<std::mutex> hold(lock);
    return said.emplace(file.string(), reason).second;
}

}  // namespace

IniFileError::IniFileError(const std::filesystem::path& path, std::error_code code, const std::string& what)
    : std::runtime_error(what), path_(path), code_(code)
{
}

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName))
{
    ReadOutcome read = ReadWholeFile(fileName_);
    if (read.text) {
        Parse(*read.text);
    } else if (!read.refused.empty()) {
        // Its settings would be lost to a save: they stay on disk, unread.
        unreadable_ = read.refused;
        if (FirstSaid(fileName_, unreadable_))
            std::fprintf(stderr, "settings file %s cannot be read (%s): read as empty, and it will not be replaced\n",
                         fileName_.c_str(), unreadable_.c_str());
    }
}

size_t IniFile::NameHash::operator()(std::string_view name) const noexcept
{
    // FNV-1a over the lower-case bytes.
    uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(LowerAscii(c));
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

bool IniFile::NameEqual::operator()(std::string_view a, std::string_view b) const noexcept { return SameName(a, b); }

void IniFile::Classify(Line& line)
{
    line.kind = Line::Kind::Other;
    line.nameAt = line.nameLength = line.valueAt = line.valueLength = 0;
    // Offsets are 32-bit: a line longer than that is kept but never a name.
    if (line.raw.size() > UINT32_MAX) return;
    const std::string_view raw = line.raw;
    const auto at = [&](std::string_view part) { return static_cast<uint32_t>(part.data() - raw.data()); };
    const auto size = [](std::string_view part) { return static_cast<uint32_t>(part.size()); };
    const std::string_view t = Trim(raw);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        const std::string_view name = Trim(t.substr(1, t.size() - 2));
        line.kind = Line::Kind::Section;
        line.nameAt = at(name);
        line.nameLength = size(name);
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
        const size_t eq = t.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view name = Trim(t.substr(0, eq));
        if (name.empty()) return;
        const std::string_view value = Trim(t.substr(eq + 1));
        line.kind = Line::Kind::Entry;
        line.nameAt = at(name);
        line.nameLength = size(name);
        line.valueAt = value.empty() ? 0 : at(value);
        line.valueLength = size(value);
    }
}

void IniFile::AddLine(Line line, Section*& section, bool& firstBlock)
{
    const auto it = lines_.insert(lines_.end(), std::move(line));
    if (it->kind == Line::Kind::Section) {
        const auto [s, added] = sections_.try_emplace(it->Name());
        section = &s->second;
        firstBlock = added;
        section->blocks.push_back(it);
        if (added) section->insertAfter = it;
    } else if (it->kind == Line::Kind::Entry && section != nullptr && firstBlock) {
        section->insertAfter = it;
    }
}

void IniFile::Parse(std::string_view text)
{
    if (text.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        text.remove_prefix(kBom.size());
    }
    bool first = true;
    Section* section = nullptr;
    bool firstBlock = false;
    while (!text.empty()) {
        const size_t at = text.find_first_of("\r\n");
        const std::string_view raw = text.substr(0, at);
        text.remove_prefix(raw.size());
        const size_t endLength = LineEndLength(text);
        Line line;
        line.raw = std::string(raw);
        line.lf = endLength > 0 && text[endLength - 1] == '\n';
        line.crs = static_cast<uint32_t>(line.lf ? endLength - 1 : endLength);
        text.remove_prefix(endLength);
        if (first && endLength > 0) {
            // New lines end as the first line does; CRs beyond one CR LF are
            // not copied onto lines that never had them.
            newCrs_ = line.crs > 0 ? 1 : 0;
            newLf_ = line.lf;
        }
        first = false;
        Classify(line);
        AddLine(std::move(line), section, firstBlock);
    }
}

IniFile::Section* IniFile::Indexed(std::string_view section) const
{
    const auto s = sections_.find(section);
    if (s == sections_.end()) return nullptr;
    Section& sec = s->second;
    if (!sec.indexed) {
        sec.indexed = true;
        for (const Lines::iterator& header : sec.blocks) {
            for (auto it = std::next(header); it != lines_.end() && it->kind != Line::Kind::Section; ++it) {
                // A key met again keeps its first entry.
                if (it->kind == Line::Kind::Entry) sec.entries.try_emplace(it->Name(), it);
            }
        }
    }
    return &sec;
}

const IniFile::Line* IniFile::FindEntry(std::string_view section, std::string_view key) const
{
    const Section* s = Indexed(section);
    if (s == nullptr) return nullptr;
    const auto e = s->entries.find(key);
    return e == s->entries.end() ? nullptr : &*e->second;
}

bool IniFile::SectionExists(std::string_view section) const { return sections_.count(section) > 0; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    const Section* s = Indexed(section);
    if (s == nullptr) return keys;
    // Each key once, in the order of its first entry.
    for (const Lines::iterator& header : s->blocks) {
        for (auto it = std::next(header); it != lines_.end() && it->kind != Line::Kind::Section; ++it) {
            if (it->kind == Line::Kind::Entry && s->entries.at(it->Name()) == it) keys.emplace_back(it->Name());
        }
    }
    return keys;
}

void IniFile::EraseSection(std::string_view section)
{
    const auto s = sections_.find(section);
    if (s == sections_.end()) return;
    // Its blocks, each from its header to the next; the index entry goes
    // first, as its keys are views into these lines.
    const std::vector<Lines::iterator> blocks = std::move(s->second.blocks);
    sections_.erase(s);
    for (const Lines::iterator& header : blocks) {
        auto it = header;
        do {
            it = lines_.erase(it);
        } while (it != lines_.end() && it->kind != Line::Kind::Section);
    }
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const Line* l = FindEntry(section, key);
    return std::string(l != nullptr ? l->Value() : def);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    CheckName("section", section);
    CheckName("key", key);
    if (key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '#' || key.front() == '[') {
        throw std::invalid_argument("INI key \"" + std::string(key) + "\" cannot be written");
    }
    if (HasLineBreak(value)) throw std::invalid_argument("INI value with a line break cannot be written");

    const auto entryText = [&](Line& line) {
        line.raw = std::string(key) + "=" + std::string(value);
        Classify(line);
    };

    if (Section* sec = Indexed(section)) {
        if (const auto e = sec->entries.find(key); e != sec->entries.end()) {
            // Replaced in place, keeping its line end; its index key views the
            // old text, so it is taken out while the text changes.
            const Lines::iterator it = e->second;
            sec->entries.erase(e);
            entryText(*it);
            sec->entries.emplace(it->Name(), it);
            return;
        }
        Line entry;
        entryText(entry);
        entry.crs = newCrs_;
        entry.lf = newLf_;
        const Lines::iterator it = lines_.insert(std::next(sec->insertAfter), std::move(entry));
        sec->insertAfter = it;
        sec->entries.emplace(it->Name(), it);
        return;
    }

    // A new section at the end, after a blank line.
    Section* added = nullptr;
    bool firstBlock = false;
    const auto add = [&](std::string raw) {
        Line line;
        line.raw = std::move(raw);
        line.crs = newCrs_;
        line.lf = newLf_;
        Classify(line);
        AddLine(std::move(line), added, firstBlock);
    };
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) add("");
    add("[" + std::string(section) + "]");
    add(std::string(key) + "=" + std::string(value));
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
    const Line* l = FindEntry(section, key);
    if (l == nullptr) return def;
    const std::optional<int32_t> value = ParseInteger(l->Value());
    if (!value) Refuse(section, key, std::to_string(def));
    return value.value_or(def);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    const Line* l = FindEntry(section, key);
    if (l == nullptr) return def;
    const std::optional<double> value = ParseFloat(l->Value());
    if (!value) Refuse(section, key, FloatText(def));
    return value.value_or(def);
}

void IniFile::Refuse(std::string_view section, std::string_view key, std::string_view used) const
{
    if (!noting_) return;
    const Line* l = FindEntry(section, key);
    refusals_.push_back({std::string(section), std::string(key), l != nullptr ? std::string(l->Value()) : std::string(),
                         std::string(used)});
}

std::string IniFile::RefusalText() const
{
    std::string text;
    for (const Refusal& r : refusals_) {
        if (!text.empty()) text += ", ";
        text += "[" + r.Section + "] " + r.Key + "=" + r.Text + " (used " + r.Used + ")";
    }
    return text;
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
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        text += it->raw;
        // The file's last line may have had no end; it needs one once lines follow.
        const bool own = it->HasEnd() || std::next(it) == lines_.end();
        text.append(own ? it->crs : newCrs_, '\r');
        if (own ? it->lf : newLf_) text += '\n';
    }
    return text;
}

void IniFile::UpdateFile() const
{
    if (fileName_.empty()) Fail(fileName_, EINVAL, "no file name");
    if (!unreadable_.empty()) {
        throw IniFileError(fileName_, std::error_code(EIO, std::generic_category()),
                           "cannot write " + fileName_.string() + ": it could not be read (" + unreadable_ +
                               "), so its settings are not replaced; the file is unchanged");
    }

    // Replace the target of a link, not the link: also a target that is not
    // there yet, which is then made as a missing settings file would be.
    // A link that leads nowhere it could be made is refused. Every step from
    // here on acts on the folder that was followed to.
    Place at;
    Unfollowed why;
    if (!Follow(fileName_, at, why)) Fail(fileName_, why.err, why.step);
    const struct stat& st = at.fileStat;
    const int folder = at.folder.Get();
    if (at.exists) {
        if (!S_ISREG(st.st_mode)) Fail(fileName_, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file");
        if (WriteProtected(st.st_mode)) Fail(fileName_, EACCES, "the file is write-protected");
        if (::faccessat(folder, at.name.c_str(), W_OK, 0) != 0) Fail(fileName_, errno, "the file is write-protected");
    }
    // Where every user can write, whatever is there at a name may have been
    // put there by anybody: only a file of this user is replaced there, and
    // none is made.
    if ((at.folderStat.st_mode & S_IWOTH) != 0) {
        if (!at.exists)
            Fail(fileName_, EACCES,
                 "it would be made as " + at.path.string() +
                     ", in a folder that every user can write in, where a settings file is not made");
        if (st.st_uid != ::geteuid())
            Fail(fileName_, EACCES,
                 at.path.string() + " belongs to another user (" + UserText(st.st_uid) +
                     ") and lies in a folder that every user can write in, so it is not replaced");
    }

    const std::string text = Text();
    RemoveDeadTemporaries(folder, at.name);

    // A new file in the same folder, so that the rename replaces the old one
    // in one step and a crash leaves either the old or the new file.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + at.name + "." + std::to_string(::getpid()) + "." + std::to_string(g_tempCounter.fetch_add(1)) +
               ".tmp";
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Fail(fileName_, errno, "creating a temporary file in " + at.path.parent_path().string());

    auto failAfterOpen = [&](int err, const std::string& step) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(folder, temp.c_str(), 0);
        Fail(fileName_, err, step);
    };

    if (at.exists && ::fchmod(fd, st.st_mode & 07777) != 0) failAfterOpen(errno, "copying the permissions");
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
    if (::renameat(folder, temp.c_str(), folder, at.name.c_str()) != 0) failAfterOpen(errno, "replacing the file");

    // Make the rename itself durable; the new file is in place either way.
    const int dir = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tavrel::platform
