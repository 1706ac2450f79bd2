#include "support/StationNameOnServer.h"

#include "support/SkipHere.h"

#include <cstdlib>

void requireStationNameOnServer(const std::string& databasePath)
{
    // Set by the run that names a folder of a server on another system
    // (scripts/windows-test), and the aliases only where it gave them.
    const char* server = std::getenv("STATION_TEST_SERVER_FOLDER");
    if (!server || !*server || databasePath.rfind(server, 0) != 0)
        return;
    const char* aliases = std::getenv("STATION_TEST_SERVER_ALIASES");
    if (aliases && std::string(aliases) == "1")
        return;
    skipTestHere("the station opens this database by its Windows name, which the server knows only through an "
                 "alias, and this run gave it none: its server was not started by scripts/firebird-server");
}
