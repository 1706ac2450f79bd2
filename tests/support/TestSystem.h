#pragma once

// The few calls of the test support that differ between systems.

#include <string>

// Sets or removes a variable of this process's environment.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// The scratch folder of this process: made at the first call under a name
// no one can foresee, open to the Firebird server (which creates the scratch
// databases there as its own user) and to no other user, and removed with
// all it holds when the process ends.
std::string sharedScratchFolder();

int processId();
void removeFile(const std::string& path);
