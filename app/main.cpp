#include "window/MainWindow.h"
#include "window/MessageBoxes.h"
#include "window/QuitSignals.h"
#include "window/StationApplication.h"

#include <memory>

// The controller already exists here (it is made before main runs) and is
// released only after main returns, when the window and its database
// connection are gone.
int main(int, char** argv)
{
    // Before the window's creation attaches to the database.
    installQuitSignals();

    // The program reads nothing from its command line; Qt gets only the
    // program's own name.
    int qtArgc = 1;
    StationApplication application(qtArgc, argv);

    std::unique_ptr<TForm1> Form1;
    bool endBeforeShown = false;
    // A signal ends the station the way closing its window does: FormDestroy,
    // the lists and the connection released, exit code 0. While the window
    // is being created, only an error box of its creation can be open.
    // When the session ends, the process may end as soon as the program has
    // answered: the window, closed by then unless a press still runs, goes
    // at once, as it would after the event loop.
    watchQuitSignals(
        &application,
        [&] {
            if (Form1) {
                Form1->RichiestaChiusura();
            } else {
                endBeforeShown = true;
                closeMessageBoxes();
            }
        },
        [&] {
            if (Form1 && !Form1->isVisible())
                Form1.reset();
        });

    Form1 = std::make_unique<TForm1>();
    if (!endBeforeShown && !Form1->ChiusuraRichiesta()) {
        Form1->show();
        application.exec();
    }
    Form1.reset();
    return 0;
}
