// rfid-scan-autobus-setup: provisions this PC as a station, run by an
// administrator, on Debian and on Windows alike; only the layout differs
// (provision/setup/SetupPlace*.cpp). The administrator's login comes from
// exactly one place (AdminLoginSource.h). Nothing changes before the server
// has answered and taken that login, and only one setup runs at a time.
#include "controller/AutobusController.h"
#include "platform/Environment.h"
#include "provision/check/CheckReport.h"
#include "provision/check/StationCheckRun.h"
#include "provision/program/AdminLoginSource.h"
#include "provision/program/CheckCommand.h"
#include "provision/program/CommandLine.h"
#include "provision/program/SetupLog.h"
#include "provision/program/StationItems.h"
#include "provision/report/SupportReport.h"
#include "provision/setup/LegacyLogin.h"
#include "provision/setup/ProgramName.h"
#include "provision/setup/Setup.h"
#include "provision/setup/StationParts.h"
#include "provision/system/Administrator.h"
#include "provision/system/Console.h"
#include "provision/system/InterruptHold.h"
#include "provision/system/SetupLock.h"
#include "provision/system/WholeFile.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

namespace {

// How long a second run waits for the first: a run takes seconds.
constexpr std::chrono::seconds kLockWait{10};
// The support report is done within this, whatever hangs: the check's
// items within their own limit, then every program of the system.
constexpr std::chrono::seconds kReportLimit{60};

// A run that may change the station keeps a record of it in the system's
// log; the check and the report change nothing and keep none.
std::optional<SetupLog> changeLog;

void say(const std::string& text) { std::cout << kSetupProgram << ": " << text << std::endl; }

// Once, at the end of a run that did not refuse: a refusal is one line.
void sayWhereNoSystemLog()
{
    if (changeLog && changeLog->missing())
        say("the system's log is not there (" + *changeLog->missing() + "): what this run changed is said here only");
}

int refuse(const std::string& text)
{
    std::cerr << kSetupProgram << ": " << text << std::endl;
    if (changeLog)
        changeLog->refusal(text);
    return 1;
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
    const bool json = args.checkOptions.json;
    if (!runningAsAdministrator())
        return writeCheckRefusal("the check reads what only an administrator may read: " + place.administratorHint,
                                 json, std::cout);
    std::optional<AdminLogin> admin;
    try {
        admin = checkLogin(args.login, place, systemConsole());
    } catch (const Refused& refusal) {
        return writeCheckRefusal(refusal.why, json, std::cout);
    }
    clearEnvironmentVariable("ISC_USER");
    clearEnvironmentVariable("ISC_PASSWORD");
    const std::vector<CheckStep> stationItems{stationRunningStep(place), busServiceStep(DOMINIO_SERVIZIO_AUTOBUS)};
    return runStationCheck(place, admin, TAutobusController::kSqlRiceviScansioni, stationItems, args.checkOptions,
                           std::cout);
}

// The support report: the check as --check runs it, and what the system
// says, in one archive; read-only, as the check is.
int report(const SetupPlace& place, Arguments& args)
{
    const auto deadline = std::chrono::steady_clock::now() + kReportLimit;
    if (!runningAsAdministrator())
        return refuse("the report reads what only an administrator may read: " + place.administratorHint);
    std::optional<AdminLogin> admin;
    try {
        admin = checkLogin(args.login, place, systemConsole());
    } catch (const Refused& refusal) {
        return refuse(refusal.why);
    }
    clearEnvironmentVariable("ISC_USER");
    clearEnvironmentVariable("ISC_PASSWORD");
    const std::time_t now = std::time(nullptr);
    const SystemReport system = systemReport(now - static_cast<std::time_t>(args.sinceDays * 86400));
    const std::vector<CheckStep> stationItems{stationRunningStep(place), busServiceStep(DOMINIO_SERVIZIO_AUTOBUS)};
    const CheckedStation checked =
        checkStation(place, admin, TAutobusController::kSqlRiceviScansioni, stationItems, args.checkOptions);

    ReportInput input;
    input.place = place;
    input.items = checked.items;
    input.checkSeconds = checked.seconds;
    input.programVersion = STATION_PROGRAM_VERSION;
    input.now = now;
    input.sinceDays = args.sinceDays;
    input.commands = system.commands;
    input.deadline = deadline;
    // Taken out wherever they might stand, though nothing is meant to hold them.
    if (admin)
        input.secrets.push_back(admin->password);
    for (const auto& [file, user] : {std::pair{place.credentialsFile, place.stationUser},
                                     std::pair{place.readerCredentialsFile, place.readerUser}}) {
        try {
            input.secrets.push_back(provisioning::passwordOnFile(file, user));
        } catch (const std::exception&) {
            // Not there or not readable: nothing of it to take out.
        }
    }
    const std::vector<ArchiveFile> files = supportReportFiles(input);
    try {
        writeWholeFile(args.report, archiveBytes(files, system.kind, now), WholeFileReaders::Administrators);
    } catch (const std::system_error& e) {
        return refuse(std::string("the support report was not written: ") + e.what());
    }
    say("wrote the support report " + args.report + " (" + std::to_string(files.size()) + " files; " +
        files.front().name + " says what each holds)");
    return 0;
}

// Whether the command line names an option, in either spelling.
bool names(const std::vector<std::string>& argv, const std::string& option)
{
    return std::any_of(argv.begin(), argv.end(),
                       [&](const std::string& a) { return a == option || a.rfind(option + "=", 0) == 0; });
}

bool checking(const std::vector<std::string>& argv) { return names(argv, "--check"); }

bool asJson(const std::vector<std::string>& argv) { return names(argv, "--json"); }

int run(const std::vector<std::string>& argv)
{
    const SetupPlace place = systemLayout();
    Arguments args;
    std::string problem;
    switch (parse(argv, args, problem)) {
    case Parsed::Run:
        break;
    case Parsed::Help:
        usage(std::cout, place);
        return 0;
    case Parsed::Wrong:
        std::cerr << kSetupProgram << ": " << problem << "\n\n";
        usage(std::cerr, place);
        // Monitoring takes a check it cannot run as UNKNOWN, and reads its
        // report on standard output.
        if (checking(argv))
            return writeCheckRefusal(problem, asJson(argv), std::cout);
        return 2;
    }
    if (!args.report.empty())
        return report(place, args);
    if (args.check)
        return check(place, args);
    changeLog = SetupLog::ofSystem();
    if (const auto conflict = loginOptionsConflict(args.login, place))
        return refuse(*conflict);
    if (!runningAsAdministrator())
        return refuse(place.administratorHint + "; nothing was changed");
    const SetupLock lock(place.setupLock, kLockWait);
    if (lock.busy())
        return refuse("another " + std::string(kSetupProgram) + " is running on this computer (it holds " +
                      place.setupLock + "); wait for it to end, then run it again; nothing was changed");
    if (!lock.held())
        return refuse("cannot take the setup's lock (" + lock.problem() + "); nothing was changed");

    if (args.forgetOnly) {
        const auto forgotten = forgetLegacyLogin(place, say);
        if (forgotten)
            changeLog->change(*forgotten);
        else
            say("nothing to change: the machine's environment holds no station login");
        changeLog->done(forgotten ? 1 : 0);
        sayWhereNoSystemLog();
        return 0;
    }
    try {
        const LoginConsole console = systemConsole();
        std::optional<AdminLogin> admin = loginBeforeServer(args.login, place, console);
        // The children of this command get a login only where one is handed
        // to them.
        clearEnvironmentVariable("ISC_USER");
        clearEnvironmentVariable("ISC_PASSWORD");
        // Before anything is loaded from the program's folder: the client
        // library is looked for there first.
        checkProgramFolder(place);
        // Before anything else but the folder it is loaded from, and before
        // asking for a password.
        checkClientLibrary(place);
        checkServerReachable(place);
        // The client has set up its own handling of interrupts by now.
        endOnInterrupt();
        if (!admin)
            admin = promptedLogin(args.login, console);
        checkAdminLogin(place, *admin);
        const SetupReport report = provisionStation(place, *admin, args.options, say,
                                                    [](const std::string& change) { changeLog->change(change); });
        for (const auto& user : report.rotated)
            changeLog->rotation(user);
        changeLog->done(report.changes.size());
        sayWhereNoSystemLog();
        sayNext(place, report);
        return 0;
    } catch (const Refused& refusal) {
        return refuse(refusal.why);
    } catch (const SetupFailed& failure) {
        return refuse(failure.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> argv8;
    try {
        argv8 = consoleArguments(argc, argv);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (checking(argv8)) {
        // UNKNOWN for monitoring, whatever reaches here; and items still
        // running past their limit are not waited for, nor torn down under
        // them by the exit's destructors.
        const int status = checkOrUnknown([&] { return run(argv8); }, asJson(argv8), std::cout);
        std::fflush(nullptr);
        std::cout.flush();
        std::_Exit(status);
    }
    int status = 0;
    try {
        status = run(argv8);
    } catch (const std::exception& e) {
        status = refuse(e.what());
    }
    if (names(argv8, "--report")) {
        // The check's items still running past their limit are not waited
        // for.
        std::fflush(nullptr);
        std::cout.flush();
        std::_Exit(status);
    }
    return status;
}
