#include "support/TestSystem.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

void setEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable.
void unsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

std::string sharedScratchFolder()
{
    // Under wine the server is the Linux one, which opens what it is given
    // on its own disk: the run that started the tests names a folder there.
    if (const char* server = std::getenv("STATION_TEST_SERVER_FOLDER"); server && *server)
        return server;
    const auto folder = std::filesystem::temp_directory_path() / "station-test-db";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

int processId() { return static_cast<int>(GetCurrentProcessId()); }

void removeFile(const std::string& path) { std::remove(path.c_str()); }
