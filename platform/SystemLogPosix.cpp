#include "platform/SystemLog.h"

#include "platform/SystemMessage.h"

#include <systemd/sd-journal.h>
#include <sys/uio.h>

#include <syslog.h>

std::optional<std::string> writeSystemLog(const std::string& name, const LogEntry& entry)
{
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
    // No socket: no journal runs here (a container, a system without systemd).
    return "the journal did not take it: " + systemMessage(static_cast<unsigned long>(-status));
}
