#include "platform/PosixDeviceInterface.h"

#include "platform/UserOwned.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

class PosixReportDevice final : public ReportDevice {
public:
    PosixReportDevice(int fd, int wakeFd, bool socket) : fd_(fd), wakeFd_(wakeFd), socket_(socket) {}
    ~PosixReportDevice() override
    {
        ::close(fd_);
        ::close(wakeFd_);
    }
    PosixReportDevice(const PosixReportDevice&) = delete;
    PosixReportDevice& operator=(const PosixReportDevice&) = delete;

    ReadStatus Read(uint8_t* buffer, size_t size, size_t& length, int maxWaitMs, int& error) override
    {
        length = 0;
        error = 0;
        if (next_ < received_) return Pop(buffer, size, length, error);
        if (maxWaitMs <= 0) {
            // A read that does not wait goes straight to the non-blocking
            // descriptor; a wake-up stays pending for the next read that waits.
            return Take(buffer, size, length, error);
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, std::max(maxWaitMs, 0));
        if (r < 0) {
            if (errno == EINTR) return ReadStatus::Nothing;
            error = errno;
            return ReadStatus::Failed;
        }
        if (r == 0) return ReadStatus::Nothing;
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
            return ReadStatus::Nothing;
        }
        if ((fds[0].revents & POLLIN) != 0) return Take(buffer, size, length, error);
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            error = ENODEV;
            return ReadStatus::Gone;
        }
        return ReadStatus::Nothing;
    }

    // One report from the non-blocking descriptor, if one is there. A socket
    // gives every report it holds in one call; they are handed out one by one.
    ReadStatus Take(uint8_t* buffer, size_t size, size_t& length, int& error)
    {
        if (socket_) {
            mmsghdr headers[kBatch] = {};
            iovec parts[kBatch];
            for (int i = 0; i < kBatch; ++i) {
                parts[i] = {batch_[i], sizeof batch_[i]};
                headers[i].msg_hdr.msg_iov = &parts[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(fd_, headers, kBatch, MSG_DONTWAIT, nullptr);
            if (got > 0) {
                for (int i = 0; i < got; ++i) lengths_[i] = headers[i].msg_len;
                next_ = 0;
                received_ = got;
                return Pop(buffer, size, length, error);
            }
            if (got == 0) {
                error = ENODEV;
                return ReadStatus::Gone;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadStatus::Nothing;
            error = errno;
            return IsHangUp(error) ? ReadStatus::Gone : ReadStatus::Failed;
        }
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) {
            length = static_cast<size_t>(n);
            return ReadStatus::Report;
        }
        if (n == 0) {
            // The peer closed the connection.
            error = ENODEV;
            return ReadStatus::Gone;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadStatus::Nothing;
        error = errno;
        return IsHangUp(error) ? ReadStatus::Gone : ReadStatus::Failed;
    }

    bool Write(const uint8_t* data, size_t size, int& error) override
    {
        const ssize_t n = socket_ ? ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd_, data, size);
        if (n < 0) {
            error = errno;
            return false;
        }
        error = static_cast<size_t>(n) == size ? 0 : EIO;
        return error == 0;
    }

    void Wake() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

private:
    ReadStatus Pop(uint8_t* buffer, size_t size, size_t& length, int& error)
    {
        const size_t n = lengths_[next_];
        const uint8_t* from = batch_[next_];
        ++next_;
        if (n == 0) {
            // The peer closed the connection.
            next_ = received_ = 0;
            error = ENODEV;
            return ReadStatus::Gone;
        }
        length = std::min(n, size);
        std::memcpy(buffer, from, length);
        return ReadStatus::Report;
    }

    static bool IsHangUp(int error)
    {
        return error == ENODEV || error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ESHUTDOWN ||
               error == ENXIO;
    }

    int fd_;
    int wakeFd_;
    bool socket_;
    // Reports taken from a socket in one call and not yet handed out.
    static constexpr int kBatch = 32;
    uint8_t batch_[kBatch][64] = {};
    size_t lengths_[kBatch] = {};
    int next_ = 0;
    int received_ = 0;
};

RefusalNotice g_refused("USB devices");

constexpr const char* kRefusedFolder = "no device there is used";
constexpr const char* kRefusedDevice = "it is not used";

// Connects to the socket name in the folder folderFd, reached through that
// descriptor rather than by a path that may lead elsewhere by now, and keeps
// the connection only when a process of this user or root put the socket to
// listen. SO_PEERCRED names the process that called listen(), as it was then,
// not the one that accepts and serves now: a listening socket handed on (a
// child that changed its user, an exec, a descriptor sent over another
// socket) keeps its first credentials, and the kernel tells nobody who holds
// it since. So what is trusted is whoever set the socket up, in a folder that
// only this user and root can write in; such a process that hands its
// listening socket to another user hands that user the sensor too.
int OpenSocket(int folderFd, const std::string& name, const std::string& path, int& error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string via = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (via.size() >= sizeof addr.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, via.c_str(), via.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    if (!UserOrRoot(peer.uid)) {
        g_refused.Say({Refusal::Kind::OtherUsersDevice, peer.uid}, path, kRefusedDevice);
        error = EACCES;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the folder name in dirFd when it is a user's folder (see
// OpenUserFolder); a refusal is said and gives EACCES.
int OpenFolder(int dirFd, const std::string& name, const std::string& path, int& error)
{
    Refusal refusal;
    const int fd = OpenUserFolder(dirFd, name.c_str(), refusal);
    if (fd != -1) return fd;
    error = errno;
    if (refusal) {
        g_refused.Say(refusal, "the folder " + path, kRefusedFolder);
        error = EACCES;
    }
    return -1;
}

}  // namespace

std::filesystem::path DeviceClassFolder(const Guid& interfaceClass)
{
    const char* dir = std::getenv("TAVREL_DEVICE_DIR");
    const std::filesystem::path base = dir != nullptr && *dir != '\0' ? dir : "/dev/tavrel";
    return base / GuidToString(interfaceClass);
}

CDeviceInterfaceClass::CDeviceInterfaceClass(const Guid& interfaceClass, int& error) noexcept : guid_(interfaceClass)
{
    error = EINVAL;
    try {
        const std::filesystem::path folder = DeviceClassFolder(guid_);
        const std::filesystem::path base = folder.parent_path();
        const int baseFd = OpenFolder(AT_FDCWD, base.string(), base.string(), error);
        if (baseFd != -1) {
            folder_ = OpenFolder(baseFd, folder.filename().string(), folder.string(), error);
            ::close(baseFd);
        }
        if (folder_ == -1) {
            // No folder means no device of the class is present.
            if (error == ENOENT || error == ENOTDIR) {
                valid_ = true;
                error = 0;
            }
            return;
        }
        // The listing reads its own descriptor of the folder; the folder's
        // own stays for the opens.
        const int listFd = ::dup(folder_);
        DIR* dir = listFd == -1 ? nullptr : ::fdopendir(listFd);
        if (dir == nullptr) {
            error = errno;
            if (listFd != -1) ::close(listFd);
            return;
        }
        std::vector<std::pair<std::string, uid_t>> entries;
        int failure = 0;
        try {
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                struct stat st {};
                // A link whose node is gone is not a present device.
                if (::fstatat(folder_, e->d_name, &st, 0) != 0) continue;
                entries.emplace_back(std::string(name), st.st_uid);
            }
        } catch (const std::bad_alloc&) {
            failure = ENOMEM;
        }
        ::closedir(dir);
        if (failure != 0) {
            error = failure;
            return;
        }
        std::sort(entries.begin(), entries.end());
        for (auto& [name, owner] : entries) {
            std::string path = (folder / name).string();
            // Another user's device is not one of this user's: it is not
            // listed, so that it is neither opened nor taken for present.
            if (!UserOrRoot(owner)) {
                g_refused.Say({Refusal::Kind::OtherUsersDevice, owner}, path, kRefusedDevice);
                continue;
            }
            paths_.push_back(std::move(path));
            names_.push_back(std::move(name));
        }
        valid_ = true;
        error = 0;
    } catch (...) {
        names_.clear();
        paths_.clear();
        valid_ = false;
        error = ENOMEM;
    }
}

CDeviceInterfaceClass::~CDeviceInterfaceClass()
{
    if (folder_ != -1) ::close(folder_);
}

CDeviceInterface::CDeviceInterface(const CDeviceInterfaceClass& cls, unsigned index, int& error) noexcept
    : class_(cls)
{
    error = EINVAL;
    if (!class_.Valid()) {
        error = EBADF;
        return;
    }
    if (index >= class_.Count()) {
        error = ENODEV;
        return;
    }
    try {
        path_ = class_.Path(index);
        index_ = index;
        found_ = true;
        error = 0;
    } catch (...) {
        error = ENOMEM;
    }
}

std::unique_ptr<ReportDevice> OpenDeviceInterface(const Guid& interfaceClass, unsigned index, int& error) noexcept
{
    try {
        CDeviceInterfaceClass cls(interfaceClass, error);
        if (error != 0) return nullptr;
        CDeviceInterface itf(cls, index, error);
        if (error != 0) return nullptr;
        const std::string& name = cls.Name(itf.Index());
        const std::string path = itf.GetDevicePath();

        struct stat st {};
        if (::fstatat(cls.Folder(), name.c_str(), &st, 0) != 0) {
            error = errno;
            return nullptr;
        }
        int fd = -1;
        const bool socket = S_ISSOCK(st.st_mode);
        if (socket) {
            if (UserOrRoot(st.st_uid)) {
                fd = OpenSocket(cls.Folder(), name, path, error);
            } else {
                g_refused.Say({Refusal::Kind::OtherUsersDevice, st.st_uid}, path, kRefusedDevice);
                error = EACCES;
            }
        } else if (S_ISCHR(st.st_mode)) {
            Refusal refusal;
            struct stat opened {};
            fd = OpenUserDevice(cls.Folder(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY, refusal, &opened);
            if (fd < 0) {
                error = refusal ? EACCES : errno;
                g_refused.Say(refusal, path, kRefusedDevice);
            } else if (!S_ISCHR(opened.st_mode)) {
                ::close(fd);
                fd = -1;
                error = ENODEV;
            }
        } else {
            error = ENODEV;
        }
        if (fd < 0) return nullptr;

        const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            error = errno;
            ::close(fd);
            return nullptr;
        }
        try {
            auto dev = std::make_unique<PosixReportDevice>(fd, wakeFd, socket);
            error = 0;
            return dev;
        } catch (...) {
            ::close(fd);
            ::close(wakeFd);
            error = ENOMEM;
            return nullptr;
        }
    } catch (...) {
        error = ENOMEM;
        return nullptr;
    }
}

bool DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error) noexcept
{
    CDeviceInterfaceClass cls(interfaceClass, error);
    if (error != 0) return false;
    CDeviceInterface itf(cls, index, error);
    return error == 0;
}

std::unique_ptr<ReportDevice> PosixDeviceInterfaces::OpenDeviceInterface(const Guid& interfaceClass, unsigned index,
                                                                         int& error)
{
    return platform::OpenDeviceInterface(interfaceClass, index, error);
}

bool PosixDeviceInterfaces::DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error)
{
    return platform::DeviceInterfacePresent(interfaceClass, index, error);
}

}  // namespace tavrel::platform
