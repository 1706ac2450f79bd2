#pragma once
#include "provision/setup/Setup.h"

#include <optional>
#include <string>

// Removes a machine-wide ISC_USER/ISC_PASSWORD that an earlier version of
// the setup wrote: only when ISC_USER there names the station's user. Returns
// the change made, if any.
std::optional<std::string> forgetLegacyLogin(const SetupPlace& place, const SetupSay& say);
