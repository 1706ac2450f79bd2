#include "support/StationNameOnServer.h"

// The server opens the station's names as they are: nothing to require.
void requireStationNameOnServer(const std::string&) {}
