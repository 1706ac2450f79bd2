/*
 * Reads and removes variables through the C library; a variable set to nothing gives an empty
 * string, not absence.
 */
#include "platform/Environment.h"

#include <cstdlib>

std::optional<std::string> environmentVariable(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

void clearEnvironmentVariable(const std::string& name) { unsetenv(name.c_str()); }
