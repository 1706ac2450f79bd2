/*
 * Each name is a constant fixed when the program is built, so no system lookup happens here.
 */
#include "platform/InstalledNames.h"

const char* operatorsGroupName() { return STATION_GROUP; }

std::string loginFilesFolder() { return STATION_CONFIG_DIR; }

std::string stationLoginFile() { return STATION_CREDENTIALS_FILE; }

std::string readerLoginFile() { return STATION_READER_CREDENTIALS_FILE; }
