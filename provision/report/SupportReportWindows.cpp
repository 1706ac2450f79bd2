/*
 * Names the programs that supply the Windows parts of the report, without running them.
 * systemFolder gives the folder they are started from, so no search path decides which one runs.
 */
#include "provision/report/SupportReport.h"

#include "platform/SystemLog.h"
#include "platform/WideText.h"

#include <algorithm>
#include <ctime>

#include <windows.h>

namespace {

std::string systemFolder()
{
    wchar_t folder[MAX_PATH];
    // Returns the length without the terminator on success, 0 on failure and the size needed when
    // the buffer is too small; hence both bounds below.
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return n > 0 && n < MAX_PATH ? utf8Of(std::wstring_view(folder, n)) : "C:\\Windows\\System32";
}

} // namespace

SystemReport systemReport(std::time_t since)
{
    const std::string system = systemFolder();
    // The event query filters by age in milliseconds, not by date: 7 days become 604800000. A
    // start in the future counts as 0.
    const long long milliseconds = std::max<long long>(0, static_cast<long long>(std::time(nullptr) - since)) * 1000;
    // Either source matches; timediff with one argument measures the event's age when the query
    // runs.
    const std::string query = "*[System[(Provider[@Name='" + std::string(kStationLogName) + "'] or Provider[@Name='" +
                              kSetupLogName +
                              "']) and TimeCreated[timediff(@SystemTime) <= " + std::to_string(milliseconds) + "]]]";
    const std::string sources = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
    return {ArchiveKind::Zip,
            ".zip",
            {{"log.txt",
              "the station's and the setup's entries of the Application event log",
              {system + "\\wevtutil.exe", "qe", "Application", "/q:" + query, "/f:text"}},
             {"package.txt",
              "what the MSI registered: its folder and version",
              {system + "\\reg.exe", "query", "HKLM\\Software\\RFID Scan Autobus"}},
             {"event-sources.txt",
              "the two event sources the MSI registered",
              {system + "\\reg.exe", "query", sources + kStationLogName}},
             {"event-sources-setup.txt",
              "the setup's event source",
              {system + "\\reg.exe", "query", sources + kSetupLogName}},
             {"system.txt", "the system", {system + "\\cmd.exe", "/c", "ver"}}}};
}
