#pragma once

// Named kernel objects shared between the processes of one user: file
// mappings, mutexes, a liveness record of roles, and a single-instance lock.
// Each object is one file named exactly as the object in the runtime
// directory. The files are part of the protocol between processes, so their
// form is fixed: a mapping file holds exactly the object's bytes; a mutex
// file holds one robust, process-shared, error-checking pthread_mutex_t at
// offset 0; the directory lock is the file ".lock".
//
// Lifetime: every open handle holds a shared flock on its file; opens and
// closes are serialised by an exclusive flock on ".lock". An opener that finds
// no live holder resets the object to zeros (a mutex: initialises it); the last
// closer unlinks the file. A crash therefore leaves nothing the next user sees.

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::platform {

// $TAVREL_RUNTIME_DIR if set, else $XDG_RUNTIME_DIR/tavrel, else
// /tmp/tavrel-<uid>; created mode 0700 when missing; refused (nullopt, with the
// reason in *error) when it is not a directory owned by this user with mode
// 0700, when its lock file ".lock" is there but not a plain file, or when a
// folder above it is not this user's or root's, or lets others write in it
// without the sticky bit (they could exchange the directory for one of theirs
// at any moment, as under another user's XDG_RUNTIME_DIR after su without -).
// *remedy then says what the user can do, as a clause in lower case ("have
// ... removed, or set TAVREL_RUNTIME_DIR to ..."). Links in the folders above
// are resolved: the path returned is the one that the checks went down. Read
// afresh at every call.
std::optional<std::filesystem::path> RuntimeDirectory(std::string* error = nullptr, std::string* remedy = nullptr);

// Opens the folder `dir` (never through a symbolic link, never made) when it
// passes the runtime directory's checks above: the descriptor, which the
// caller closes, or -1 with the reason in *error. For files kept beside the
// named objects, which must stay out of a folder that the runtime directory's
// rule refuses (one that another user made again under its name, say).
int OpenRuntimeFolder(const std::filesystem::path& dir, std::string* error = nullptr);

// A named file mapping of a fixed size, mapped read/write. Zero-filled when no
// other process holds it.
class SharedMapping {
public:
    // nullptr when the name is empty or holds '/', the directory is refused,
    // the file has another size, the file system has no room for a new
    // object, or any call fails; *error then says why. A cause that many
    // objects meet (a refused directory, a full file system) is said in the
    // same words for each, without the object's name.
    static std::unique_ptr<SharedMapping> Open(std::string_view name, size_t size, std::string* error = nullptr);
    // Unmaps and closes; the last holder removes the file. A directory that
    // the runtime directory's rule now refuses (made again under its name by
    // another user, say) is not touched: the file stays where it went.
    ~SharedMapping();
    // The same, now; true when this was the last holder. Once only.
    bool Close();

    uint8_t* Data() const { return data_; }
    // No other process held the object when this one opened it: it started
    // from zeros.
    bool Fresh() const { return fresh_; }
    size_t Size() const { return size_; }
    int Descriptor() const { return fd_; }
    // Its file is no longer under the name it was opened by: removed (with the
    // runtime directory, say), or replaced. A process that opens the name now
    // meets another object.
    bool Unlinked() const;

    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

private:
    SharedMapping() = default;
    friend class NamedFile;
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool fresh_ = false;
    bool lasting_ = false;
    std::string path_;
};

// A named mutex. Wait returns true when the mutex is held: obtained, or taken
// over from an owner that died holding it. A wait that times out holds nothing.
// Release only what a Wait obtained, once. A Wait by the thread that already
// holds the mutex returns false at once and obtains nothing (it is not
// counted twice); Release without a hold does nothing.
class SharedMutex {
public:
    // As SharedMapping::Open.
    static std::unique_ptr<SharedMutex> Open(std::string_view name, std::string* error = nullptr);
    ~SharedMutex();

    bool Wait(uint32_t timeoutMs);
    // Takes the mutex only when it is free (or its owner died); never waits.
    bool TryWait();
    void Release();
    // As SharedMapping::Unlinked.
    bool Unlinked() const;

    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

private:
    SharedMutex() = default;
    std::unique_ptr<SharedMapping> file_;
    std::atomic<bool> held_ {false};
};

// Which roles of a group are held by live processes, kept beside the group
// block: slot i is "taken" (a byte in the file) and "alive" (a lock on that
// byte, which the kernel drops when its holder dies). Slot 0 is the master,
// slots 1.. are slaves.
//
// The record describes the group block, which may be held by peers that keep
// no record, so it must live as long as the block rather than as long as its
// own holders: it keeps its bytes when opened with no holder, and its file
// stays when the last holder closes it. Its user clears it when the group
// block starts afresh (ClearGone) and removes it with the block (Remove).
class RoleRecord {
public:
    static constexpr size_t kSlots = 256;
    static std::unique_ptr<RoleRecord> Open(std::string_view name);
    ~RoleRecord();  // releases the slots this record still holds

    // Takes a free slot in [first, last] (taken and alive by this process);
    // returns its index, or nullopt when none is free.
    std::optional<size_t> Claim(size_t first, size_t last);
    void Release(size_t slot);                // clears "taken" and drops the lock (own slots only)
    // Drops the lock but leaves "taken" set (own slots only), for a role that
    // could not be given up properly: it then shows as taken by a holder that
    // is gone, which the next corrector removes.
    void Abandon(size_t slot);
    bool Taken(size_t slot) const;
    bool Alive(size_t slot) const;            // some process holds the slot's lock
    void ClearTaken(size_t slot);             // for a slot whose holder is dead
    void ClearGone();                         // clears every taken slot whose holder is dead
    // Removes the record's file when nobody holds it.
    static void Remove(std::string_view name);

private:
    RoleRecord() = default;
    std::unique_ptr<SharedMapping> map_;
    int lockFd_ = -1;                 // holds the slot locks (its own open file description)
    std::bitset<kSlots> mine_;        // slots claimed through this record
};

// A lock held for the life of the process (or until destroyed); the kernel
// releases it when the process dies. nullptr when another process holds it
// (*error then empty) or when the lock cannot be used at all (*error says
// why, with the path).
class InstanceLock {
public:
    static std::unique_ptr<InstanceLock> TryAcquire(std::string_view name, std::string* error = nullptr);
    ~InstanceLock();

    // The lock's file may be removed under its holder (with the runtime
    // directory, or by a cleaner of old files); a process that tries the name
    // then locks a new file and runs beside this one. Renew takes the lock
    // again on the file that now stands under the name, making it (and the
    // directory) when missing. The name leading back to the file held (its
    // directory exchanged away and back again) is kKept, never another's.
    enum class Renewal {
        kKept,            // the file is still there: nothing to do
        kRetaken,         // it was gone; this process holds the new one
        kTakenByAnother,  // it was gone, and another process holds the new one
        kFailed,          // it was gone, and the new one cannot be used (*error says why)
    };
    Renewal Renew(std::string* error = nullptr);

private:
    InstanceLock() = default;
    int fd_ = -1;
    std::string name_;
    std::string path_;
};

// True while another process holds the single-instance lock of that name.
// Free, and unusable (no runtime directory, not a plain file), read false.
// The probe takes the lock for the moment of the test when it is free.
bool InstanceLockHeld(std::string_view name);

}  // namespace tavrel::platform
