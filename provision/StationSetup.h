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

// Where everything is, as this system lays it out (see stationSetupPlace).
struct SetupPlace {
    std::string server = "127.0.0.1/3050";
    std::string database;        // the path the server opens
    std::string stationDatabase; // the path the station opens (a link on Debian)
    std::string lockFile;        // made beside the database when missing; empty: not ours to make
    std::string schemaFile;      // the reader's table, tscansioni.sql
    std::string configFolder;    // holds the two login files
    std::string credentialsFile;
    std::string readerCredentialsFile;
    std::string group;           // the operators, who may read credentialsFile
    std::string stationUser = "RFID_STATION";
    std::string readerUser = "RFID_READER";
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

// The layout of a station whose database lies beside its program, as on
// Windows: the database and its lock file in the program's folder, the
// table script beside them, the login files in a folder of the machine's
// data ("%ProgramData%\RFID Scan Autobus"), the group "RFID Station".
SetupPlace stationSetupPlace();
