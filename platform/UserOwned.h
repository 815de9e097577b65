#pragma once

#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tavrel::platform {

// The folders where the driver looks for its sensor (of serial ports, of
// device interfaces) are named in the environment and read long after
// whoever set them up looked at them: one in /tmp can be removed and made
// again by another user, and a link left in one can come to lead to another
// user's pseudo-terminal. So the driver takes only what nobody but its user
// and root can have put there: a folder that is no link, belongs to this user
// or root and that nobody else can write in, used through the descriptor that
// was checked; and a device that, as opened, belongs to this user or root.
// Root's own count: the machine's serial ports are root's, lent to a group.

// Why a folder or a device is not taken.
struct Refusal {
    enum class Kind { None, Link, OtherOwner, OpenToOthers, OtherUsersDevice, SessionTerminal, Console };
    Kind kind = Kind::None;
    uid_t owner = 0;  // whose it is, for OtherOwner and OtherUsersDevice
    pid_t process = 0;  // a process of the session, for SessionTerminal
    explicit operator bool() const { return kind != Kind::None; }
};

// A user as said to people: "nobody, uid 65534", or "uid 1234" without a name.
std::string UserText(uid_t uid);

// Whether something of this owner may be taken: this user's own or root's.
bool UserOrRoot(uid_t owner);

// Opens the folder name, relative to the folder dirFd (or AT_FDCWD), when it
// is no link, belongs to this user or root and nobody else can write in it.
// The folder is the one the name ends in: "dir/." and "dir/" are dir, refused
// when dir is a link.
// Returns its descriptor, or -1: refusal then says why, or stays None when
// the folder could not be opened at all (errno says why; ENOENT or ENOTDIR
// when there is none).
int OpenUserFolder(int dirFd, const char* name, Refusal& refusal);

// Opens name in the folder dirFd (or AT_FDCWD) with flags (which must not
// wait), links followed, when the device it leads to belongs to this user or
// root: looked at before the open, so that another user's device is not even
// opened, and again as opened (in *opened), whatever the path led to then.
// Returns the descriptor, or -1 with refusal set or errno saying why.
int OpenUserDevice(int dirFd, const char* name, int flags, Refusal& refusal, struct stat* opened = nullptr);

// Why, in words: "belongs to another user (nobody, uid 65534)", "is a symbolic
// link", ...
std::string RefusalText(const Refusal& refusal);

// Says each refusal once on standard error, as "<who>: <what> <why>;
// <consequence>": a search tries the same places every few seconds, and one
// line per place and cause tells the user all there is. Safe from any thread.
class RefusalNotice {
public:
    explicit RefusalNotice(const char* who) : who_(who) {}
    // Nothing for a refusal of kind None.
    void Say(const Refusal& refusal, const std::string& what, const char* consequence);

private:
    // The places searched are few; a bound all the same, as the lines said are kept.
    static constexpr size_t kMostLines = 256;
    const char* who_;
    std::mutex mutex_;
    std::set<std::string> said_;
};

}  // namespace tavrel::platform
