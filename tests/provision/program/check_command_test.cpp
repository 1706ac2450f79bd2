// How --check ends: its own status when it runs, UNKNOWN (3) with one line
// saying why when something throws out of it, as monitoring reads a check
// that could not run.
#include "provision/program/CheckCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

TEST(CheckCommand, GivesTheChecksOwnStatus)
{
    std::ostringstream out;
    EXPECT_EQ(checkOrUnknown([] { return 2; }, out), 2);
    EXPECT_EQ(out.str(), "");
}

TEST(CheckCommand, AnExceptionOutOfTheCheckIsUnknownWithItsReasonOnOneLine)
{
    std::ostringstream out;
    EXPECT_EQ(checkOrUnknown([]() -> int { throw std::runtime_error("cannot read C:\\x|y:\nno"); }, out), 3);
    EXPECT_EQ(out.str(), "RFID STATION UNKNOWN - the check could not run: cannot read C:\\x/y: no\n");
    std::ostringstream other;
    EXPECT_EQ(checkOrUnknown([]() -> int { throw 42; }, other), 3);
    EXPECT_EQ(other.str(), "RFID STATION UNKNOWN - the check could not run: an error of no known kind\n");
}

} // namespace
