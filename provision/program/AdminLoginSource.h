#pragma once
// Where the Firebird administrator's login comes from: exactly one place,
// never the command line. A password file named with
// --admin-password-file; standard input with --admin-password-stdin (asked
// for without echo on a terminal, after the server has answered); without
// either, on Debian ISC_USER and ISC_PASSWORD, else the server package's
// own password file, and on Windows the prompt (an earlier version left
// the station's login machine-wide in those two variables, so they are
// never read there).
#include "provision/setup/AdminLogin.h"
#include "provision/setup/SetupPlace.h"

#include <functional>
#include <optional>
#include <string>

// What the command line named.
struct LoginOptions {
    std::string file;        // --admin-password-file
    std::string user;        // --admin-user
    bool stdinGiven = false; // --admin-password-stdin
};

// How the console is read: the system's own, or a test's.
struct LoginConsole {
    std::function<bool()> isTerminal;
    std::function<std::optional<std::string>(const std::string& prompt)> readSecret;
    std::function<std::optional<std::string>()> readLine;
};
LoginConsole systemConsole();

// A refusal before anything changed: the reason, in one line.
struct Refused {
    std::string why;
};

// Options that cannot go together; absent when they can.
std::optional<std::string> loginOptionsConflict(const LoginOptions& options, const SetupPlace& place);

// The login in a password file of ISC_USER= and ISC_PASSWORD= lines.
// Throws Refused when it cannot be read or holds no password.
AdminLogin loginFromFile(const std::string& path);

// The login the setup has before it asks the server anything: the file
// named, else (without --admin-password-stdin) the implicit one. Absent:
// asked for on the console once the server has answered (promptedLogin).
// Throws Refused.
std::optional<AdminLogin> loginBeforeServer(const LoginOptions& options, const SetupPlace& place,
                                            const LoginConsole& console);

// The password from the terminal without echo, or from standard input's
// first line. Throws Refused when none is given.
AdminLogin promptedLogin(const LoginOptions& options, const LoginConsole& console);

// The check's: the login named, or the implicit one where this system has
// one; absent when there is none. Only a login that was asked for and
// cannot be had is refused (Refused): the implicit ones are only a bonus.
std::optional<AdminLogin> checkLogin(const LoginOptions& options, const SetupPlace& place, const LoginConsole& console);
