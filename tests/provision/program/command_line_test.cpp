// The setup program's command line: one spelling for every option that takes
// a value, flags that take none, and the limits of the check refused when
// they contradict each other.
#include "provision/program/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

// Takes the arguments by value so that a test can write them as a braced list.
Parsed parsed(std::vector<std::string> args, Arguments& out, std::string& problem) { return parse(args, out, problem); }

// One way of writing a command line; all of them must lead to the same Arguments.
struct Spelling {
    const char* name;
    std::vector<std::string> args;
};

class OptionSpelling : public testing::TestWithParam<Spelling> {};

// The expected values are fixed here and not in the parameters, so a spelling that loses or shifts
// a value fails on that value. The check's own flag stands first and must survive the options
// after it.
TEST_P(OptionSpelling, EveryValueTakesBothSpellings)
{
    Arguments out;
    std::string problem;
    ASSERT_EQ(parsed(GetParam().args, out, problem), Parsed::Run) << problem;
    EXPECT_TRUE(out.check);
    // Given as 5 seconds and kept in milliseconds.
    EXPECT_EQ(out.checkOptions.stepLimit, 5000ms);
    EXPECT_EQ(out.checkOptions.limits.pendingWarnHours, 2);
    // Hours may have a fraction, and the limit has to be kept as one: cut to 4 it would fail here.
    EXPECT_EQ(out.checkOptions.limits.pendingCriticalHours, 4.5);
    EXPECT_EQ(out.login.file, "/x/admin");
    EXPECT_EQ(out.login.user, "BOSS");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OptionSpelling,
    testing::Values(Spelling{"Apart",
                             {"--check", "--timeout", "5", "--pending-warn", "2", "--pending-critical", "4.5",
                              "--admin-password-file", "/x/admin", "--admin-user", "BOSS"}},
                    Spelling{"WithEquals",
                             {"--check", "--timeout=5", "--pending-warn=2", "--pending-critical=4.5",
                              "--admin-password-file=/x/admin", "--admin-user=BOSS"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must not run, with the full text of its problem.
struct Wrong {
    const char* name;
    std::vector<std::string> args;
    const char* problem;
};

class WrongCommandLine : public testing::TestWithParam<Wrong> {};

// The problem is compared whole, so a change of wording in the parser has to be made here too.
TEST_P(WrongCommandLine, IsRefusedWithItsReason)
{
    Arguments out;
    std::string problem;
    EXPECT_EQ(parsed(GetParam().args, out, problem), Parsed::Wrong);
    EXPECT_EQ(problem, GetParam().problem);
}

// A value left out and a value that does not fit get different endings: "--timeout" alone names
// what it needs, "--timeout=0" also quotes what it got. The last case gives both limits itself, 10
// below 30, and is refused.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WrongCommandLine,
    testing::Values(Wrong{"Unknown", {"--check", "--bogus"}, "unknown option --bogus"},
                    Wrong{"FlagWithValue", {"--json=yes"}, "--json takes no value"},
                    Wrong{"TimeoutMissing", {"--check", "--timeout"}, "--timeout needs a number of seconds above 0"},
                    Wrong{"TimeoutZero", {"--timeout=0"}, "--timeout needs a number of seconds above 0, not \"0\""},
                    Wrong{"HoursNotANumber",
                          {"--pending-warn", "soon"},
                          "--pending-warn needs a number of hours above 0, not \"soon\""},
                    Wrong{"EmptyUser", {"--admin-user="}, "--admin-user needs a user name"},
                    Wrong{"FileMissing", {"--admin-password-file"}, "--admin-password-file needs a file"},
                    Wrong{"CriticalBelowWarning",
                          {"--check", "--pending-warn", "30", "--pending-critical", "10"},
                          "--pending-critical (10 h) is below --pending-warn (30 h)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the warning is given here. At 100 h it would lie above the default critical limit, so that
// limit is raised to 100 as well; a contradiction is refused only when the user wrote both
// numbers.
TEST(CommandLine, AWarningLimitAboveTheDefaultCriticalTakesItAlong)
{
    Arguments out;
    std::string problem;
    ASSERT_EQ(parsed({"--check", "--pending-warn", "100"}, out, problem), Parsed::Run) << problem;
    EXPECT_EQ(out.checkOptions.limits.pendingCriticalHours, 100);
}

TEST(CommandLine, HelpInEachSpelling)
{
    // Help is asked for after another option, so it must win over a command that could otherwise
    // run.
    for (const char* help : {"-h", "--help", "/?"}) {
        Arguments out;
        std::string problem;
        EXPECT_EQ(parsed({"--check", help}, out, problem), Parsed::Help) << help;
    }
}

// Ties the usage text and the parser together: a new option belongs in this list, in the text and
// in the parser.
TEST(CommandLine, TheUsageListsEveryOptionTheParserTakes)
{
    std::ostringstream text;
    usage(text, SetupPlace{});
    for (const char* option : {"--rotate-password", "--rotate-reader-password", "--admin-password-file",
                               "--admin-password-stdin", "--admin-user", "--forget-legacy-login", "--check", "--json",
                               "--pending-warn", "--pending-critical", "--timeout", "-h"}) {
        EXPECT_NE(text.str().find(option), std::string::npos) << option;
        Arguments out;
        std::string problem;
        // The "1" is a value for the options that take one and a stray argument for the flags.
        // Whatever problem that causes is let through, except that the option itself is unknown.
        parsed({option, "1"}, out, problem);
        EXPECT_NE(problem, std::string("unknown option ") + option);
    }
}

} // namespace
