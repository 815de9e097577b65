#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tavrel::platform {

// What became of a request to start a program.
struct LaunchResult {
    bool Started = false;
    pid_t Pid = -1;     // the child's process id when started
    std::string Error;  // why it did not start, naming the program
};

// Starts programs. The program is given by path and runs with the given
// arguments, in the caller's current folder and environment; it is never
// passed through a shell.
class ProgramLauncher {
public:
    // How a started program ended, as waitpid gives its status.
    using EndWatch = std::function<void(int waitStatus)>;

    virtual ~ProgramLauncher() = default;
    virtual LaunchResult Start(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
    // Starts as Start does and, once the program has ended, hands onEnd how
    // it ended, on a thread of the launcher's. A launcher that does not wait
    // for its children never calls it.
    virtual LaunchResult StartWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      EndWatch onEnd)
    {
        static_cast<void>(onEnd);
        return Start(program, args);
    }
};

// posix_spawn with an argument vector. The child starts with default signal
// dispositions and an empty signal mask whatever the parent had, in a session
// of its own: it has no controlling terminal, so closing the terminal the
// caller was started from does not hang it up with the caller. Every child
// is waited for by a reaper thread of its own, so none stays a zombie, and
// without a SIGCHLD handler that could take another part's children. A
// program that cannot be executed (missing, not executable) is reported as
// not started.
class SpawnProgramLauncher final : public ProgramLauncher {
public:
    SpawnProgramLauncher() = default;
    SpawnProgramLauncher(const SpawnProgramLauncher&) = delete;
    SpawnProgramLauncher& operator=(const SpawnProgramLauncher&) = delete;

    // Children outlive the launcher; their reapers wait for them on their own.
    LaunchResult Start(const std::filesystem::path& program, const std::vector<std::string>& args) override;
    // onEnd runs on the child's reaper thread, which may outlive its caller.
    LaunchResult StartWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                              EndWatch onEnd) override;
};

// The first executable file of that name in the folders of $PATH; empty when
// there is none.
std::filesystem::path FindOnPath(std::string_view name);

// Opens a document with the desktop's opener (xdg-open, found on $PATH),
// which shows it in the user's own viewer. The document's path is made
// absolute and goes to the opener as one argument, whatever characters it
// holds. The opener runs on its own; onEnd, when given, learns how it ended
// (see StartWatched).
LaunchResult OpenDocument(ProgramLauncher& launcher, const std::filesystem::path& document,
                          ProgramLauncher::EndWatch onEnd = {});

// Why the opener could not show a document, from its wait status: empty when
// it ended well. The opener's own exit codes name the common causes.
std::string OpenerFailure(int waitStatus);

// The file name of a program that the system's tables give with a ".EXE"
// ending: the executable of that name without the ending (in any case).
std::string ExecutableName(std::string_view tableName);

}  // namespace tavrel::platform
