#pragma once
// Windows only: where this process's own program file lies.
#include <string>

// The folder, without a trailing separator; empty when the system cannot
// say, GetLastError then telling why.
std::wstring thisProgramFolder();
