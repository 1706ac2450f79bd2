#pragma once

// The few calls of the test support that differ between systems.

#include <string>

// Sets or removes a variable of this process's environment.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// A folder every user may write, made if missing (the Firebird server opens
// scratch databases there as its own user). Where the server runs on another
// system, STATION_TEST_SERVER_FOLDER names a folder of the server's instead.
std::string sharedScratchFolder();

int processId();
void removeFile(const std::string& path);
