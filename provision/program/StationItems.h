#pragma once
// The check's two items that need the station's own code: its lock (is a
// station running?) and its bus service (the station's own requests, with
// its limits). Handed to the check's run by the program, so that the check
// itself needs neither the controller nor the lock.
#include "provision/check/CheckRunner.h"
#include "provision/setup/SetupPlace.h"

#include <string>

CheckStep stationRunningStep(const SetupPlace& place);
CheckStep busServiceStep(const std::string& url);
