#include "app/StationLock.h"
#include "window/MainWindow.h"
#include "window/MessageBoxes.h"
#include "window/QuitSignals.h"
#include "window/StationApplication.h"
#include "window/StationJournal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char* const kAlreadyOpen = "La stazione RFID Scan Autobus è già aperta su questo computer, forse da un altro "
                                 "utente. Se ne può aprire una sola per volta.";

} // namespace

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
    // Whatever the window logs and every box it shows go to the system's
    // log too, from the first.
    StationJournal::install(StationJournal::ofSystem());

    std::unique_ptr<TForm1> Form1;
    bool endBeforeShown = false;
    bool endedFromOutside = false;
    // A signal ends the station the way closing its window does: FormDestroy,
    // the lists and the connection released, exit code 0. Before the window
    // shows, only a box of the start can be open: the refusal of a second
    // station, or an error box of the window's creation.
    // When the session ends, the process may end as soon as the program has
    // answered: the window, closed by then unless a press still runs, goes
    // at once, as it would after the event loop.
    watchQuitSignals(
        &application,
        [&] {
            endedFromOutside = true;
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

    // Taken before the window attaches to the database, held until the
    // process ends (after Form1 and its connection are gone).
    const std::string lockPath = stationLockPath(stationDatabasePath());
    const StationLock lock(lockPath);
    if (lock.state() != StationLock::State::Held) {
        const bool taken = lock.state() == StationLock::State::TakenByAnother;
        const std::string message =
            taken ? kAlreadyOpen : "Impossibile usare il file di blocco " + lockPath + ": " + lock.problem();
        // Also for whoever reads the session's log: the box may be closed
        // unread.
        std::fprintf(stderr, "station: %s\n", message.c_str());
        if (endBeforeShown)
            return 1;
        if (taken)
            showRefusal(message);
        else
            showErrorBox(message);
        return 1;
    }

    Form1 = std::make_unique<TForm1>();
    if (!endBeforeShown && !Form1->ChiusuraRichiesta()) {
        Form1->show();
        application.exec();
    }
    Form1.reset();
    if (endedFromOutside) {
        // The Firebird client answers SIGINT and SIGTERM on a thread of its
        // own, which asks whether to shut the attachments down (the station
        // says no). The exit handlers tear the client down, and under that
        // thread, still running on a loaded machine, they left it locking a
        // destroyed mutex: a crash at the very end. Everything of the
        // station's own is released by now, the lock file's descriptor goes
        // with the process; only the output needs flushing.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
