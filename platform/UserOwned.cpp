#include "platform/UserOwned.h"

#include <cerrno>
#include <cstdio>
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

int OpenUserFolder(int dirFd, const char* name, Refusal& refusal)
{
    refusal = {};
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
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
    }
    return {};
}

void RefusalNotice::Say(const Refusal& refusal, const std::string& what, const char* consequence)
{
    if (!refusal) return;
    const unsigned bit = 1u << static_cast<unsigned>(refusal.kind);
    if ((said_.fetch_or(bit) & bit) != 0) return;
    std::fprintf(stderr, "%s: %s %s; %s\n", who_, what.c_str(), RefusalText(refusal).c_str(), consequence);
}

}  // namespace tavrel::platform
