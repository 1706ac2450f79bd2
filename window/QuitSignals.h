#pragma once
#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a service stop, Ctrl+C, a closed session) end
// the station the way closing its window does. A signal handler may do next
// to nothing safely, so it only writes one byte to a socket pair; the event
// loop notices the byte and asks the window to close on the user-interface
// thread. Nothing else runs meanwhile: no thread, no timer.

// Installs the handlers. Call it before anything attaches to the database:
// the Firebird client then takes them into its own handling of SIGINT and
// SIGTERM and calls them, where it would otherwise leave no handler of ours
// for those signals.
void installQuitSignals();

// From now on the event loop calls onSignal, on the user-interface thread,
// after signals arrived (several that arrive before it runs make one call).
// Signals that came before this call are not lost.
void watchQuitSignals(QObject* owner, std::function<void()> onSignal);
