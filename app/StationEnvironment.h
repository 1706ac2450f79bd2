#pragma once
// Windows only: the environment block the launcher gives the station.
#include "app/StationLogin.h"

#include <string>
#include <vector>

// The entries ("NAME=value") of this process's environment, in UTF-16.
std::vector<std::wstring> currentEnvironment();

// A block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): the entries
// given, less any ISC_USER or ISC_PASSWORD of whatever case, plus the
// login's two; sorted by name without regard to case, as the system keeps
// an environment, each entry ended by a NUL and the block by another.
std::wstring environmentWithLogin(std::vector<std::wstring> entries, const StationLogin& login);
