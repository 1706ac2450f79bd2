#pragma once
#include <string>

// The title that every box of the program carries: the executable's file
// name without its folder, cut at its first full stop, the first character
// kept as it is and every later one in lower case ("STATION.NEW.EXE" gives
// "Station").
std::string applicationTitleOf(const std::string& executablePath);

// The title of the running executable.
std::string applicationTitle();
