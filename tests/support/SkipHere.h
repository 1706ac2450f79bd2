#pragma once

#include <gtest/gtest.h>

#include <string>

// Ends the running test as skipped from any depth (a fixture's constructor
// included): the skip is recorded with its reason, then thrown as an
// exception that Google Test knows to be reported already, so that it does
// not count as a failure.
[[noreturn]] inline void skipTestHere(const std::string& reason)
{
    GTEST_MESSAGE_(reason.c_str(), ::testing::TestPartResult::kSkip);
    throw ::testing::AssertionException(
        ::testing::TestPartResult(::testing::TestPartResult::kSkip, __FILE__, __LINE__, reason.c_str()));
}
