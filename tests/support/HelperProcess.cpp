/*
 * Runs a helper program and collects its output on a thread of its own, so that a test can wait
 * for a line or look back at earlier ones. Reader appends to lines_ under m_, and WaitLine and
 * Lines read under the same lock. Lines are kept for good, so a wait may be met by one that came
 * before the call.
 */
#include "tests/support/HelperProcess.h"

#include <csignal>
#include <utility>

namespace tavrel::test {

HelperProcess::HelperProcess(const std::string& program)
    : child_(program, {}, ChildStreams().PipeStdin().PipeStdout())
{
    if (child_.Started()) reader_ = std::thread([this] { Reader(); });
}

HelperProcess::~HelperProcess()
{
    // A killed child closes its stdout, which ends the reader at once.
    child_.Signal(SIGKILL);
    child_.Signal(SIGCONT);
    // Ends the reader even if another process still holds the stdout pipe open.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
}

void HelperProcess::Reader()
{
    // Wakes now and then to see whether the test is done with the helper.
    while (!stop_) {
        auto line = child_.ReadLine(std::chrono::milliseconds(100));
        if (!line) {
            if (child_.OutputEnded()) return;
            continue;
        }
        std::lock_guard lk(m_);
        lines_.push_back(std::move(*line));
        cv_.notify_all();
    }
}

std::string HelperProcess::WaitLine(const std::string& prefix, std::chrono::milliseconds timeout, size_t skip)
{
    std::unique_lock lk(m_);
    std::string found;
    cv_.wait_for(lk, timeout, [&] {
        // Counts afresh on each wake-up: skip 1 returns the second match.
        size_t seen = 0;
        for (const auto& l : lines_) {
            if (l.rfind(prefix, 0) != 0) continue;
            if (seen++ == skip) {
                found = l;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool HelperProcess::Sync(std::chrono::milliseconds timeout)
{
    // The rising number keeps an earlier answer from matching.
    const std::string token = "echo sync" + std::to_string(++syncs_);
    Send(token);
    return WaitLine(token, timeout) == token;
}

size_t HelperProcess::CountLines(const std::string& prefix) { return Lines(prefix).size(); }

std::vector<std::string> HelperProcess::Lines(const std::string& prefix)
{
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

}  // namespace tavrel::test
