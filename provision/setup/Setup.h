#pragma once
// Provisioning a station: the scan database, the station's and the RFID
// reader's Firebird logins with exactly their rights, the files that hold
// them, and the checks that it all works, through the database layer. Every
// run brings what exists to that state and changes only what is missing or
// wrong; an existing database is never replaced or altered beyond the two
// logins' rights.
#include "provision/setup/AdminLogin.h"
#include "provision/setup/SetupPlace.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::string> changes; // each also said as it happened
    std::vector<std::string> rotated; // users whose running clients hold an old password
};

using SetupSay = std::function<void(const std::string&)>;

// Throws SetupFailed, naming each path and account in one line, when
// others than the administrators may change the program's folder, what it
// holds, or a folder above it: first of all, before the client library is
// loaded, which is looked for in that folder first.
void checkProgramFolder(const SetupPlace& place);
// Throws SetupFailed when the Firebird client library cannot be loaded,
// naming it as missing, in one line.
void checkClientLibrary(const SetupPlace& place);
// Throws SetupFailed when nothing answers at place.server, in one line.
void checkServerReachable(const SetupPlace& place);
// Throws SetupFailed when the server refuses the administrator's login.
void checkAdminLogin(const SetupPlace& place, const AdminLogin& admin);

// The whole provisioning, after the two checks above. `say` hears every
// line of the run; `changed`, when given, each change as it is made (each
// also said), so that a run that stops half-way still leaves a record of
// what it changed.
SetupReport provisionStation(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                             const SetupSay& say, const SetupSay& changed = {});
