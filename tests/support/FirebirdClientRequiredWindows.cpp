#include "support/FirebirdClientRequired.h"

#include "db/DbError.h"
#include "db/FirebirdApi.h"

#include <gtest/gtest.h>

#include <string>

void requireFirebirdClient()
{
    try {
        fbapi::instance();
    } catch (const DbError& e) {
        // Recorded as the test's skip, then thrown as an exception that
        // Google Test knows to be reported already, so that it ends the
        // test from any depth without counting as a failure.
        const std::string reason =
            std::string("needs the Firebird client (fbclient.dll), which this system does not have: ") + e.what();
        GTEST_MESSAGE_(reason.c_str(), ::testing::TestPartResult::kSkip);
        throw ::testing::AssertionException(
            ::testing::TestPartResult(::testing::TestPartResult::kSkip, __FILE__, __LINE__, reason.c_str()));
    }
}
