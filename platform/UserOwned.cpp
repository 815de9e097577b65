#include "platform/UserOwned.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace tavrel::platform {

std::string UserText(uid_t uid)
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return std::string(found->pw_name) + ", uid " + std::to_string(uid);
    return "uid " + std::to_string(uid);
}

namespace {

// Closes fd and gives -1, keeping errno as the caller left it.
int Drop(int fd, int error)
{
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

bool UserOrRoot(uid_t owner) { return owner == ::geteuid() || owner == 0; }

namespace {

// The name of the folder that name ends in, such that O_NOFOLLOW looks at
// that folder's own name: a link followed on the way to a "." or ".." at the
// end, or to a slash, is never looked at by O_NOFOLLOW. So "dir/.", "dir/"
// and "dir/sub/.." are "dir". A ".." cancels the name before it only when
// that is a folder and no link, as the kernel would walk it; else -1, with
// refusal set for a link and errno for the rest.
int FolderName(int dirFd, const std::string& name, std::string& folder, Refusal& refusal)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at <= name.size();) {
        const size_t end = std::min(name.find('/', at), name.size());
        if (end > at) parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    const bool absolute = !name.empty() && name[0] == '/';
    const auto join = [&](size_t count) {
        std::string path = absolute ? "/" : "";
        for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + parts[i];
        return path;
    };
    size_t count = parts.size();
    int up = 0;
    for (; count > 0; --count) {
        const std::string& part = parts[count - 1];
        if (part == ".") continue;
        if (part == "..") {
            ++up;
            continue;
        }
        if (up == 0) break;
        struct stat st {};
        if (::fstatat(dirFd, join(count).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (S_ISLNK(st.st_mode)) {
            refusal.kind = Refusal::Kind::Link;
            errno = EACCES;
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        --up;
    }
    folder = join(count);
    // Above the first name: the folder that up ".." lead to from where the
    // name starts, which lies on the path already walked and is no link.
    for (int i = 0; i < up && !absolute; ++i) folder += folder.empty() ? ".." : "/..";
    if (folder.empty()) folder = name.empty() ? name : ".";
    return 0;
}

}  // namespace

int OpenUserFolder(int dirFd, const char* name, Refusal& refusal)
{
    refusal = {};
    std::string folder;
    if (FolderName(dirFd, name, folder, refusal) != 0) return -1;
    const int fd = ::openat(dirFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(dirFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            refusal.kind = Refusal::Kind::Link;
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Drop(fd, errno);
    if (!UserOrRoot(st.st_uid)) {
        refusal = {Refusal::Kind::OtherOwner, st.st_uid};
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal.kind = Refusal::Kind::OpenToOthers;
    }
    return refusal ? Drop(fd, EACCES) : fd;
}

int OpenUserDevice(int dirFd, const char* name, int flags, Refusal& refusal, struct stat* opened)
{
    refusal = {};
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) == 0 && !UserOrRoot(st.st_uid)) {
        refusal = {Refusal::Kind::OtherUsersDevice, st.st_uid};
        errno = EACCES;
        return -1;
    }
    const int fd = ::openat(dirFd, name, flags | O_CLOEXEC);
    if (fd == -1) return -1;
    // The link may have been changed since: what counts is what was opened.
    if (::fstat(fd, &st) != 0) return Drop(fd, errno);
    if (!UserOrRoot(st.st_uid)) {
        refusal = {Refusal::Kind::OtherUsersDevice, st.st_uid};
        return Drop(fd, EACCES);
    }
    if (opened != nullptr) *opened = st;
    return fd;
}

std::string RefusalText(const Refusal& refusal)
{
    switch (refusal.kind) {
    case Refusal::Kind::None: return {};
    case Refusal::Kind::Link: return "is a symbolic link, which is not followed";
    case Refusal::Kind::OtherOwner: return "belongs to another user (" + UserText(refusal.owner) + ")";
    case Refusal::Kind::OpenToOthers: return "lets other users write in it";
    case Refusal::Kind::OtherUsersDevice: return "leads to a device of another user (" + UserText(refusal.owner) + ")";
    case Refusal::Kind::SessionTerminal:
        return "is in use as the terminal of a session (process " + std::to_string(refusal.process) + ")";
    case Refusal::Kind::Console: return "is the system console";
    }
    return {};
}

void RefusalNotice::Say(const Refusal& refusal, const std::string& what, const char* consequence)
{
    if (!refusal) return;
    const std::string line = what + " " + RefusalText(refusal) + "; " + consequence;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (said_.size() >= kMostLines || !said_.insert(line).second) return;
    }
    std::fprintf(stderr, "%s: %s\n", who_, line.c_str());
}

}  // namespace tavrel::platform
