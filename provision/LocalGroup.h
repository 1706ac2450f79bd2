#pragma once
#include <string>

// The local group of the station's operators ("rfid-station" on Debian,
// "RFID Station" on Windows): made when missing. Returns whether it was made
// now. Throws std::system_error with the system's reason.
bool ensureLocalGroup(const std::string& name);
