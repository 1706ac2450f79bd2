// Interrupts held while a password changes: each ends the program once the
// hold is released, by its own signal, and not a moment before.
#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "provision/system/InterruptHold.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

void sayOnStandardError(const std::string& text) { std::cerr << text << std::endl; }

class InterruptHoldTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptHoldTest, ASignalWhileHeldEndsTheProgramByItOnceReleased)
{
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            InterruptHold hold;
            kill(getpid(), signal);
            std::cerr << "still running while held" << std::endl;
            hold.release(sayOnStandardError);
            std::cerr << "still running after the release" << std::endl;
            _exit(0);
        },
        ::testing::KilledBySignal(signal),
        "still running while held\nstopped by SIG(INT|TERM|HUP|PIPE) once the new password was in place\n$");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptHoldTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "INT"
                                                : info.param == SIGTERM ? "TERM"
                                                : info.param == SIGHUP  ? "HUP"
                                                                        : "PIPE");
                         });

// "--rotate-password | head -1": the reader goes after the first line, and
// the next line written meets a closed pipe while the password changes.
TEST(InterruptHold, AClosedPipeWhileHeldEndsTheProgramOnceReleased)
{
    EXPECT_EXIT(
        {
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0)
                _exit(2);
            close(pipeEnds[0]);
            InterruptHold hold;
            const bool refused = write(pipeEnds[1], "x", 1) < 0 && errno == EPIPE;
            std::cerr << (refused ? "the write was refused, the program goes on" : "the write went through")
                      << std::endl;
            hold.release(sayOnStandardError);
            std::cerr << "still running after the release" << std::endl;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE),
        "^the write was refused, the program goes on\nstopped by SIGPIPE once the new password was in place\n$");
}

TEST(InterruptHold, WithNothingHeldTheProgramGoesOnAndSignalsActAgain)
{
    EXPECT_EXIT(
        {
            endOnInterrupt();
            {
                InterruptHold hold;
                hold.release(sayOnStandardError);
            }
            std::cerr << "went on" << std::endl;
            kill(getpid(), SIGTERM);
            std::cerr << "not ended by the signal" << std::endl;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^went on\n$");
}

TEST(InterruptHold, InterruptsEndTheSetupOnceTheDatabaseClientIsLoaded)
{
    EXPECT_EXIT(
        {
            if (const auto problem = clientLibraryProblem()) {
                std::cerr << *problem << std::endl;
                _exit(2);
            }
            // The client sets up its handling at its first attachment, as
            // the setup's look at the server makes; the setup then hands
            // interrupts back, and attaches again and again.
            const auto attach = [] {
                try {
                    checkServerLogin("127.0.0.1/3050", "", "");
                } catch (const DbError&) {
                }
            };
            attach();
            endOnInterrupt();
            attach();
            kill(getpid(), SIGINT);
            std::cerr << "not ended by the signal" << std::endl;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "^$");
}

} // namespace
