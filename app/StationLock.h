#pragma once
#include <cstdint>
#include <string>

// One station per database at a time. Two stations on one database read the
// same pending scans, and overlapping presses would upload them twice. The
// station takes an exclusive advisory lock on a file beside the path through
// which it reaches its database, and holds it for its whole life; the system
// lets go of it when the process ends, a crash included.
//
// The file is opened for reading only, so that one shipped empty by the
// package, which operators may read but not write, serves every operator; a
// development build, whose folder its user can write, makes it on first use.

// The lock file that goes with a database path.
inline std::string stationLockPath(const std::string& databasePath) { return databasePath + ".lock"; }

// Whether a station holds the lock on `path` right now, asked by someone
// who is no station (the installer's check, the setup's): the file is
// never made, and what is taken to ask is a shared lock, let go at once,
// which a station starting at that moment tells from another station's
// (it waits the moment out). No file: no station runs.
enum class StationRunning { No, Yes, CannotTell };
StationRunning stationRunning(const std::string& path, std::string& problem);

class StationLock {
public:
    enum class State {
        Held,           // this station holds the lock until it ends
        TakenByAnother, // a running station holds it
        Unavailable,    // the file could not be opened or locked; problem() says why
    };

    // Never waits for another station; only, for a moment, for someone
    // who is asking whether one runs.
    explicit StationLock(const std::string& path);
    ~StationLock();
    StationLock(const StationLock&) = delete;
    StationLock& operator=(const StationLock&) = delete;

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }

private:
    State state_ = State::Unavailable;
    std::string problem_;
    std::intptr_t handle_ = -1; // a descriptor, or a handle on Windows
};
