#pragma once
// The names a station's install is laid out by, which the station's
// launcher, the setup and the installer's actions must agree on: each
// system's in one place. On Debian they come from the package's own rules
// (cmake/Packaging.cmake).
#include <string>

// The station's database file, beside the program (Windows) or linked there
// from the server's folder (Debian).
inline constexpr const char kStationDatabaseFile[] = "RFID-SCAN-AUTOBUS.FDB";
// The lock file a running station holds, beside its database.
inline constexpr const char kStationLockFile[] = "RFID-SCAN-AUTOBUS.FDB.lock";

// The local group of the operators, who may read the station's login:
// "rfid-station" on Debian, "RFID Station" on Windows.
const char* operatorsGroupName();

// The folder of the two login files: /etc/rfid-scan-autobus on Debian;
// "RFID Scan Autobus" in the machine's data folder on Windows, as the system
// answers for it (never %ProgramData% from the environment, which the user
// sets). Throws std::system_error when the system cannot say.
std::string loginFilesFolder();
// The station's login file in that folder.
std::string stationLoginFile();
// The RFID reader's login file in that folder.
std::string readerLoginFile();
