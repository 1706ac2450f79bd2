// rfid-scan-autobus-setup: provisions this PC as a station, run by an
// administrator, on Debian and on Windows alike; only the layout differs
// (provision/setup/SetupPlace*.cpp). The administrator's login comes from
// exactly one place (AdminLoginSource.h). Nothing changes before the server
// has answered and taken that login, and only one setup runs at a time.
#include "controller/AutobusController.h"
#include "platform/Environment.h"
#include "provision/check/StationCheckRun.h"
#include "provision/program/AdminLoginSource.h"
#include "provision/program/CheckCommand.h"
#include "provision/program/CommandLine.h"
#include "provision/program/StationItems.h"
#include "provision/setup/LegacyLogin.h"
#include "provision/setup/ProgramName.h"
#include "provision/setup/Setup.h"
#include "provision/system/Administrator.h"
#include "provision/system/Console.h"
#include "provision/system/InterruptHold.h"
#include "provision/system/SetupLock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// How long a second run waits for the first: a run takes seconds.
constexpr std::chrono::seconds kLockWait{10};

void say(const std::string& text) { std::cout << kSetupProgram << ": " << text << std::endl; }

int refuse(const std::string& text)
{
    std::cerr << kSetupProgram << ": " << text << std::endl;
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
        admin = checkLogin(args.login, place, systemConsole());
    } catch (const Refused& refusal) {
        std::cout << "RFID STATION UNKNOWN - " << refusal.why << "\n";
        return kUnknown;
    }
    clearEnvironmentVariable("ISC_USER");
    clearEnvironmentVariable("ISC_PASSWORD");
    const std::vector<CheckStep> stationItems{stationRunningStep(place), busServiceStep(DOMINIO_SERVIZIO_AUTOBUS)};
    return runStationCheck(place, admin, TAutobusController::kSqlRiceviScansioni, stationItems, args.checkOptions,
                           std::cout);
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
    if (args.check)
        return check(place, args);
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
        if (!forgetLegacyLogin(place, say))
            say("nothing to change: the machine's environment holds no station login");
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
        sayNext(place, provisionStation(place, *admin, args.options, say));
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
    if (std::find(argv8.begin(), argv8.end(), "--check") != argv8.end()) {
        // UNKNOWN for monitoring, whatever reaches here; and items still
        // running past their limit are not waited for, nor torn down under
        // them by the exit's destructors.
        const int status = checkOrUnknown([&] { return run(argv8); }, std::cout);
        std::fflush(nullptr);
        std::cout.flush();
        std::_Exit(status);
    }
    try {
        return run(argv8);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}
