#pragma once
// The system's own log, which outlives the program and which an
// administrator reads afterwards: the journal on Debian, the Application
// event log on Windows. What goes there is the caller's to choose; this
// only carries an entry there, and says why not when it cannot.
#include <optional>
#include <string>
#include <vector>

// The names the two programs' entries carry: the journal's
// SYSLOG_IDENTIFIER (journalctl -t NAME), the event log's source, which
// the MSI registers under these names.
inline constexpr const char kStationLogName[] = "rfid-scan-autobus";
inline constexpr const char kSetupLogName[] = "rfid-scan-autobus-setup";

// The event IDs of the Windows side's entries, as the message file
// (resources/event-messages.mc) numbers its two texts, severity bits and
// all: Event Viewer looks an entry's text up by them.
inline constexpr unsigned long kEventInformationId = 0x40000001;
inline constexpr unsigned long kEventErrorId = 0xC0000002;

enum class LogPriority {
    Error, // the journal's err, the event log's error
    Info,  // the journal's info, the event log's information
};

// A field of the program's own beside the message: its name of upper-case
// letters, digits and '_' (not first), as the journal takes them; on
// Windows it follows the message as NAME=value, one a line.
struct LogField {
    std::string name;
    std::string value;
};

struct LogEntry {
    LogPriority priority = LogPriority::Info;
    std::string message; // UTF-8
    std::vector<LogField> fields;
};

// Writes one entry under `name` (one of the two above). Absent when it was
// handed to the system's log; otherwise why not, in one line: no journal
// to hand it to (its socket is not there), an event source that the MSI
// did not register, the system's refusal.
std::optional<std::string> writeSystemLog(const std::string& name, const LogEntry& entry);
