/*
 * Starts programs as detached children and turns their outcome into text for the user. Start goes
 * through StartWatched, which spawns the child and leaves a thread waiting for it. OpenDocument
 * finds the opener with FindOnPath and hands it to whichever launcher it was given; the wait
 * status that later reaches onEnd is what OpenerFailure explains.
 */
#include "platform/ProgramLauncher.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tavrel::platform {

LaunchResult SpawnProgramLauncher::Start(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    return StartWatched(program, args, {});
}

LaunchResult SpawnProgramLauncher::StartWatched(const std::filesystem::path& program,
                                                const std::vector<std::string>& args, EndWatch onEnd)
{
    LaunchResult result;
    // By convention the first argument is the program itself.
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must neither grow nor go away before
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        result.Error = "cannot start " + program.string() + ": no spawn attributes";
        return result;
    }
    sigset_t none, all_signals;
    sigemptyset(&none);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    // Started programs (the driver above all) outlive the caller: a new
    // session keeps the caller's terminal from sending them SIGHUP.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // posix_spawn returns its error number, so rc is read here and not errno.
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.Error = "cannot start " + program.string() + ": " + std::strerror(rc);
        return result;
    }
    result.Started = true;
    result.Pid = pid;

    // A detached thread per child waits for it, so that no zombie stays and
    // no finished thread is kept however many programs are started.
    std::thread([pid, onEnd = std::move(onEnd)] {
        // onEnd was moved into this thread and may run after StartWatched has returned, so it must
        // own whatever it uses. It must not throw either, as an exception leaving a thread ends
        // the process.
        int status = 0;
        pid_t waited = -1;
        // A signal can interrupt the wait, which is then repeated; after any other failure there
        // is no status, and onEnd is not called.
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited == pid && onEnd) onEnd(status);
    }).detach();
    return result;
}

std::filesystem::path FindOnPath(std::string_view name)
{
    // The fixed list serves only when PATH is unset; a PATH that is set but empty finds nothing.
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        // Takes one folder per round: "/a::/b" gives "/a", an empty entry that is skipped, and
        // "/b", after which no colon is left and the search ends.
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            struct stat st {};
            // Folders can carry the execute bit too, hence the test for a regular file.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

LaunchResult OpenDocument(ProgramLauncher& launcher, const std::filesystem::path& document,
                          ProgramLauncher::EndWatch onEnd)
{
    const std::filesystem::path opener = FindOnPath("xdg-open");
    if (opener.empty()) return {false, -1, "cannot open " + document.string() + ": xdg-open is not installed"};
    // Absolute, so that no path can begin with '-' and pass for an option.
    std::error_code ec;
    // If the path cannot be made absolute, it is passed on as given.
    std::filesystem::path absolute = std::filesystem::absolute(document, ec);
    if (ec) absolute = document;
    return launcher.StartWatched(opener, {absolute.string()}, std::move(onEnd));
}

// Takes the raw status from waitpid, not an exit code: on Linux, exit code 3 arrives as 768 and
// WEXITSTATUS gives back 3. A status that is neither an exit nor a signal yields an empty string.
std::string OpenerFailure(int waitStatus)
{
    if (WIFSIGNALED(waitStatus)) return "xdg-open was ended by signal " + std::to_string(WTERMSIG(waitStatus));
    if (!WIFEXITED(waitStatus)) return {};
    switch (WEXITSTATUS(waitStatus)) {
    case 0: return {};
    case 2: return "the file does not exist";
    case 3: return "no program that can show it is installed";
    case 4: return "the program that should show it failed";
    default: return "xdg-open ended with exit status " + std::to_string(WEXITSTATUS(waitStatus));
    }
}

// "VIEWER.exe" becomes "VIEWER", while ".EXE" alone stays whole, since the name must be longer
// than the ending.
std::string ExecutableName(std::string_view tableName)
{
    constexpr std::string_view kEnding = ".EXE";
    if (tableName.size() > kEnding.size()) {
        const std::string_view end = tableName.substr(tableName.size() - kEnding.size());
        bool same = true;
        for (size_t i = 0; i < kEnding.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(end[i])) != kEnding[i]) same = false;
        if (same) tableName.remove_suffix(kEnding.size());
    }
    return std::string(tableName);
}

}  // namespace tavrel::platform
