// The station as app/main.cpp starts it, but pointed at a given database and
// bus service: startup_station <database path> <service base URL>. Prints
// the ready line (StartupReport.h) once the window is shown with its lists
// loaded, then closes. Any error box makes it fail instead of waiting for
// someone to click OK.
#include "window/MainWindow.h"
#include "window/MessageBoxes.h"
#include "bench/StartupReport.h"
#include "window/StationApplication.h"

#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database path> <service base URL>\n", argv[0]);
        return 2;
    }
    int boxes = 0;
    setBoxPresenter([&boxes](const BoxContent& box) {
        ++boxes;
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    });

    int qtArgc = 1;
    StationApplication application(qtArgc, argv);
    auto Form1 = std::make_unique<TForm1>(argv[1], argv[2]);
    Form1->show();
    // Queued behind the events show() posted, so it runs once they are handled.
    QTimer::singleShot(0, &application, [&] {
        // Painted, not only mapped: the pictures are decoded on their first
        // paint, and that belongs to the start. Offscreen windows are never
        // exposed, so the paint is asked for explicitly.
        (void)Form1->grab();
        if (boxes == 0)
            reportReady();
        application.quit();
    });
    application.exec();
    Form1.reset();
    return boxes == 0 ? 0 : 1;
}
