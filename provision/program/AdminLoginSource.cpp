/*
 * Finds the Firebird administrator's login in the one place that the options and the system call
 * for, and throws Refused with a reason when that place yields none. The setup uses
 * loginBeforeServer, where an empty result tells the caller to go on to promptedLogin; the check
 * uses checkLogin, which can also end without a login. Both share loginFromFile and implicitLogin,
 * and the console is reached only through LoginConsole's functions.
 */
#include "provision/program/AdminLoginSource.h"

#include "platform/Environment.h"
#include "platform/SmallFile.h"
#include "provision/setup/ProgramName.h"
#include "provision/system/Console.h"

namespace {

// Where the login comes from when no option names it; absent: the prompt.
std::optional<AdminLogin> implicitLogin(const SetupPlace& place, const LoginConsole& console)
{
    if (!place.adminFromEnvironment) {
        // Refused now, before the server is asked, because the later prompt would have no terminal
        // to read from.
        if (!console.isTerminal())
            throw Refused{"no terminal to ask the Firebird administrator's password on: give it with "
                          "--admin-password-stdin or --admin-password-file FILE"};
        return std::nullopt;
    }
    const auto user = environmentVariable("ISC_USER");
    const auto password = environmentVariable("ISC_PASSWORD");
    // The password decides: without ISC_USER the login keeps AdminLogin's default user.
    if (password && !password->empty()) {
        AdminLogin login;
        if (user && !user->empty())
            login.user = *user;
        login.password = *password;
        login.source = "ISC_USER/ISC_PASSWORD";
        return login;
    }
    // A user without a password is refused instead of falling back on the file, which could name
    // another user.
    if (user && !user->empty())
        throw Refused{std::string("ISC_USER is set but ISC_PASSWORD is not; give both (sudo drops them: sudo "
                                  "--preserve-env=ISC_USER,ISC_PASSWORD ") +
                      kSetupProgram + "), or neither to use " + place.adminPasswordFile};
    // Only a missing file gets this advice; one that exists but cannot be read goes on to
    // loginFromFile, which gives the reason.
    if (readSmallFile(place.adminPasswordFile).outcome == SmallFile::Outcome::Missing)
        throw Refused{"no ISC_PASSWORD set and no " + place.adminPasswordFile +
                      "; give the Firebird administrator's login with --admin-password-stdin, "
                      "--admin-password-file FILE, or ISC_USER and ISC_PASSWORD"};
    return loginFromFile(place.adminPasswordFile);
}

} // namespace

// The order must match LoginConsole's members, which are filled by position.
LoginConsole systemConsole() { return {standardInputIsTerminal, readSecretFromTerminal, readStandardInputLine}; }

std::optional<std::string> loginOptionsConflict(const LoginOptions& options, const SetupPlace& place)
{
    if (!options.file.empty() && options.stdinGiven)
        return "give the administrator's login one way: --admin-password-file or --admin-password-stdin, not both";
    // --admin-user alone is accepted only where the password is prompted for; elsewhere the
    // implicit login brings its own user.
    if (!options.user.empty() && (!options.file.empty() || (place.adminFromEnvironment && !options.stdinGiven)))
        return "--admin-user goes with --admin-password-stdin; a password file names its own user";
    return std::nullopt;
}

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

std::optional<AdminLogin> loginBeforeServer(const LoginOptions& options, const SetupPlace& place,
                                            const LoginConsole& console)
{
    if (!options.file.empty())
        return loginFromFile(options.file);
    if (!options.stdinGiven)
        return implicitLogin(place, console);
    return std::nullopt;
}

AdminLogin promptedLogin(const LoginOptions& options, const LoginConsole& console)
{
    // The user is set before the password is asked for, because the prompt shows it.
    AdminLogin login;
    if (!options.user.empty())
        login.user = options.user;
    std::optional<std::string> password;
    if (console.isTerminal()) {
        password = console.readSecret("Password of the Firebird administrator " + login.user + ": ");
        login.source = "the prompt";
    } else {
        password = console.readLine();
        login.source = "standard input";
    }
    if (!password || password->empty())
        throw Refused{"no password given on " + login.source};
    login.password = *password;
    return login;
}

std::optional<AdminLogin> checkLogin(const LoginOptions& options, const SetupPlace& place, const LoginConsole& console)
{
    if (!options.file.empty())
        return loginFromFile(options.file);
    // Named sources stay outside the try below, so their refusals reach the caller.
    if (options.stdinGiven)
        return promptedLogin(options, console);
    // The implicit way here would be a prompt, which the check does not open unasked.
    if (!place.adminFromEnvironment)
        return std::nullopt;
    try {
        return implicitLogin(place, console);
    } catch (const Refused&) {
        return std::nullopt;
    }
}
