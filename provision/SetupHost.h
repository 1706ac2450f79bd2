#pragma once
#include <string>

// What the setup command asks of the system about itself.

// Root on POSIX systems; on Windows a member of the Administrators with the
// membership in force (an elevated prompt).
bool runningAsAdministrator();

// The folder of this program, in UTF-8, without a trailing separator.
std::string programFolder();

// The folder for data of every user of the machine: %ProgramData% on
// Windows, /etc on POSIX systems.
std::string machineDataFolder();

// The system's separator between folder names ('\\' on Windows).
char pathSeparator();
