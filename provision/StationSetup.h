#pragma once
// Provisioning a station: the scan database, the station's and the RFID
// reader's Firebird logins with exactly their rights, the files that hold
// them, and the checks that it all works, through the database layer. Every
// run brings what exists to that state and changes only what is missing or
// wrong; an existing database is never replaced or altered beyond the two
// logins' rights.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Where everything is, as this system lays it out (debianLayout,
// windowsLayout), and what the setup tells the administrator to do there.
struct SetupPlace {
    std::string server = "127.0.0.1/3050";
    std::string programFolder;   // where the station and this setup load code from; empty: not checked
    std::string dataFolder;      // the server's folder of the database; empty: none of its own (Windows)
    std::string database;        // the path the server opens
    std::string stationDatabase; // the path the station opens: a link to database on Debian
    std::string lockFile;        // made beside the database when missing; empty: not ours to make
    std::string schemaFile;      // the reader's table, tscansioni.sql
    std::string configFolder;    // holds the two login files
    std::string credentialsFile;
    std::string readerCredentialsFile;
    std::string group;           // the operators, who may read credentialsFile
    std::string stationUser = "RFID_STATION";
    std::string readerUser = "RFID_READER";

    // For the command and its messages.
    std::string administratorHint; // who may run the setup, and how
    std::string setupLock;         // SetupLock's name
    std::string adminPasswordFile; // the server's own, read when no login is given; empty: none
    bool adminFromEnvironment = false; // ISC_USER/ISC_PASSWORD name the administrator
    std::string serverStartHint;   // how to start the server
    std::string clientHint;        // how to install the client library
    std::string operatorsHint;     // how to let an operator in, and what the operator then does
    std::string programFolderHint; // how to give the program's folder back to the administrators
};

struct AdminLogin {
    std::string user = "SYSDBA";
    std::string password;
    std::string source; // for messages: "standard input", a file's path
};

struct SetupOptions {
    bool rotateStation = false;
    bool rotateReader = false;
};

// A refusal or failure: one line saying what and why; nothing after it ran.
class SetupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SetupReport {
    std::vector<std::string> changes;  // each also said as it happened
    std::vector<std::string> rotated;  // users whose running clients hold an old password
};

using SetupSay = std::function<void(const std::string&)>;

// Throws SetupFailed when the Firebird client library cannot be loaded,
// naming it as missing, in one line.
void checkClientLibrary(const SetupPlace& place);
// Throws SetupFailed when nothing answers at place.server, in one line.
void checkServerReachable(const SetupPlace& place);
// Throws SetupFailed when the server refuses the administrator's login.
void checkAdminLogin(const SetupPlace& place, const AdminLogin& admin);

// The whole provisioning, after the two checks above.
SetupReport provisionStation(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                             const SetupSay& say);

// Removes a machine-wide ISC_USER/ISC_PASSWORD that an earlier version of
// the setup wrote: only when ISC_USER there names the station's user. Returns
// the change made, if any.
std::optional<std::string> forgetLegacyLogin(const SetupPlace& place, const SetupSay& say);

// A login file's text as the setup writes it and the launcher reads it.
std::string credentialsText(bool forStation, const std::string& user, const std::string& password);
// The password in such a text when it names `user`; absent otherwise.
std::optional<std::string> passwordIn(std::string_view text, const std::string& user);
// The administrator's login from a file of ISC_USER= and ISC_PASSWORD=
// lines, as the Firebird server's own password file; values may be quoted.
// Absent when it holds no password; the user defaults to SYSDBA.
std::optional<AdminLogin> adminLoginFromText(std::string_view text);
// 32 letters and digits from the system's generator: nothing that SQL or a
// NAME=value file would have to escape.
std::string newPassword();

// The layout of a station that the Debian package installed: the database in
// /var/lib/rfid-scan-autobus, the server's folder, with a link to it beside
// the program (whose lock file the package ships), the login files in
// /etc/rfid-scan-autobus, the group rfid-station, the server package's
// password file as the administrator's login. Built on POSIX systems.
SetupPlace debianLayout();
// The layout of a station that the MSI installed on Windows: the database
// and its lock file in the program's folder, the table script beside them,
// the login files in a folder of the machine's data
// ("%ProgramData%\RFID Scan Autobus"), the group "RFID Station", and the
// administrator's login asked for. Built on Windows.
SetupPlace windowsLayout();
// This system's layout: one of the two above.
SetupPlace systemLayout();
