// Where the setup takes the Firebird administrator's login from: each
// source, which wins when several are at hand, and what is refused, with
// its words. Files and the environment are real; the console is the
// test's own.
#include "provision/program/AdminLoginSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// ISC_USER and ISC_PASSWORD as a case wants them, put back afterwards.
class Environment {
public:
    // An absent argument unsets the variable, while an empty string sets it to nothing; the cases
    // rely on that difference. Values inherited from whoever runs the tests are thus gone for the
    // length of the object.
    Environment(std::optional<std::string> user, std::optional<std::string> password)
    {
        set("ISC_USER", user, savedUser_);
        set("ISC_PASSWORD", password, savedPassword_);
    }
    // A failed ASSERT returns from the test body early, and the destructor still runs then, so one
    // case's login does not reach the next.
    ~Environment()
    {
        restore("ISC_USER", savedUser_);
        restore("ISC_PASSWORD", savedPassword_);
    }
    // A copy would put the old values back at its own end, while the original still counts on the
    // ones it set.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    // Leaves saved empty when the variable did not exist, which restore() reads as an order to
    // unset it.
    static void set(const char* name, const std::optional<std::string>& value, std::optional<std::string>& saved)
    {
        // The old value is copied into a string before setenv or unsetenv runs, because either may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    static void restore(const char* name, const std::optional<std::string>& saved)
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> savedUser_, savedPassword_;
};

// A console that answers as told and records what it was asked.
struct Console {
    // Read afresh at each call of the callback, so a test can switch it between two calls.
    bool terminal = false;
    // Serves both the secret prompt and the line from standard input; absent stands for input that
    // gave nothing at all, as distinct from an empty line.
    std::optional<std::string> answer;
    std::string prompt;
    // Counted apart, so a test can tell which of the two ways was used, or that neither was.
    int secretsAsked = 0, linesRead = 0;

    // The callbacks hold a pointer to this object, not copies of its fields: the object has to
    // outlive the LoginConsole, and changes made afterwards are seen through it.
    LoginConsole console()
    {
        return {[this] { return terminal; },
                [this](const std::string& p) {
                    prompt = p;
                    ++secretsAsked;
                    return answer;
                },
                [this] {
                    ++linesRead;
                    return answer;
                }};
    }
};

// Holds two places that differ in where a login may come from: debian allows the environment and
// names a server's password file, windows disallows the environment and is given no such file
// here.
class AdminLoginSource : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder;
        // cases within one process follow one another and each removes the folder at its end.
        folder = fs::temp_directory_path() / ("admin-login-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The values are quoted here and bare in the named file of the first case, so the two
        // together show that both forms are read and that the quotes do not end up in the login.
        serverFile = write("SYSDBA.password", "ISC_USER=\"SERVERADMIN\"\nISC_PASSWORD=\"from-server-file\"\n");
        debian.adminFromEnvironment = true;
        debian.adminPasswordFile = serverFile;
        windows.adminFromEnvironment = false;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder / name;
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(path) << text;
        return path.string();
    }

    fs::path folder;
    std::string serverFile;
    SetupPlace debian, windows;
    Console typed;
};

// Catches Refused alone; another exception goes on to the test framework and fails the case. The
// fixed text at the end cannot be mistaken for an empty reason.
std::string refusalOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Refused& refused) {
        return refused.why;
    }
    return "(not refused)";
}

TEST_F(AdminLoginSource, ANamedFileWinsOverTheEnvironmentAndTheServersFile)
{
    const Environment env("ENVADMIN", "from-environment");
    const std::string named = write("named", "ISC_USER=NAMEDADMIN\nISC_PASSWORD=from-named-file\n");
    LoginOptions options;
    options.file = named;
    // The same login is expected from both places and from both functions: on debian the file
    // beats two other sources, on windows it is taken although the environment is ruled out.
    for (const SetupPlace* place : {&debian, &windows}) {
        const auto login = loginBeforeServer(options, *place, typed.console());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->user, "NAMEDADMIN");
        EXPECT_EQ(login->password, "from-named-file");
        EXPECT_EQ(login->source, named);
        const auto checked = checkLogin(options, *place, typed.console());
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->source, named);
    }
    // The counters only go up, so a sum of 0 means that neither was touched.
    EXPECT_EQ(typed.secretsAsked + typed.linesRead, 0);
}

// Takes the sources away one at a time. Each block's Environment is undone at its closing brace,
// before the next block sets its own.
TEST_F(AdminLoginSource, OnDebianTheEnvironmentWinsOverTheServersFile)
{
    {
        const Environment env("ENVADMIN", "from-environment");
        const auto login = loginBeforeServer({}, debian, typed.console());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->user, "ENVADMIN");
        EXPECT_EQ(login->password, "from-environment");
        EXPECT_EQ(login->source, "ISC_USER/ISC_PASSWORD");
    }
    {
        // A password alone is SYSDBA's.
        const Environment env(std::nullopt, "from-environment");
        const auto login = loginBeforeServer({}, debian, typed.console());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->user, "SYSDBA");
    }
    {
        // Both variables are removed, not just left alone, since a test run may itself carry a
        // login in them that would win over the file.
        const Environment env(std::nullopt, std::nullopt);
        const auto login = loginBeforeServer({}, debian, typed.console());
        ASSERT_TRUE(login);
        EXPECT_EQ(login->user, "SERVERADMIN");
        EXPECT_EQ(login->password, "from-server-file");
        EXPECT_EQ(login->source, serverFile);
    }
}

TEST_F(AdminLoginSource, OnWindowsTheEnvironmentIsNeverRead)
{
    // An earlier version left the station's own login there.
    const Environment env("RFID_STATION", "the-stations-password");
    // With a terminal there is still a way to ask later, so an empty result here means "not yet"
    // and is no refusal.
    typed.terminal = true;
    EXPECT_FALSE(loginBeforeServer({}, windows, typed.console()));
    EXPECT_FALSE(checkLogin({}, windows, typed.console()));
    typed.terminal = false;
    // The same call with just the terminal gone is refused at once, as no source remains that
    // could give a password later.
    EXPECT_EQ(refusalOf([&] { loginBeforeServer({}, windows, typed.console()); }),
              "no terminal to ask the Firebird administrator's password on: give it with --admin-password-stdin or "
              "--admin-password-file FILE");
}

TEST_F(AdminLoginSource, StandardInputIsReadOnlyAfterTheServerAnswered)
{
    const Environment env("ENVADMIN", "from-environment");
    LoginOptions options;
    options.stdinGiven = true;
    // ENVADMIN is set and debian allows the environment, yet no login comes back: asking for
    // standard input outranks it. The count of 0 then shows that the reading itself is left to
    // promptedLogin.
    EXPECT_FALSE(loginBeforeServer(options, debian, typed.console()));
    EXPECT_EQ(typed.linesRead, 0);

    // The console has no terminal at this point, which is what makes promptedLogin read a line
    // instead of prompting.
    typed.answer = "typed-in";
    options.user = "OTHERADMIN";
    const AdminLogin piped = promptedLogin(options, typed.console());
    EXPECT_EQ(piped.user, "OTHERADMIN");
    EXPECT_EQ(piped.password, "typed-in");
    EXPECT_EQ(piped.source, "standard input");
    EXPECT_EQ(typed.linesRead, 1);
    EXPECT_EQ(typed.secretsAsked, 0);

    // The option stdinGiven is still true; the terminal alone turns the reading into a prompt with
    // its own source name.
    typed.terminal = true;
    // With no user named, the prompt falls back to SYSDBA and says so in its text.
    options.user.clear();
    const AdminLogin asked = promptedLogin(options, typed.console());
    EXPECT_EQ(asked.user, "SYSDBA");
    EXPECT_EQ(asked.source, "the prompt");
    EXPECT_EQ(typed.prompt, "Password of the Firebird administrator SYSDBA: ");
    EXPECT_EQ(typed.secretsAsked, 1);
}

// One environment, with or without a server's file, that yields no login. An absent user or
// password is unset; an empty one is set to nothing.
struct Refusal {
    const char* name;
    std::optional<std::string> user, password;
    bool serverFile;
    const char* words; // the refusal's start
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class AdminLoginRefusal : public AdminLoginSource, public testing::WithParamInterface<Refusal> {};

TEST_P(AdminLoginRefusal, IsRefusedWithItsReason)
{
    const Environment env(GetParam().user, GetParam().password);
    if (!GetParam().serverFile)
        debian.adminPasswordFile = (folder / "absent.password").string();
    const std::string why = refusalOf([&] { loginBeforeServer({}, debian, typed.console()); });
    // rfind with position 0 matches at the very start only, making this a prefix comparison. The
    // rest of a message may hold a path that changes with the process id.
    EXPECT_EQ(why.rfind(GetParam().words, 0), 0u) << why;
    // The check takes such a login as a bonus it goes without.
    EXPECT_FALSE(checkLogin({}, debian, typed.console()));
}

// The first two cases have a readable server's file and are refused all the same: a user without a
// password is not silently passed over for the next source. An empty password counts as none.
INSTANTIATE_TEST_SUITE_P(
    Implicit, AdminLoginRefusal,
    testing::Values(Refusal{"UserWithoutPassword", "ENVADMIN", std::nullopt, true,
                            "ISC_USER is set but ISC_PASSWORD is not; give both (sudo drops them: sudo "
                            "--preserve-env=ISC_USER,ISC_PASSWORD rfid-scan-autobus-setup), or neither to use "},
                    Refusal{"EmptyPasswordAndUser", "ENVADMIN", "", true, "ISC_USER is set but ISC_PASSWORD is not"},
                    Refusal{"NothingAtAll", std::nullopt, std::nullopt, false, "no ISC_PASSWORD set and no "}),
    [](const auto& info) { return std::string(info.param.name); });

// checkLogin does without a login when none was asked for, but an option that names a source turns
// its failure into a refusal.
TEST_F(AdminLoginSource, ALoginAskedForAndNotHadIsRefused)
{
    const Environment env("ENVADMIN", "from-environment");
    LoginOptions options;
    options.file = (folder / "absent").string();
    const std::string missing = refusalOf([&] { checkLogin(options, debian, typed.console()); });
    // The compared part ends at the colon, leaving the system's own reason for the unreadable file
    // open.
    EXPECT_EQ(missing.rfind("cannot read the administrator's password file " + options.file + ": ", 0), 0u) << missing;

    // The environment holds a password here, and it is not borrowed to complete the file.
    options.file = write("no-password", "ISC_USER=SYSDBA\n");
    EXPECT_EQ(refusalOf([&] { loginBeforeServer(options, debian, typed.console()); }),
              options.file + " holds no ISC_PASSWORD");

    // Clears the file as well, so that standard input is the one source asked for.
    options = {};
    options.stdinGiven = true;
    typed.answer = "";
    EXPECT_EQ(refusalOf([&] { checkLogin(options, debian, typed.console()); }), "no password given on standard input");
    // No answer at all is refused like the empty one above; the words change from "standard input"
    // to "the prompt" because of the terminal set next.
    typed.answer.reset();
    typed.terminal = true;
    EXPECT_EQ(refusalOf([&] { promptedLogin(options, typed.console()); }), "no password given on the prompt");
}

// The options are given in the order file, user, stdinGiven: {"f", "", true} is a file together
// with standard input, and no user.
struct Conflict {
    const char* name;
    LoginOptions options;
    bool debianPlace;
    const char* words; // empty: no conflict
};

class AdminLoginOptions : public testing::TestWithParam<Conflict> {};

TEST_P(AdminLoginOptions, GoTogetherOrAreRefused)
{
    SetupPlace place;
    place.adminFromEnvironment = GetParam().debianPlace;
    // An absent conflict becomes the empty string, so the accepted cases are compared the same way
    // as the refused ones.
    EXPECT_EQ(loginOptionsConflict(GetParam().options, place).value_or(""), GetParam().words);
}

// The user alone appears twice with opposite results: on debian the login would come from the
// environment or the server's file, which bring their own user, while on windows the prompt
// follows and needs a name to ask for.
INSTANTIATE_TEST_SUITE_P(
    Options, AdminLoginOptions,
    testing::Values(
        Conflict{"FileAndStdin",
                 {"f", "", true},
                 true,
                 "give the administrator's login one way: --admin-password-file or --admin-password-stdin, not both"},
        Conflict{"UserWithFile",
                 {"f", "NAME", false},
                 false,
                 "--admin-user goes with --admin-password-stdin; a password file names its own user"},
        Conflict{"UserWithTheEnvironmentOnDebian",
                 {"", "NAME", false},
                 true,
                 "--admin-user goes with --admin-password-stdin; a password file names its own user"},
        Conflict{"UserWithThePromptOnWindows", {"", "NAME", false}, false, ""},
        Conflict{"UserWithStdin", {"", "NAME", true}, true, ""}, Conflict{"Nothing", {}, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
