#include "support/TestSystem.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

std::string sharedScratchFolder()
{
    const std::string folder = "/tmp/station-test-db";
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 01777);
    return folder;
}

int processId() { return static_cast<int>(getpid()); }

void removeFile(const std::string& path) { unlink(path.c_str()); }
