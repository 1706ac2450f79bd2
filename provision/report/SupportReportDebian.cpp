/*
 * Names the programs that supply the Debian parts of the report, without running them:
 * supportReportFiles does that later, in the order given here. Each is called by its full path, so
 * the search path plays no part.
 */
#include "provision/report/SupportReport.h"

#include "platform/SystemLog.h"

SystemReport systemReport(std::time_t since)
{
    // journalctl reads "@" and a number as seconds since 1970, which avoids time zones.
    const std::string after = "@" + std::to_string(since);
    const std::vector<std::string> lines{"/usr/bin/journalctl", "--no-pager", "-t", kStationLogName, "-t",
                                         kSetupLogName,         "--since",    after};
    // Both log parts share one selection and differ in output format; the repeated -t accepts
    // either name.
    std::vector<std::string> fields = lines;
    fields.insert(fields.end(), {"-o", "json"});
    std::vector<std::string> text = lines;
    text.insert(text.end(), {"-o", "short-iso"});
    return {ArchiveKind::TarGz,
            ".tar.gz",
            {{"log.txt", "the station's and the setup's lines of the journal", text},
             {"log.json", "the same, with every field (journalctl -o json)", fields},
             {"package-verify.txt",
              "the package's files as dpkg installed them (nothing listed: all as installed)",
              {"/usr/bin/dpkg", "--verify", "rfid-scan-autobus"}},
             {"packages.txt",
              "the versions of the package and of what it runs on",
              {"/usr/bin/dpkg-query", "-W", "-f", "${Package} ${Version} ${db:Status-Abbrev}\\n", "rfid-scan-autobus",
               "libqt6core6", "libqt6widgets6", "libcurl4", "libfbclient2", "firebird3.0-server", "libsystemd0"}},
             {"system.txt", "the system", {"/usr/bin/uname", "-a"}}}};
}
