// The Google Test side of the skip report's fixture: skips as the suite's
// own tests make them, each reason of its own, run through CTest by the
// fixture's CTestTestfile.cmake. Not a test of the suite by itself.
#include <gtest/gtest.h>

TEST(Fixture, ExpectedSkip) { GTEST_SKIP() << "this machine has no such thing (expected here)"; }

TEST(Fixture, UnexpectedSkip)
{
    GTEST_SKIP() << "something went "
                 << "missing";
}

TEST(Fixture, DISABLED_NotASkip) { FAIL() << "a disabled test was run"; }

TEST(Fixture, Passes) { SUCCEED(); }
