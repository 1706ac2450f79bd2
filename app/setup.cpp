// rfid-scan-autobus-setup: provisions this PC as a station, run by an
// administrator. The Firebird administrator's login comes from exactly one
// place, never from the command line nor from ISC_USER/ISC_PASSWORD (which
// an earlier version left set machine-wide to the station's own login): a
// prompt without echo, standard input, or a file of ISC_USER= and
// ISC_PASSWORD= lines. Nothing changes before the server has answered and
// taken that login.
#include "provision/Console.h"
#include "provision/SecureFile.h"
#include "provision/SetupHost.h"
#include "provision/StationSetup.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kMe = "rfid-scan-autobus-setup";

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

// The stream is the caller's choice: help that was asked for goes to standard output, a wrong
// argument's usage to standard error.
void usage(std::ostream& out)
{
    out << "Usage: " << kMe << " [--rotate-password] [--rotate-reader-password]\n"
        << "       [--admin-password-file FILE | --admin-password-stdin] [--admin-user NAME]\n"
        << "       " << kMe << " --forget-legacy-login\n\n"
        << "Provisions this PC as an RFID Scan Autobus station. Run it as administrator; running\n"
        << "it again checks everything and changes only what is missing or wrong.\n\n"
        << "  --rotate-password         give the station's database login (RFID_STATION) a new\n"
        << "                            password; running stations must be reopened\n"
        << "  --rotate-reader-password  give the RFID reader's login (RFID_READER) a new password;\n"
        << "                            the reader must then be given it\n"
        << "  --admin-password-file FILE\n"
        << "                            take the Firebird administrator's login from FILE\n"
        << "                            (lines ISC_USER=... and ISC_PASSWORD=...)\n"
        << "  --admin-password-stdin    read the administrator's password from the first line\n"
        << "                            of standard input\n"
        << "  --admin-user NAME         the administrator's user name with a prompt or standard\n"
        << "                            input (default SYSDBA)\n"
        << "  --forget-legacy-login     only remove the station's login from the machine's\n"
        << "                            environment, where an earlier version put it\n\n"
        << "Without either option the password is asked for, without echo. ISC_USER and\n"
        << "ISC_PASSWORD are never read.\n";
}

struct Arguments {
    SetupOptions options;
    // Empty means the option was not given. parse refuses an empty value for it and for adminUser,
    // so run can rely on empty() for both.
    std::string adminFile;
    std::string adminUser;
    bool adminStdin = false;
    bool forgetOnly = false;
};

// 0 when parsed; otherwise the exit status.
int parse(const std::vector<std::string>& args, Arguments& out)
{
    // Arguments are taken from left to right, and a repeated option with a value keeps the last
    // one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the value of an option in either form, "--admin-user BOB" or "--admin-user=BOB".
        // The caller has already matched one of the two, which the substr below relies on.
        auto valueOf = [&](const std::string& name, std::string& into) {
            if (a == name) {
                if (i + 1 >= args.size())
                    return false;
                // Moves the loop's own index on, so the value is not then read as an option.
                into = args[++i];
                return true;
            }
            // Skips the name and its "=": for "--admin-user=BOB" the name has 12 characters, so
            // the value starts at index 13.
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
        else if (a == "--admin-password-file" || a.rfind("--admin-password-file=", 0) == 0) {
            // valueOf must run first, since it fills the field tested after it. A missing value
            // and an empty one both end with status 2.
            if (!valueOf("--admin-password-file", out.adminFile) || out.adminFile.empty())
                return usage(std::cerr), 2;
        } else if (a == "--admin-user" || a.rfind("--admin-user=", 0) == 0) {
            if (!valueOf("--admin-user", out.adminUser) || out.adminUser.empty())
                return usage(std::cerr), 2;
        } else if (a == "-h" || a == "--help" || a == "/?")
            return usage(std::cout), -1;
        else
            return usage(std::cerr), 2;
    }
    return 0;
}

// The administrator's login from the one place given; absent after saying why.
std::optional<AdminLogin> adminLogin(const Arguments& args)
{
    if (!args.adminFile.empty()) {
        const auto text = readSmallFile(args.adminFile);
        // Without a text the login is absent as well, so the text is tested first below to report
        // the right cause.
        auto login = text ? adminLoginFromText(*text) : std::nullopt;
        if (!text)
            refuse("cannot read the administrator's password file " + args.adminFile);
        else if (!login)
            refuse(args.adminFile + " holds no ISC_PASSWORD");
        if (login)
            login->source = args.adminFile;
        return login;
    }
    AdminLogin login;
    // Without --admin-user the login keeps the default user of AdminLogin, which the usage text
    // gives as SYSDBA.
    if (!args.adminUser.empty())
        login.user = args.adminUser;
    std::optional<std::string> password;
    // A terminal on standard input gets the prompt even when --admin-password-stdin was given; the
    // option counts only for a pipe or a file.
    if (standardInputIsTerminal()) {
        password = readSecretFromTerminal("Password of the Firebird administrator " + login.user + ": ");
        login.source = "the prompt";
    } else if (args.adminStdin) {
        password = readStandardInputLine();
        login.source = "standard input";
    } else {
        return std::nullopt; // refused in run(), before the server is asked anything
    }
    // No answer and an empty answer are refused alike, and source tells the user which input was
    // meant.
    if (!password || password->empty()) {
        refuse("no password given on " + login.source);
        return std::nullopt;
    }
    login.password = *password;
    return login;
}

int run(const std::vector<std::string>& argv)
{
    Arguments args;
    // Help comes back from parse as -1, which stops the run but is a success: it becomes 0, while
    // a usage error keeps its 2.
    if (const int status = parse(argv, args); status != 0)
        return status < 0 ? 0 : status;
    if (!args.adminFile.empty() && args.adminStdin)
        return refuse("give the administrator's login one way: --admin-password-file or --admin-password-stdin, "
                      "not both");
    if (!args.adminFile.empty() && !args.adminUser.empty())
        return refuse("--admin-user goes with a prompt or --admin-password-stdin; a password file names its own "
                      "user");
    // Comes after the checks of the arguments, so that help and usage errors need no elevated
    // prompt, and before the first step that can change the machine.
    if (!runningAsAdministrator())
        return refuse("run it as administrator (an elevated prompt); nothing was changed");

    const SetupPlace place = stationSetupPlace();
    // Ends here, so removing the old login needs neither the server nor the Firebird
    // administrator's password.
    if (args.forgetOnly) {
        if (!forgetLegacyLogin(place, say))
            say("nothing to change: the machine's environment holds no station login");
        return 0;
    }
    // The same case as the last branch of adminLogin, which returns without a message; if this
    // test goes, the setup ends there with status 1 and no reason given.
    if (args.adminFile.empty() && !args.adminStdin && !standardInputIsTerminal())
        return refuse("no terminal to ask the Firebird administrator's password on: give it with "
                      "--admin-password-stdin or --admin-password-file FILE");
    // Before anything else, and before asking for a password.
    checkServerReachable(place);
    // adminLogin has already said why when it returns nothing, so only the status is left to give.
    const auto admin = adminLogin(args);
    if (!admin)
        return 1;
    // No result is looked at here: an exception is what keeps a bad login from reaching
    // provisionStation, and it ends in the handler in main.
    checkAdminLogin(place, *admin);

    const SetupReport report = provisionStation(place, *admin, args.options, say);
    if (report.changes.empty())
        say("nothing to change: this station was already provisioned");
    else
        say("done: " + std::to_string(report.changes.size()) + " change(s)");
    // Holds the names of the users given a new password. Any name other than the station's is
    // taken to be the reader's.
    for (const auto& user : report.rotated) {
        if (user == place.stationUser)
            say("running stations still use the old password: close and reopen them");
        else
            say("give the RFID reader the new password in " + place.readerCredentialsFile +
                "; it cannot write scans until then");
    }
    // Printed after every completed provisioning, also one that changed nothing, so running the
    // setup again shows these steps once more.
    std::cout << "\nNext:\n"
              << "  - add each operator to the local group \"" << place.group << "\" (they sign out and in\n"
              << "    again; the Start-menu entry \"RFID Scan Autobus\" then opens the station)\n"
              << "  - point the RFID reader at the database\n"
              << "      " << place.server << ":" << place.database << "\n"
              << "    (table TSCANSIONI) with its own login, " << place.readerUser << ", which may only add\n"
              << "    scans; its password is in " << place.readerCredentialsFile << "\n"
              << "    (administrators only). Never give the reader the administrator's login.\n";
    return 0;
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
