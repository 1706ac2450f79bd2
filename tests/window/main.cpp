#include "window/MessageBoxes.h"
#include "window/StationApplication.h"
#include "support/TestDatabase.h"
#include "support/TestScreens.h"
#include "support/TestSystem.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The offscreen platform's description of kTestScreens, side by side.
QByteArray screenConfiguration()
{
    QJsonArray screens;
    int x = 0;
    for (const TestScreen& screen : kTestScreens) {
        screens.append(QJsonObject{{"name", testScreenName(screen)},
                                   {"x", x},
                                   {"y", 0},
                                   {"width", screen.width},
                                   {"height", screen.height},
                                   {"logicalDpi", screen.dpi},
                                   {"logicalBaseDpi", 96},
                                   {"dpr", 1.0}});
        x += screen.width;
    }
    return QJsonDocument(QJsonObject{{"screens", screens}}).toJson();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ensureFirebirdCredentials();
    // The platform reads its screens from a file while the application is
    // made. It splits its arguments at colons, so the file is named from the
    // working folder: a Windows path would split at its drive.
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::string screens = "window-tests-screens-" + std::to_string(processId()) + ".json";
    std::ofstream(screens, std::ios::binary) << screenConfiguration().toStdString();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.c_str());
    StationApplication application(argc, argv);
    removeFile(screens);
    std::filesystem::current_path(working);
    // Nobody is there to close a box: one that no test records is a failure
    // of the test that raised it, never a hang.
    setBoxPresenter([](const BoxContent& box) { ADD_FAILURE() << "unexpected box: " << box.text; });
    return RUN_ALL_TESTS();
}
