#include "platform/SystemLog.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

namespace {

const wchar_t kSourcesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The source is written to whether or not it was registered, and Event
// Viewer then shows "the description for event ID 1 cannot be found": one
// the MSI did not register counts as no event log at all.
bool registered(const std::wstring& source)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kSourcesKey + source).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const LSTATUS found = RegQueryValueExW(key, L"EventMessageFile", nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return found == ERROR_SUCCESS;
}

} // namespace

std::optional<std::string> writeSystemLog(const std::string& name, const LogEntry& entry)
{
    const std::wstring source = utf16Of(name);
    if (!registered(source))
        return "the event source " + name + " is not registered (the MSI registers it: install it again)";
    const HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
    if (!log)
        return "the event log did not take it: " + systemMessage(GetLastError());
    // The message, then the fields one a line: both insertion strings of
    // the message file's one text.
    std::string fields;
    for (const LogField& field : entry.fields)
        fields += (fields.empty() ? "" : "\r\n") + field.name + "=" + field.value;
    const std::wstring message = utf16Of(entry.message);
    const std::wstring more = utf16Of(fields);
    LPCWSTR strings[] = {message.c_str(), more.c_str()};
    const bool error = entry.priority == LogPriority::Error;
    const BOOL written = ReportEventW(log, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                                      error ? kEventErrorId : kEventInformationId, nullptr, 2, 0, strings, nullptr);
    const DWORD why = GetLastError();
    DeregisterEventSource(log);
    if (!written)
        return "the event log did not take it: " + systemMessage(why);
    return std::nullopt;
}
