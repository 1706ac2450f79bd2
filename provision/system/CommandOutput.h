#pragma once
// What a program of the system prints (journalctl, dpkg, wevtutil), run
// for a report within a time limit: never through a shell, its input
// empty, its output and its errors together.
#include <chrono>
#include <string>
#include <vector>

struct CommandOutput {
    enum class Outcome {
        Ended,      // status holds its exit status
        TimedOut,   // still running at the limit: ended, with what it had printed
        NotStarted, // problem says why
    };
    Outcome outcome = Outcome::NotStarted;
    int status = -1;
    std::string output; // at most kCommandOutputLimit bytes; the rest is dropped
    bool cut = false;   // it printed more than that
    std::string problem;
};

inline constexpr std::size_t kCommandOutputLimit = 8 << 20;

// argv[0] is the program's full path. A program still running at `limit`
// is ended with all that it started (its process group, its job object).
CommandOutput runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
