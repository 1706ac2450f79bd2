#pragma once
// Whether this process may do what the setup does.

// Root on POSIX systems; on Windows a member of the Administrators with the
// membership in force (an elevated prompt).
bool runningAsAdministrator();
