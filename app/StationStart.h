#pragma once
// What the menu's launcher needs of the system: where the station is, and how the station is started with the login in its own
// environment alone. Internal to the launcher.
#include "app/StationLogin.h"

#include <string>

// The station program beside the launcher's own file, wherever the menu's
// link to it is; empty when that cannot be told.
std::string stationProgramBesideLauncher();

// Starts the station with ISC_USER and ISC_PASSWORD set to the login in its
// environment, and in no other: neither the user's nor the machine's
// environment is changed, and a login already in the launcher's own
// environment is replaced. On success it returns an empty text, or does
// not return at all where the station takes over the launcher's process
// (POSIX); otherwise what to tell the operator.
std::string startStation(const std::string& program, const StationLogin& login);
