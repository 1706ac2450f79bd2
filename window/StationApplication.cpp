#include "window/StationApplication.h"

#include "window/InputFence.h"
#include "window/MessageBoxes.h"

#include <exception>
#include <utility>

namespace {

// How many dispatches are running, one inside the other (a modal box runs
// its own), and the error that a slot held for the dispatch at heldDepth.
thread_local int dispatchDepth = 0;
thread_local int heldDepth = 0;
thread_local std::exception_ptr held;

struct DispatchLevel {
    DispatchLevel() { ++dispatchDepth; }
    ~DispatchLevel() { --dispatchDepth; }
};

void raiseHeldAt(int depth)
{
    if (held && heldDepth == depth)
        std::rethrow_exception(std::exchange(held, nullptr));
}

} // namespace

StationApplication::StationApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool StationApplication::notify(QObject* receiver, QEvent* event)
{
    // Taken, and so ended here: it waited in the queue while a press ran.
    if (inputfence::isStale(event))
        return true;
    const inputfence::Delivery delivery(event);
    // One reference in the closure keeps std::function from allocating on
    // every event.
    struct Dispatch {
        StationApplication* app;
        QObject* receiver;
        QEvent* event;
        bool handled;
    } call{this, receiver, event, false};
    const DispatchLevel level;
    // An event whose handler failed was still taken by it: nothing else
    // should act on it, and its sender should not read it as unwanted.
    if (!runHandler([&call] {
            call.handled = call.app->QApplication::notify(call.receiver, call.event);
            raiseHeldAt(dispatchDepth);
        }))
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

void StationApplication::runSlot(const std::function<void()>& handler)
{
    if (dispatchDepth == 0) {
        handler();
        return;
    }
    try {
        handler();
    } catch (...) {
        held = std::current_exception();
        heldDepth = dispatchDepth;
    }
}
