#pragma once

#include <string>

namespace tavrel::platform {

// The priority of the whole process, in the system's two classes.
class ProcessPriority {
public:
    enum Level : int { pl_Normal = 0, pl_High = 1 };

    virtual ~ProcessPriority() = default;

    // Applies the level to the process and returns the level actually in
    // force afterwards. When the system refuses, the old level stays, that is
    // what is returned, and *error (when given) says why.
    virtual int Apply(int level, std::string* error) = 0;
};

// Every thread of the process (/proc/self/task) gets nice 0 for normal and
// -10 for high. The level in force is read back from the process's main
// thread: high while its nice is -10 or lower.
class SystemProcessPriority final : public ProcessPriority {
public:
    static constexpr int kNormalNice = 0;
    static constexpr int kHighNice = -10;

    int Apply(int level, std::string* error) override;

    // The level in force now.
    static int Current();
};

}  // namespace tavrel::platform
