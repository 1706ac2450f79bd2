#pragma once

// The few calls of the test support that differ between systems.

#include <string>

// Sets or removes a variable of this process's environment.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// The scratch folder of this process: made at the first call under a name
// no one can foresee, open to the Firebird server (which creates the scratch
// databases there as its own user) and to no other user, and removed with
// all it holds when the process ends. Where the server runs on another
// system, STATION_TEST_SERVER_FOLDER names a folder of the server's instead.
std::string sharedScratchFolder();

// A new folder of the caller's in the temporary folder, its name starting
// with STEM, made anew (never one found there) where no other user can have
// put one first: under a name no one can foresee, or in the user's own
// temporary folder. The caller removes it.
std::string newPrivateFolder(const std::string& stem);

// What the scratch databases' names start with, before their number: the
// process id where processes share a folder.
std::string scratchNamePrefix();

int processId();
void removeFile(const std::string& path);
