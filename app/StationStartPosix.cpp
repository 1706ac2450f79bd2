#include "app/StationStart.h"

#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

std::string stationProgramBesideLauncher()
{
    try {
        return programFolder() + "/station";
    } catch (const std::system_error&) {
        return {};
    }
}

std::string startStation(const std::string& program, const StationLogin& login)
{
    // This process's environment is the station's, since the station takes
    // the process over: nothing else ever sees it.
    if (setenv("ISC_USER", login.user.c_str(), 1) != 0 || setenv("ISC_PASSWORD", login.password.c_str(), 1) != 0)
        return std::string("Impossibile preparare l'avvio: ") + std::strerror(errno) + ".";
    // The station takes over this process, so the menu sees one program.
    char* const stationArgv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), stationArgv);
    return "Impossibile avviare " + program + ": " + std::strerror(errno) + ".";
}
