#pragma once
#include <optional>
#include <string>

// The environment that the system gives every new process of every user:
// on Windows the machine's variables (HKLM\...\Session Manager\Environment),
// where an earlier version of the setup left the station's login. POSIX
// systems have no such store that this command ever wrote: nothing is ever
// found there and nothing is removed.

std::optional<std::string> machineEnvironmentVariable(const std::string& name);

// Removes the variable and tells running programs that the environment
// changed. Throws std::system_error with the system's reason.
void removeMachineEnvironmentVariable(const std::string& name);
