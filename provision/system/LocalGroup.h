#pragma once
#include <cstddef>
#include <optional>
#include <string>

// The local group of the station's operators ("rfid-station" on Debian,
// "RFID Station" on Windows): made when missing. Returns whether it was made
// now. Throws std::system_error with the system's reason.
bool ensureLocalGroup(const std::string& name);

// How many accounts the local group holds (on POSIX systems: its listed
// members and the users whose own group it is); absent when there is no
// such group. Throws std::system_error when the system cannot tell.
std::optional<std::size_t> localGroupMembers(const std::string& name);
