#pragma once

#include <string>

// For a test that hands a scratch database to the station, which opens it
// by its full name on this system: ends the test as skipped, with the
// reason, where the server cannot know that name. So on Windows under wine,
// whose server is the Linux one: it knows a Windows name (Z:\tmp\...) only
// through an alias that the run gave it, and a run gives aliases only to a
// server that scripts/firebird-server started. Does nothing elsewhere.
void requireStationNameOnServer(const std::string& databasePath);
