#pragma once
// One setup at a time on a computer. Two runs at once (an administrator and
// a package upgrade, or two rotations) could interleave a password change
// with a check of the file, or sweep the other's staged file, and leave a
// login file whose password the server no longer takes. The lock is the
// system's: a file lock in a folder only root may write on POSIX systems, a
// named mutex in the global namespace (which only administrators and
// services may make) on Windows; either goes with the process that holds it.
#include <chrono>
#include <cstdint>
#include <string>

class SetupLock {
public:
    // Takes the lock named `name` (a path on POSIX systems, a mutex's name on
    // Windows), waiting up to `wait` for a run that holds it.
    SetupLock(const std::string& name, std::chrono::milliseconds wait);
    ~SetupLock();
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;

    bool held() const { return held_; }
    // Not held because another run held it all the while.
    bool busy() const { return busy_; }
    // Why it is not held otherwise, in the system's words.
    const std::string& problem() const { return problem_; }

private:
    bool held_ = false;
    bool busy_ = false;
    std::string problem_;
    std::intptr_t handle_ = -1;
};
