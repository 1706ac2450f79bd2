#pragma once
#include <functional>

class QObject;

// What ends the station from outside ends it the way closing its window
// does: SIGTERM, SIGINT and SIGHUP (a service stop, Ctrl+C, a closed
// session) on POSIX systems, the end of the session (log-off, shutdown) on
// Windows. A signal handler may do next to nothing safely, so it only writes
// one byte to a socket pair; the event loop notices the byte and asks the
// window to close on the user-interface thread. Nothing else runs meanwhile:
// no thread, no timer.

// Installs the signal handlers. Call it before anything attaches to the
// database: the Firebird client then takes them into its own handling of
// SIGINT and SIGTERM and calls them, where it would otherwise leave no
// handler of ours for those signals. Nothing to install on Windows, where a
// windowed program gets no such signals.
void installQuitSignals();

// From now on the event loop calls onSignal, on the user-interface thread,
// after signals arrived (several that arrive before it runs make one call).
// Signals that came before this call are not lost.
//
// On Windows the end of the session comes as WM_ENDSESSION, sent once the
// program has answered WM_QUERYENDSESSION, and so never in the middle of a
// press; the system may end the process as soon as the program has answered
// it. So onSignal runs, then onSessionEnd, which does at once what the
// program does after its event loop, both before the answer. A session that
// goes on after all (another program refused to end) changes nothing.
void watchQuitSignals(QObject* owner, std::function<void()> onSignal, std::function<void()> onSessionEnd);
