#include "provision/program/CommandLine.h"

#include "provision/report/SupportReport.h"
#include "provision/setup/ProgramName.h"

#include <cstdlib>
#include <iostream>

void usage(std::ostream& out, const SetupPlace& place)
{
    out << "Usage: " << kSetupProgram << " [--rotate-password] [--rotate-reader-password]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kSetupProgram << " --forget-legacy-login\n"
        << "       " << kSetupProgram << " --check [--json] [--prometheus FILE] [--pending-warn HOURS]\n"
        << "       [--pending-critical HOURS] [--timeout SECONDS]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kSetupProgram << " --report FILE [--since DAYS] [--timeout SECONDS]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n\n"
        << "Provisions this PC as an RFID Scan Autobus station. Run it as administrator (root);\n"
        << "running it again checks everything and changes only what is missing or wrong.\n\n"
        << "  --rotate-password         give the station's database login (" << place.stationUser << ") a new\n"
        << "                            password; running stations must be reopened\n"
        << "  --rotate-reader-password  give the RFID reader's login (" << place.readerUser << ") a new password;\n"
        << "                            the reader must then be given it\n"
        << "  --admin-password-file FILE\n"
        << "                            take the Firebird administrator's login from FILE\n"
        << "                            (lines ISC_USER=... and ISC_PASSWORD=...)\n"
        << "  --admin-password-stdin    read the administrator's password from the first line\n"
        << "                            of standard input (asked for without echo on a terminal)\n"
        << "  --admin-user NAME         the administrator's user name with a prompt or standard\n"
        << "                            input (default SYSDBA)\n"
        << "  --forget-legacy-login     only remove the station's login from the machine's\n"
        << "                            environment, where an earlier version put it\n"
        << "  --check                   change nothing: say whether this station works, one line\n"
        << "                            per item, and exit as monitoring plugins do (0 OK,\n"
        << "                            1 WARNING, 2 CRITICAL, 3 UNKNOWN); with the administrator's\n"
        << "                            login it also reads PUBLIC's rights and the server's own\n"
        << "  --json                    with --check: the same as one JSON object\n"
        << "  --prometheus FILE         with --check: also every item and figure in the Prometheus\n"
        << "                            text format, for a textfile collector (FILE ending in .prom),\n"
        << "                            written beside FILE and renamed over it\n"
        << "  --pending-warn HOURS      with --check: a warning when a scan waits longer (24)\n"
        << "  --pending-critical HOURS  with --check: critical when a scan waits longer (72)\n"
        << "  --timeout SECONDS         with --check: the longest any item may take (10)\n"
        << "  --report FILE             change nothing: write a support report for a helpdesk, one\n"
        << "                            archive (" << systemReport(0).extension << ") with the check, the versions,\n"
        << "                            the station's and the setup's lines of the system's log, the\n"
        << "                            owners and modes of the station's files and the package's\n"
        << "                            verification, and no password; done within a minute\n"
        << "  --since DAYS              with --report: the system's log of the last DAYS days (7)\n\n";
    if (place.adminFromEnvironment)
        out << "Without either option the administrator's login is ISC_USER (default SYSDBA) and\n"
            << "ISC_PASSWORD when ISC_PASSWORD is set, otherwise both come from\n"
            << place.adminPasswordFile << ". sudo drops both variables unless told:\n"
            << "  sudo --preserve-env=ISC_USER,ISC_PASSWORD " << kSetupProgram << "\n";
    else
        out << "Without either option the password is asked for, without echo. ISC_USER and\n"
            << "ISC_PASSWORD are never read.\n";
}

namespace {

// A positive number of hours or seconds; absent when the text is none.
std::optional<double> positive(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0) || value > 1e6)
        return std::nullopt;
    return value;
}

} // namespace

int parse(const std::vector<std::string>& args, Arguments& out, const SetupPlace& place)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto valueOf = [&](const std::string& name, std::string& into) {
            if (a == name) {
                if (i + 1 >= args.size())
                    return false;
                into = args[++i];
                return true;
            }
            into = a.substr(name.size() + 1);
            return true;
        };
        if (a == "--rotate-password")
            out.options.rotateStation = true;
        else if (a == "--rotate-reader-password")
            out.options.rotateReader = true;
        else if (a == "--admin-password-stdin")
            out.login.stdinGiven = true;
        else if (a == "--forget-legacy-login")
            out.forgetOnly = true;
        else if (a == "--check")
            out.check = true;
        else if (a == "--json")
            out.checkOptions.json = true;
        else if (a == "--pending-warn" || a == "--pending-critical" || a == "--timeout" || a == "--since") {
            std::string text;
            std::optional<double> value;
            if (!valueOf(a, text) || !(value = positive(text)))
                return usage(std::cerr, place), 2;
            if (a == "--pending-warn")
                out.checkOptions.limits.pendingWarnHours = *value;
            else if (a == "--pending-critical")
                out.checkOptions.limits.pendingCriticalHours = *value;
            else if (a == "--since")
                out.sinceDays = *value;
            else
                out.checkOptions.stepLimit = std::chrono::milliseconds(static_cast<long long>(*value * 1000));
        } else if (a == "--report" || a.rfind("--report=", 0) == 0) {
            if (!valueOf("--report", out.report) || out.report.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "--prometheus" || a.rfind("--prometheus=", 0) == 0) {
            if (!valueOf("--prometheus", out.checkOptions.prometheusFile) || out.checkOptions.prometheusFile.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "--admin-password-file" || a.rfind("--admin-password-file=", 0) == 0) {
            if (!valueOf("--admin-password-file", out.login.file) || out.login.file.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "--admin-user" || a.rfind("--admin-user=", 0) == 0) {
            if (!valueOf("--admin-user", out.login.user) || out.login.user.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "-h" || a == "--help" || a == "/?")
            return usage(std::cout, place), -1;
        else
            return usage(std::cerr, place), 2;
    }
    // A file of the check's, made by nothing else; the report is a run of its own.
    if (!out.check && !out.checkOptions.prometheusFile.empty())
        return usage(std::cerr, place), 2;
    if (!out.report.empty() && out.check)
        return usage(std::cerr, place), 2;
    return 0;
}
