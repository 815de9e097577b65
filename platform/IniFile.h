#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tavrel::platform {

// Writing an INI file back failed; the file on disk is as it was before.
class IniFileError : public std::runtime_error {
public:
    IniFileError(const std::filesystem::path& path, std::error_code code, const std::string& what);
    const std::filesystem::path& Path() const { return path_; }
    std::error_code Code() const { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
};

// An INI file held in memory. Opening reads the whole file; reads and writes
// act on that copy; UpdateFile writes the whole copy back.
//
// Form: "[Section]" lines and "Key=Value" lines; a line whose first non-blank
// character is ';' or '#' is a comment. Section names and keys are matched
// without regard to ASCII case; blanks around names, keys and values are not
// part of them. Every line that no write touches stays as it was found, in
// place: comments, blank lines, unknown sections and keys, and lines that are
// neither. A written key keeps its place; a new key goes after the last key of
// its section, a new section at the end after a blank line. When a section
// appears twice, its keys are looked up in both, in file order, and new keys
// go into the first. A line ends at LF, at CR LF, at CRs followed by LF (one
// line end) or at a CR on its own; every line keeps its own line end, and a
// last line without one stays so until a line follows it. Lines added here end
// as the file's first line ends (LF, CR LF or CR, where more CRs before the
// LF count as CR LF; LF for a new file). A leading UTF-8 byte-order mark is
// kept.
//
// Numbers are written and read with '.' whatever the process locale.
//
// The file is read once into lines in file order and an index of its
// sections, each section's keys indexed at its first look-up: a look-up or a
// write costs the same whatever the size of the file, so comparing every
// setting with a large file each second stays cheap.
class IniFile {
public:
    // An empty file with no name: UpdateFile refuses it.
    IniFile() = default;
    // The index points into the lines: moved with them, never copied.
    IniFile(IniFile&&) = default;
    IniFile& operator=(IniFile&&) = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    // Reads fileName. A missing file gives an empty INI file, as a new
    // settings file would be; a later UpdateFile creates it. A file that is
    // there but cannot be read (no read permission, an I/O error), and
    // anything at the path that is not a regular file (a FIFO, a device, a
    // folder), is reported on standard error, read as empty and never
    // replaced: UpdateFile refuses it. So is a path through a link that
    // UpdateFile would not follow.
    explicit IniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return fileName_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The keys of a section in file order, each once, as first spelled.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Removes every line of the section, from its header to the next header.
    void EraseSection(std::string_view section);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Throws std::invalid_argument for a section or key that would not read
    // back as itself (empty, blanks at either end, a line break; in a key also
    // '=' or a first character ';', '#' or '[') and for a value with a line
    // break. Blanks at the ends of a value are written but do not read back.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Non-zero is true; a value that is no integer gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"
    // See ParseInteger; a missing key or a value that is no integer gives def.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);  // decimal
    // See ParseFloat; a missing key or a value that is no number gives def.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;
    void WriteFloat(std::string_view section, std::string_view key, double value);  // FloatText

    // A value that a read found and could not take, and what was used in its
    // place.
    struct Refusal {
        std::string Section, Key, Text, Used;
    };
    // From now on ReadBool, ReadInteger and ReadFloat note every value that
    // is there but no integer or number, with the default they gave instead;
    // a caller that refuses a value for its own reasons notes it with Refuse.
    // Off by default, so a copy compared again and again gathers nothing.
    void NoteRefusals() { noting_ = true; }
    void Refuse(std::string_view section, std::string_view key, std::string_view used) const;
    const std::vector<Refusal>& Refusals() const { return refusals_; }
    // The refusals as one line: "[Section] Key=text (used 5), ...".
    std::string RefusalText() const;

    // The file's text as UpdateFile writes it.
    std::string Text() const;

    // Writes Text() to a new file in the same folder, flushes it to disk and
    // renames it over FileName() (over the target of a symbolic link, which
    // stays; a target not there yet is made, in its folder, and a link whose
    // target's folder is missing, or that loops, is refused). An existing
    // file keeps its permission bits; a file without any
    // write permission bit (also for root) or that the process may not write
    // is not replaced, nor one that could not be read. The path is followed
    // one folder at a time, and in a folder that every user can write in
    // (/tmp) only a link of this user or of the folder's owner is followed,
    // only a file of this user is replaced and none is made, whatever the
    // kernel's own protection of such folders: another user's link there
    // could lead to any file. Throws IniFileError on any
    // failure, leaving the file on disk untouched and no temporary file.
    // Temporary files that processes killed during a save left behind are
    // removed first.
    void UpdateFile() const;

    // Blanks around the value are not part of it. Decimal with an optional
    // '-' or '+'; a text of more than two characters that begins with "0x" or
    // "0X", or one that begins with '$', is hexadecimal of up to 32 bits, taken
    // as the bit pattern ("$FFFFFFFF" is -1). Nothing else (no blank inside,
    // nothing out of range) is an integer.
    static std::optional<int32_t> ParseInteger(std::string_view text);
    // A finite decimal number: optional '-', digits with an optional '.',
    // optional exponent ("1e-05", "2.5E3"). Infinities, NaN, '+', ',' and
    // anything beyond the range of double are no number.
    static std::optional<double> ParseFloat(std::string_view text);
    // The general form with up to 15 significant digits, as "%.15g" gives it
    // in the "C" locale: fixed notation for decimal exponents -4..14, else
    // mantissa and a signed exponent of at least two digits ("1e+20",
    // "1e-05"); no trailing zeros. Non-finite values give "inf", "-inf",
    // "nan" or "-nan", which ParseFloat does not take.
    static std::string FloatText(double value);

private:
    struct Line {
        enum class Kind : uint8_t { Other, Section, Entry } kind = Kind::Other;
        uint32_t crs = 0;    // its line end as found: this many CRs, then an LF when lf
        bool lf = false;     // (no CR and no LF only for a last line without an end)
        std::string raw;     // the text of the line, without its line end
        // A section's name or an entry's key, and an entry's value: ranges of raw.
        uint32_t nameAt = 0, nameLength = 0, valueAt = 0, valueLength = 0;

        std::string_view Name() const { return std::string_view(raw).substr(nameAt, nameLength); }
        std::string_view Value() const { return std::string_view(raw).substr(valueAt, valueLength); }
        bool HasEnd() const { return crs > 0 || lf; }
    };
    using Lines = std::list<Line>;  // nodes stay put: the index points at them

    // Names compared without regard to ASCII case.
    struct NameHash {
        size_t operator()(std::string_view name) const noexcept;
    };
    struct NameEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    // Keys are views into the raw text of the line they name.
    template <class T>
    using NameMap = std::unordered_map<std::string_view, T, NameHash, NameEqual>;
    struct Section {
        std::vector<Lines::iterator> blocks;  // the header of each of its blocks, in file order
        Lines::iterator insertAfter;          // the last entry of its first block, or its first header
        // Each key's first entry in file order, made at the first look-up in
        // the section: a large section that nobody asks about (a stray one)
        // costs no index.
        bool indexed = false;
        NameMap<Lines::iterator> entries;
    };

    // Sets kind and name and value ranges from raw.
    static void Classify(Line& line);
    // The section, its keys indexed; null when there is none.
    Section* Indexed(std::string_view section) const;
    // The first entry of key in section, or null.
    const Line* FindEntry(std::string_view section, std::string_view key) const;
    void Parse(std::string_view text);
    // Appends a line at the end of the file; a header adds a block to its
    // section. firstBlock tells whether the last header was its section's
    // first.
    void AddLine(Line line, Section*& section, bool& firstBlock);

    std::filesystem::path fileName_;
    Lines lines_;
    // Look-ups index sections as they go; an IniFile is used by one thread.
    mutable NameMap<Section> sections_;
    uint32_t newCrs_ = 0;     // the line end of lines added here: CRs,
    bool newLf_ = true;       // then an LF when set
    bool bom_ = false;
    bool noting_ = false;
    mutable std::vector<Refusal> refusals_;  // reads are const, and note what they refuse
    std::string unreadable_;  // why the file there could not be read; empty when it was read or missing
};

}  // namespace tavrel::platform
