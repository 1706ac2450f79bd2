/*
 * Prints the help text and turns the command line into Arguments. parse goes through the arguments
 * once, storing each value as it comes, and only then tests which options go together, so their
 * order on the command line does not matter. Numbers pass through positive, which sets the
 * accepted range for limits, days and timeout alike. The help text and parse hold the option names
 * separately, so a new option has to be added to both.
 */
#include "provision/program/CommandLine.h"

#include "provision/report/SupportReport.h"
#include "provision/setup/ProgramName.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>

void usage(std::ostream& out, const SetupPlace& place)
{
    // The defaults in brackets are plain text, not read from the code: the 10 of --timeout, for
    // one, has to be kept in step with CheckOptions::stepLimit, which is 10000 ms.
    out << "Usage: " << kSetupProgram << " [--rotate-password] [--rotate-reader-password]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kSetupProgram << " --forget-legacy-login\n"
        << "       " << kSetupProgram << " --check [--json] [--prometheus FILE] [--pending-warn HOURS]\n"
        << "       [--pending-critical HOURS] [--timeout SECONDS]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kSetupProgram << " --report FILE [--since DAYS] [--timeout SECONDS]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kSetupProgram << " -h | --help\n\n"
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
        << "  --pending-critical HOURS  with --check: critical when a scan waits longer (72, or\n"
        << "                            the warning limit when that is higher); below the\n"
        << "                            warning limit it is refused\n"
        << "  --timeout SECONDS         with --check: the longest any item may take (10)\n"
        << "  --report FILE             change nothing: write a support report for a helpdesk, one\n"
        << "                            archive (" << systemReport(0).extension << ") with the check, the versions,\n"
        << "                            the station's and the setup's lines of the system's log, the\n"
        << "                            owners and modes of the station's files and the package's\n"
        << "                            verification, and no password; done within a minute\n"
        << "  --since DAYS              with --report: the system's log of the last DAYS days (7)\n"
        << "  -h, --help                this text\n\n"
        << "An option's value follows it, or its '=': --timeout 5 or --timeout=5. A check that\n"
        << "cannot run (a wrong option, no administrator, a login file it cannot read) says\n"
        << "so as UNKNOWN, with --json as one JSON object, and exits 3.\n\n";
    // The closing paragraph depends on the same flag that decides where implicitLogin looks, so
    // each system's help describes its own source.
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
    // The end pointer must have reached the end of the text, so "5h" is refused while "1e3" is
    // 1000. Written as !(value > 0), the test also refuses NaN, for which every comparison is
    // false. The upper bound refuses infinity and keeps later products small: 1e6 seconds are 1e9
    // milliseconds, well within a long long.
    if (text.empty() || *end != '\0' || !(value > 0) || value > 1e6)
        return std::nullopt;
    return value;
}

} // namespace

// Each return of Parsed::Wrong has set `problem` first. `out` is filled along the way, so after
// Wrong or Help it may hold part of the options and should not be acted on. When an option with a
// value is repeated, the last one counts.
Parsed parse(const std::vector<std::string>& args, Arguments& out, std::string& problem)
{
    // One rule for every option that takes a value: "--name VALUE" or
    // "--name=VALUE"; an option without one takes no "=".
    bool criticalGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto equals = a.find('=');
        // Only arguments that begin with "--" are split, at the first "=": "--timeout=5" gives the
        // name "--timeout" and the value "5", and "--report=a=b" the value "a=b". Anything else is
        // its own name.
        const std::string name = a.rfind("--", 0) == 0 && equals != std::string::npos ? a.substr(0, equals) : a;
        std::optional<std::string> value;
        // The name differs from the argument only when it was split, so an empty value, as in
        // "--report=", is still a value and is not looked for in the next argument.
        if (equals != std::string::npos && name != a)
            value = a.substr(equals + 1);
        // Called only by options that need a value, because it may advance i and so use up the
        // next argument, which the loop then skips. It is empty when the option comes last without
        // a value.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Refuses "--json=1" and the like. It sets `problem` itself, so the test of `ok` at the
        // end of the loop only has to return.
        const auto flag = [&](bool& into) {
            if (value) {
                problem = name + " takes no value";
                return false;
            }
            into = true;
            return true;
        };
        bool ok = true;
        if (name == "--rotate-password")
            ok = flag(out.options.rotateStation);
        else if (name == "--rotate-reader-password")
            ok = flag(out.options.rotateReader);
        else if (name == "--admin-password-stdin")
            ok = flag(out.login.stdinGiven);
        else if (name == "--forget-legacy-login")
            ok = flag(out.forgetOnly);
        else if (name == "--check")
            ok = flag(out.check);
        else if (name == "--json")
            ok = flag(out.checkOptions.json);
        else if (name == "--pending-warn" || name == "--pending-critical" || name == "--timeout" ||
                 name == "--since") {
            const auto text = takeValue();
            const auto number = text ? positive(*text) : std::nullopt;
            // Covers both a missing value and an unusable one; only the second is quoted in the
            // message.
            if (!number) {
                const char* unit = name == "--timeout" ? "seconds" : name == "--since" ? "days" : "hours";
                problem = name + " needs a number of " + unit + " above 0" + (text ? ", not \"" + *text + "\"" : "");
                return Parsed::Wrong;
            }
            if (name == "--since")
                out.sinceDays = *number;
            else if (name == "--pending-warn")
                out.checkOptions.limits.pendingWarnHours = *number;
            else if (name == "--pending-critical") {
                out.checkOptions.limits.pendingCriticalHours = *number;
                criticalGiven = true;
            } else
                out.checkOptions.stepLimit = std::chrono::milliseconds(static_cast<long long>(*number * 1000));
        } else if (name == "--admin-password-file" || name == "--admin-user" || name == "--report" ||
                   name == "--prometheus") {
            const auto text = takeValue();
            // An empty value is refused here, because an empty string in these fields means that
            // the option was not given.
            if (!text || text->empty()) {
                problem = name + (name == "--admin-user" ? " needs a user name" : " needs a file");
                return Parsed::Wrong;
            }
            (name == "--admin-user"            ? out.login.user
             : name == "--admin-password-file" ? out.login.file
             : name == "--report"              ? out.report
                                               : out.checkOptions.prometheusFile) = *text;
        } else if (a == "-h" || a == "--help" || a == "/?")
            return Parsed::Help;
        else {
            // Help is compared with the whole argument, so "--help=x" ends up here too, and the
            // message repeats the argument as typed.
            problem = "unknown option " + a;
            return Parsed::Wrong;
        }
        if (!ok)
            return Parsed::Wrong;
    }
    // A file of the check's, made by nothing else; the report is a run of
    // its own.
    if (!out.check && !out.checkOptions.prometheusFile.empty()) {
        problem = "--prometheus goes with --check";
        return Parsed::Wrong;
    }
    // --report with --prometheus needs no test of its own: without --check the test above has
    // already refused it.
    if (!out.report.empty() && out.check) {
        problem = "--report is a run of its own, not with --check";
        return Parsed::Wrong;
    }
    // A warning limit above the default critical one takes it along; one
    // given below the warning limit is a mistake.
    auto& limits = out.checkOptions.limits;
    // With the defaults of 24 and 72, --pending-warn 100 alone raises the critical limit to 100 as
    // well. --pending-critical 10 alone is left as it is and refused below, since 10 is under 24.
    // Equal limits pass.
    if (!criticalGiven && limits.pendingCriticalHours < limits.pendingWarnHours)
        limits.pendingCriticalHours = limits.pendingWarnHours;
    if (limits.pendingCriticalHours < limits.pendingWarnHours) {
        // Two numbers in %g take a dozen or so characters each, so the message fits in the 160
        // bytes.
        char text[160];
        std::snprintf(text, sizeof text, "--pending-critical (%g h) is below --pending-warn (%g h)",
                      limits.pendingCriticalHours, limits.pendingWarnHours);
        problem = text;
        return Parsed::Wrong;
    }
    return Parsed::Run;
}
