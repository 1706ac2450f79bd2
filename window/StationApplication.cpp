#include "StationApplication.h"

#include "MessageBoxes.h"

#include <exception>

StationApplication::StationApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool StationApplication::notify(QObject* receiver, QEvent* event)
{
    // One reference in the closure keeps std::function from allocating on
    // every event.
    struct Dispatch {
        StationApplication* app;
        QObject* receiver;
        QEvent* event;
        bool handled;
    } call{this, receiver, event, false};
    // An event whose handler failed was still taken by it: nothing else
    // should act on it, and its sender should not read it as unwanted.
    if (!runHandler([&call] { call.handled = call.app->QApplication::notify(call.receiver, call.event); }))
        return true;
    return call.handled;
}

bool StationApplication::runHandler(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    } catch (...) {
        // Nothing of ours throws anything else; still, the operator must
        // learn that the action did not complete.
        showErrorBox("Errore sconosciuto");
    }
    return false;
}
