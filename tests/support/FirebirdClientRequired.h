#pragma once

// Stops the running test as skipped, wherever it is called (a fixture's
// constructor included), when this system has no Firebird client to load:
// the database tests need one. Where the client is part of the set-up (on
// POSIX systems, scripts/setup), its absence is a failure of the test that
// meets it, not a skip, and this does nothing.
void requireFirebirdClient();
