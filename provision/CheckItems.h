#pragma once
// Internal to the check's items (StationCheck.cpp, StationCheckDatabase.cpp).
#include "db/DbConnection.h"
#include "provision/CheckItem.h"

#include <string>

namespace checking {

inline constexpr const char* kSetup = "rfid-scan-autobus-setup";

inline CheckItem item(std::string name, CheckState state, std::string text, std::string action = {})
{
    return {std::move(name), state, std::move(text), std::move(action), {}};
}

} // namespace checking
