#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavrel::platform {

// The mouse pointer's display count and shape, in the terms of the system's
// cursor calls: the pointer shows while the count is 0 or more, and every
// program of the user sees one count.
class PointerDisplay {
public:
    virtual ~PointerDisplay() = default;

    // Raises (show) or lowers the display count by one; returns the new count,
    // or the count as it stands when it could not be changed.
    virtual int ShowCursor(bool show) = 0;
    // Changes the count by `by` at once, as |by| calls of ShowCursor would
    // (held at the ends of int), and returns the new count; nothing when the
    // change could not be made, and the count then stays as it was.
    virtual std::optional<int> ChangeCount(int64_t by) = 0;
    // Whether a pointer shape is set; SetArrowShape sets the standard arrow.
    virtual bool ShapeSet() const = 0;
    virtual void SetArrowShape() = 0;
};

// The count is kept for the user in the file "PointerDisplayCount" of the
// given folder (the runtime directory), read and rewritten under an exclusive
// lock on that file (a wait of about a second at most), so that changes from
// several processes never get lost. Each display also records its own net
// change beside it; a change whose process is gone (killed, say) is undone by
// the next user of the count, and a display undoes its own when destroyed, so
// no program leaves the pointer hidden behind it.
// A display made Lasting records nothing and undoes nothing: its changes are
// meant to outlive it, as for a tool run to bring a hidden pointer back.
// Every file is reached through the folder, opened afresh for each change
// and used only while the runtime directory's rule allows it (this user's
// own, closed to others): in a folder that another user made under its name,
// nothing is read, made or removed, and the count stays in the process.
// A pointer shape is always set on this system.
class FilePointerDisplay final : public PointerDisplay {
public:
    enum class Changes { UndoneWhenGone, Lasting };

    explicit FilePointerDisplay(std::filesystem::path folder, Changes changes = Changes::UndoneWhenGone);
    ~FilePointerDisplay() override;
    FilePointerDisplay(const FilePointerDisplay&) = delete;
    FilePointerDisplay& operator=(const FilePointerDisplay&) = delete;

    int ShowCursor(bool show) override;
    std::optional<int> ChangeCount(int64_t by) override;
    // Whether the last change changed the count that every program sees;
    // false when the change stayed in this process because the count file
    // could not be used, stayed locked or could not be written.
    bool LastChangeShared() const { return shared_; }
    bool ShapeSet() const override { return true; }
    void SetArrowShape() override {}

private:
    // Changes the count by `by`; `count` is then the count that every
    // program sees (as it stands when the write failed), or this process's
    // own when the file cannot be used. False when the write failed.
    bool Change(int64_t by, int& count);
    void RecordChange(int folderFd);

    std::filesystem::path folder_;
    Changes changes_;
    std::filesystem::path path_;
    std::string changeName_;
    std::filesystem::path changePath_;
    int changeFd_ = -1;  // holds the record's lock while this display lives
    int64_t change_ = 0; // net change of the count made by this display
    int fallback_ = 0;   // the count while the file cannot be used
    bool reported_ = false;
    bool shared_ = false;
};

}  // namespace tavrel::platform
