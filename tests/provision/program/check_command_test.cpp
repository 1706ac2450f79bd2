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
    EXPECT_EQ(checkOrUnknown([] { return 2; }, false, out), 2);
    EXPECT_EQ(out.str(), "");
}

TEST(CheckCommand, AnExceptionOutOfTheCheckIsUnknownWithItsReasonOnOneLine)
{
    std::ostringstream out;
    EXPECT_EQ(checkOrUnknown([]() -> int { throw std::runtime_error("cannot read C:\\x|y:\nno"); }, false, out), 3);
    EXPECT_EQ(out.str(), "RFID STATION UNKNOWN - the check could not run: cannot read C:\\x\xC2\xA6y: no\n");
    std::ostringstream other;
    EXPECT_EQ(checkOrUnknown([]() -> int { throw 42; }, false, other), 3);
    EXPECT_EQ(other.str(), "RFID STATION UNKNOWN - the check could not run: an error of no known kind\n");
}

TEST(CheckCommand, WithJsonTheReasonIsOneJsonObject)
{
    std::ostringstream out;
    EXPECT_EQ(checkOrUnknown([]() -> int { throw std::runtime_error("no|way"); }, true, out), 3);
    EXPECT_EQ(out.str(), "{\"state\":\"UNKNOWN\",\"status\":3,\"summary\":\"the check could not run: no|way\","
                         "\"seconds\":0.000,\"items\":[],\"perfdata\":[]}\n");
}

} // namespace
