// rfid-scan-autobus-setup: provisions this PC as a station, run by an
// administrator, on Debian and on Windows alike; only the layout differs
// (provision/StationLayout*.cpp). The Firebird administrator's login comes
// from exactly one place, never from the command line: a password file, a
// prompt without echo or standard input, and on Debian ISC_USER and
// ISC_PASSWORD or the server package's own password file (on Windows an
// earlier version left the station's login machine-wide in those two, so
// they are never read there). Nothing changes before the server has
// answered and taken that login, and only one setup runs at a time.
#include "app/CheckReport.h"
#include "controller/AutobusController.h"
#include "platform/Environment.h"
#include "platform/SmallFile.h"
#include "provision/Console.h"
#include "provision/InterruptHold.h"
#include "provision/SetupHost.h"
#include "provision/SetupLock.h"
#include "provision/StationSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kMe = "rfid-scan-autobus-setup";
// How long a second run waits for the first: a run takes seconds.
constexpr std::chrono::seconds kLockWait{10};

// Also handed to forgetLegacyLogin and provisionStation as their way to report. The endl flushes
// each line, so what was said is already out if a later step fails.
void say(const std::string& text) { std::cout << kMe << ": " << text << std::endl; }

// Returns the exit status 1, so that run can refuse and return in one statement; adminLogin uses
// only the message and drops the number.
int refuse(const std::string& text)
{
    std::cerr << kMe << ": " << text << std::endl;
    return 1;
}

void usage(std::ostream& out, const SetupPlace& place)
{
    out << "Usage: " << kMe << " [--rotate-password] [--rotate-reader-password]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n"
        << "       " << kMe << " --forget-legacy-login\n"
        << "       " << kMe << " --check [--json] [--pending-warn HOURS] [--pending-critical HOURS]\n"
        << "       [--timeout SECONDS] [--admin-password-file FILE | --admin-password-stdin [--admin-user NAME]]\n\n"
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
        << "  --pending-warn HOURS      with --check: a warning when a scan waits longer (24)\n"
        << "  --pending-critical HOURS  with --check: critical when a scan waits longer (72)\n"
        << "  --timeout SECONDS         with --check: the longest any item may take (10)\n\n";
    if (place.adminFromEnvironment)
        out << "Without either option the administrator's login is ISC_USER (default SYSDBA) and\n"
            << "ISC_PASSWORD when ISC_PASSWORD is set, otherwise both come from\n"
            << place.adminPasswordFile << ". sudo drops both variables unless told:\n"
            << "  sudo --preserve-env=ISC_USER,ISC_PASSWORD " << kMe << "\n";
    else
        out << "Without either option the password is asked for, without echo. ISC_USER and\n"
            << "ISC_PASSWORD are never read.\n";
}

struct Arguments {
    SetupOptions options;
    std::string adminFile;
    std::string adminUser;
    bool adminStdin = false;
    bool forgetOnly = false;
    bool check = false;
    CheckOptions checkOptions;
};

// A positive number of hours or seconds; absent when the text is none.
std::optional<double> positive(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0) || value > 1e6)
        return std::nullopt;
    return value;
}

// 0 when parsed; otherwise the exit status (-1: help given, success).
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
            out.adminStdin = true;
        else if (a == "--forget-legacy-login")
            out.forgetOnly = true;
        else if (a == "--check")
            out.check = true;
        else if (a == "--json")
            out.checkOptions.json = true;
        else if (a == "--pending-warn" || a == "--pending-critical" || a == "--timeout") {
            std::string text;
            std::optional<double> value;
            if (!valueOf(a, text) || !(value = positive(text)))
                return usage(std::cerr, place), 2;
            if (a == "--pending-warn")
                out.checkOptions.limits.pendingWarnHours = *value;
            else if (a == "--pending-critical")
                out.checkOptions.limits.pendingCriticalHours = *value;
            else
                out.checkOptions.stepLimit = std::chrono::milliseconds(static_cast<long long>(*value * 1000));
        }
        else if (a == "--admin-password-file" || a.rfind("--admin-password-file=", 0) == 0) {
            if (!valueOf("--admin-password-file", out.adminFile) || out.adminFile.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "--admin-user" || a.rfind("--admin-user=", 0) == 0) {
            if (!valueOf("--admin-user", out.adminUser) || out.adminUser.empty())
                return usage(std::cerr, place), 2;
        } else if (a == "-h" || a == "--help" || a == "/?")
            return usage(std::cout, place), -1;
        else
            return usage(std::cerr, place), 2;
    }
    return 0;
}

// A refusal before anything changed: the reason, in one line.
struct Refused {
    std::string why;
};

AdminLogin loginFromFile(const std::string& path)
{
    const SmallFile file = readSmallFile(path);
    if (file.outcome != SmallFile::Outcome::Read)
        throw Refused{"cannot read the administrator's password file " + path + ": " + file.reason};
    auto login = adminLoginFromText(file.text);
    if (!login)
        throw Refused{path + " holds no ISC_PASSWORD"};
    login->source = path;
    return *login;
}

// The administrator's login from the one place given. Before the server is
// asked anything, it only says where the login will come from; the prompt
// comes after the server has answered.
AdminLogin promptedLogin(const Arguments& args)
{
    AdminLogin login;
    if (!args.adminUser.empty())
        login.user = args.adminUser;
    std::optional<std::string> password;
    if (standardInputIsTerminal()) {
        password = readSecretFromTerminal("Password of the Firebird administrator " + login.user + ": ");
        login.source = "the prompt";
    } else {
        password = readStandardInputLine();
        login.source = "standard input";
    }
    if (!password || password->empty())
        throw Refused{"no password given on " + login.source};
    login.password = *password;
    return login;
}

// Where the login comes from when no option names it; absent: the prompt.
std::optional<AdminLogin> implicitLogin(const SetupPlace& place)
{
    if (!place.adminFromEnvironment) {
        if (!standardInputIsTerminal())
            throw Refused{"no terminal to ask the Firebird administrator's password on: give it with "
                          "--admin-password-stdin or --admin-password-file FILE"};
        return std::nullopt;
    }
    const auto user = environmentVariable("ISC_USER");
    const auto password = environmentVariable("ISC_PASSWORD");
    if (password && !password->empty()) {
        AdminLogin login;
        if (user && !user->empty())
            login.user = *user;
        login.password = *password;
        login.source = "ISC_USER/ISC_PASSWORD";
        return login;
    }
    if (user && !user->empty())
        throw Refused{std::string("ISC_USER is set but ISC_PASSWORD is not; give both (sudo drops them: sudo "
                                  "--preserve-env=ISC_USER,ISC_PASSWORD ") + kMe + "), or neither to use " +
                      place.adminPasswordFile};
    if (readSmallFile(place.adminPasswordFile).outcome == SmallFile::Outcome::Missing)
        throw Refused{"no ISC_PASSWORD set and no " + place.adminPasswordFile +
                      "; give the Firebird administrator's login with --admin-password-stdin, "
                      "--admin-password-file FILE, or ISC_USER and ISC_PASSWORD"};
    return loginFromFile(place.adminPasswordFile);
}

void sayNext(const SetupPlace& place, const SetupReport& report)
{
    if (report.changes.empty())
        say("nothing to change: this station was already provisioned");
    else
        say("done: " + std::to_string(report.changes.size()) + " change(s)");
    for (const auto& user : report.rotated) {
        if (user == place.stationUser)
            say("running stations still use the old password: close and reopen them");
        else
            say("give the RFID reader the new password in " + place.readerCredentialsFile +
                "; it cannot write scans until then");
    }
    std::cout << "\nNext:\n"
              << "  - " << place.operatorsHint << "\n"
              << "  - point the RFID reader at the database\n"
              << "      " << place.server << ":" << place.database << "\n"
              << "    (table TSCANSIONI) with its own login, " << place.readerUser << ", which may only add\n"
              << "    scans; its password is in " << place.readerCredentialsFile << "\n"
              << "    (administrators only). Never give the reader the administrator's login.\n";
}

// The check: read-only, so it takes no lock and asks for nothing; the
// administrator's login only when one is at hand, as the setup takes it.
int check(const SetupPlace& place, Arguments& args)
{
    constexpr int kUnknown = 3;
    if (args.checkOptions.limits.pendingCriticalHours < args.checkOptions.limits.pendingWarnHours)
        args.checkOptions.limits.pendingCriticalHours = args.checkOptions.limits.pendingWarnHours;
    if (!runningAsAdministrator()) {
        std::cout << "RFID STATION UNKNOWN - the check reads what only an administrator may read: "
                  << place.administratorHint << "\n";
        return kUnknown;
    }
    std::optional<AdminLogin> admin;
    try {
        if (!args.adminFile.empty())
            admin = loginFromFile(args.adminFile);
        else if (args.adminStdin)
            admin = promptedLogin(args);
        else if (place.adminFromEnvironment)
            admin = implicitLogin(place);
    } catch (const Refused& refusal) {
        // A login that was asked for and cannot be had is the caller's
        // mistake; the implicit ones are only a bonus.
        if (!args.adminFile.empty() || args.adminStdin) {
            std::cout << "RFID STATION UNKNOWN - " << refusal.why << "\n";
            return kUnknown;
        }
    }
    clearEnvironmentVariable("ISC_USER");
    clearEnvironmentVariable("ISC_PASSWORD");
    args.checkOptions.serviceUrl = DOMINIO_SERVIZIO_AUTOBUS;
    return runStationCheck(place, admin, args.checkOptions, std::cout);
}

int run(const std::vector<std::string>& argv)
{
    const SetupPlace place = systemLayout();
    Arguments args;
    if (const int status = parse(argv, args, place); status != 0) {
        // Monitoring takes a check it cannot run as UNKNOWN.
        const bool checking = std::find(argv.begin(), argv.end(), "--check") != argv.end();
        return status < 0 ? 0 : checking ? 3 : status;
    }
    if (args.check) {
        const int status = check(place, args);
        // Items still running past their limit are not waited for.
        std::fflush(nullptr);
        std::cout.flush();
        std::_Exit(status);
    }
    if (!args.adminFile.empty() && args.adminStdin)
        return refuse("give the administrator's login one way: --admin-password-file or --admin-password-stdin, "
                      "not both");
    if (!args.adminUser.empty() && (!args.adminFile.empty() || (place.adminFromEnvironment && !args.adminStdin)))
        return refuse("--admin-user goes with --admin-password-stdin; a password file names its own user");
    if (!runningAsAdministrator())
        return refuse(place.administratorHint + "; nothing was changed");
    const SetupLock lock(place.setupLock, kLockWait);
    if (lock.busy())
        return refuse("another " + std::string(kMe) + " is running on this computer (it holds " + place.setupLock +
                      "); wait for it to end, then run it again; nothing was changed");
    if (!lock.held())
        return refuse("cannot take the setup's lock (" + lock.problem() + "); nothing was changed");

    if (args.forgetOnly) {
        if (!forgetLegacyLogin(place, say))
            say("nothing to change: the machine's environment holds no station login");
        return 0;
    }
    try {
        std::optional<AdminLogin> admin;
        if (!args.adminFile.empty())
            admin = loginFromFile(args.adminFile);
        else if (!args.adminStdin)
            admin = implicitLogin(place);
        // The children of this command get a login only where one is handed
        // to them.
        clearEnvironmentVariable("ISC_USER");
        clearEnvironmentVariable("ISC_PASSWORD");
        // Before anything else, and before asking for a password.
        checkClientLibrary(place);
        checkServerReachable(place);
        // The client has set up its own handling of interrupts by now.
        endOnInterrupt();
        if (!admin)
            admin = promptedLogin(args);
        checkAdminLogin(place, *admin);
        sayNext(place, provisionStation(place, *admin, args.options, say));
        return 0;
    } catch (const Refused& refusal) {
        return refuse(refusal.why);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever run throws as a std::exception becomes a message on standard error and status 1,
    // like any other refusal.
    try {
        return run(consoleArguments(argc, argv));
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}
