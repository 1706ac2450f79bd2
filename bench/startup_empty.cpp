// The floor for the station's start-up: the same toolkit and the same
// database attachment, but an empty window and no bus service.
// startup_empty <database path>; prints the ready line (StartupReport.h).
#include "db/DbConnection.h"
#include "bench/StartupReport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <database path>\n", argv[0]);
        return 2;
    }
    try {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        auto window = std::make_unique<QWidget>();
        // The station's size, so that both fill as many pixels.
        window->resize(1476, 829);
        DbConnection connection(stationDbSettings());
        connection.setSetting("Database", argv[1]);
        connection.open();
        window->show();
        QTimer::singleShot(0, &application, [&] {
            // Painted, not only mapped: as the station is measured.
            (void)window->grab();
            reportReady();
            application.quit();
        });
        application.exec();
        window.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_empty: %s\n", e.what());
        return 1;
    }
    return 0;
}
