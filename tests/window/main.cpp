#include "window/MessageBoxes.h"
#include "window/StationApplication.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    ensureFirebirdCredentials();
    StationApplication application(argc, argv);
    // Nobody is there to close a box: one that no test records is a failure
    // of the test that raised it, never a hang.
    setBoxPresenter([](const BoxContent& box) { ADD_FAILURE() << "unexpected box: " << box.text; });
    return RUN_ALL_TESTS();
}
