#pragma once
// What the setup changes on a station, what it refuses and each password
// it rotates, also in the system's log (the journal, the event log), where
// an administrator finds afterwards what was changed and when. Every entry
// of one run carries the run's identifier (RFID_SETUP_RUN) and what it
// tells of (RFID_SETUP_EVENT: change, rotation, refusal, done). Never a
// password: no text the setup says holds one. Where there is no system's
// log, the setup goes on; a run that ends well says so once (missing()),
// and a refusal stays the one line it is.
#include "platform/SystemLog.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class SetupLog {
public:
    // Hands one entry on; absent when it was taken, otherwise why not.
    using Writer = std::function<std::optional<std::string>(const LogEntry&)>;

    explicit SetupLog(Writer writer);
    // The system's log, under the setup's name (kSetupLogName).
    static SetupLog ofSystem();

    void change(const std::string& text);
    // The user whose password the run changed.
    void rotation(const std::string& user);
    void refusal(const std::string& text);
    // The run's end: how many changes it made.
    void done(std::size_t changes);

    // Why the system's log took none of this run's entries, or the first
    // that it refused; absent when it took them all.
    const std::optional<std::string>& missing() const { return missing_; }

private:
    void write(LogPriority priority, const std::string& message, const char* event, std::vector<LogField> more = {});

    Writer writer_;
    std::string run_;
    std::optional<std::string> missing_;
};
