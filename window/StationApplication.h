#pragma once
#include <QApplication>

#include <functional>

// The application object. Its event dispatch is the one place where an error
// that leaves any event handler is caught and shown in the error box; the
// handler's remaining steps are skipped, nothing it did is undone, and the
// program goes on. It is also where input that reached the program while a
// press ran is dropped (InputFence).
class StationApplication : public QApplication {
public:
    StationApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs work that the program treats as an event handler although no
    // event carries it (the window's creation and destruction handlers) under
    // the same rule as notify(). Returns false when an error was shown.
    static bool runHandler(const std::function<void()>& handler);

    // Runs a handler that Qt calls from inside its own code, as a slot. Qt's
    // frames are not built to be unwound, so an error is held here and
    // raised again by the dispatch that delivered the event, once Qt has
    // returned to it. Outside any dispatch the error leaves at once.
    static void runSlot(const std::function<void()>& handler);
};
