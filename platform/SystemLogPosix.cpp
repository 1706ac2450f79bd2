#include "platform/SystemLog.h"

#include "platform/SystemMessage.h"

#include <systemd/sd-journal.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <syslog.h>

namespace {

// Where sd_journal_send hands its entries: with no socket there it drops
// them and reports success, so the socket is looked for first.
const char kJournalSocket[] = "/run/systemd/journal/socket";

} // namespace

std::optional<std::string> writeSystemLog(const std::string& name, const LogEntry& entry)
{
    struct stat socket {};
    if (stat(kJournalSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode))
        return std::string("no journal runs here: ") + kJournalSocket + " is not there";
    // Each field as NAME=value; the journal's library sends a value with
    // line breaks in it as binary data, so none is cut at a line.
    std::vector<std::string> fields{"MESSAGE=" + entry.message,
                                    std::string("PRIORITY=") +
                                        std::to_string(entry.priority == LogPriority::Error ? LOG_ERR : LOG_INFO),
                                    "SYSLOG_IDENTIFIER=" + name};
    for (const LogField& field : entry.fields)
        fields.push_back(field.name + "=" + field.value);
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (std::string& field : fields)
        parts.push_back({field.data(), field.size()});
    const int status = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    if (status >= 0)
        return std::nullopt;
    return "the journal did not take it: " + systemMessage(static_cast<unsigned long>(-status));
}
