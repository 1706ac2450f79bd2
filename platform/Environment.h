#pragma once
#include <optional>
#include <string>

// A variable of this process's environment, in UTF-8; absent when it is not
// set. On Windows the environment is UTF-16 and is read as such: the
// narrow getenv would hand over the ANSI code page's approximation of it,
// and a password with a character outside that code page would be wrong.
std::optional<std::string> environmentVariable(const std::string& name);

// Removes the variable from this process's environment, and so from what
// its children inherit.
void clearEnvironmentVariable(const std::string& name);
