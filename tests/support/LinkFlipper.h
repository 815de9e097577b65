#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

// Another user racing a program for a name: a child process of that user
// makes the name a symbolic link to each target in turn and removes it again,
// as fast as it can, until this object goes. Needs root, to become that user.
class LinkFlipper {
public:
    LinkFlipper(uid_t user, const std::filesystem::path& link, const std::vector<std::filesystem::path>& targets)
    {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (shared == MAP_FAILED) return;
        flips_ = new (shared) std::atomic<long>(0);
        // Made before the fork: the child only makes system calls.
        const std::string name = link.string();
        std::vector<std::string> to;
        for (const auto& t : targets) to.push_back(t.string());
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
            ::_exit(2);
        for (size_t i = 0;; ++i) {
            if (::symlink(to[i % to.size()].c_str(), name.c_str()) == 0) ::unlink(name.c_str());
            flips_->fetch_add(1, std::memory_order_relaxed);
        }
    }
    ~LinkFlipper() { Stop(); }
    LinkFlipper(const LinkFlipper&) = delete;
    LinkFlipper& operator=(const LinkFlipper&) = delete;

    bool Started() const { return pid_ > 0; }
    // How many times the name was made and removed (or tried) so far.
    long Flips() const { return flips_ != nullptr ? flips_->load(std::memory_order_relaxed) : 0; }
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (flips_ != nullptr) {
            ::munmap(flips_, sizeof(std::atomic<long>));
            flips_ = nullptr;
        }
    }

private:
    pid_t pid_ = -1;
    std::atomic<long>* flips_ = nullptr;
};

}  // namespace tavrel::test
