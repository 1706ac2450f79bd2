#include "support/TestSystem.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

void setEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable.
void unsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

std::string newPrivateFolder(const std::string& stem)
{
    // The user's temporary folder is the user's own; the name only has to
    // be new, and CreateDirectoryW never takes one that exists.
    const auto base = std::filesystem::temp_directory_path();
    for (unsigned n = GetTickCount();; ++n) {
        auto candidate = base / (stem + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(n));
        if (CreateDirectoryW(candidate.wstring().c_str(), nullptr))
            return candidate.string();
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make a folder in " + base.string());
    }
}

namespace {

// A folder of this process's own in the user's temporary folder, made anew
// (never one found there) and removed when the process ends.
class ScratchFolder {
public:
    ScratchFolder() : path_(newPrivateFolder("station-test-db")) {}
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::string sharedScratchFolder()
{
    // Under wine the server is the Linux one, which opens what it is given
    // on its own disk: the run that started the tests names a folder there.
    if (const char* server = std::getenv("STATION_TEST_SERVER_FOLDER"); server && *server)
        return server;
    static const ScratchFolder folder;
    return folder.path();
}

// In a server's folder, the run that started the tests gives the server an
// alias for each of t0.fdb, t1.fdb... up front, since the station reaches a
// database by its Windows name (Z:\tmp\...), which that server cannot open;
// its test programs run one at a time, so the names need no process id.
std::string scratchNamePrefix()
{
    if (const char* server = std::getenv("STATION_TEST_SERVER_FOLDER"); server && *server)
        return "t";
    return "t" + std::to_string(GetCurrentProcessId()) + "_";
}

int processId() { return static_cast<int>(GetCurrentProcessId()); }

void removeFile(const std::string& path) { std::remove(path.c_str()); }
