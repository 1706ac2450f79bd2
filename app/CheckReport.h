#pragma once
// The setup's check (rfid-scan-autobus-setup --check): every item of the
// station's state read back without changing anything, each within a time
// limit, reported as monitoring plugins report (a first line with the worst
// state and why, then performance data; one line per item) or as one JSON
// object, with the plugins' exit status.
#include "provision/StationCheck.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

struct CheckOptions {
    CheckLimits limits;
    bool json = false;
    // How long any one item may take; one that takes longer is reported as
    // such, and the others still run.
    std::chrono::milliseconds stepLimit{10000};
    std::string serviceUrl;
};

// Writes the report to `out` and returns the exit status (0 OK, 1 WARNING,
// 2 CRITICAL, 3 UNKNOWN). Items still running when the report is written
// are left to the end of the process: the caller ends it at once.
int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const CheckOptions& options,
                    std::ostream& out);
