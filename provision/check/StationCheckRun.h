#pragma once
// The setup's check of a station (rfid-scan-autobus-setup --check): every
// item of StationCheck, and the items the program adds of its own, read
// back without changing anything, each within a time limit, and reported
// (CheckReport.h) with the plugins' exit status.
#include "provision/check/CheckRunner.h"
#include "provision/check/StationCheck.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct CheckOptions {
    CheckLimits limits;
    bool json = false;
    // Where the report also goes in the Prometheus text format, written
    // whole (PrometheusReport.h); empty: nowhere.
    std::string prometheusFile;
    // How long any one item may take; one that takes longer is reported as
    // such, and the others still run.
    std::chrono::milliseconds stepLimit{10000};
};

struct CheckedStation {
    std::vector<CheckItem> items;
    double seconds = 0;                       // what the whole check took
    std::chrono::system_clock::time_point at; // when it began
};

// The program's folder is looked at first: where others may change it, the
// client library, which is looked for there first, is never loaded, and
// the items that need it are UNKNOWN. Else the client library is looked at,
// once, before the items that use it run side by side; then StationCheck's
// items and `more` (the station's own: its lock, its bus service), in that
// order. `stationQuery` is the
// station's look-up of its pending scans. Items still running when it
// returns are left to the end of the process: the caller ends it soon.
CheckedStation checkStation(const SetupPlace& place, const std::optional<AdminLogin>& admin,
                            const std::string& stationQuery, const std::vector<CheckStep>& more,
                            const CheckOptions& options);

// The check, its report written to `out` (and to options.prometheusFile),
// and its exit status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; 3 too when
// the Prometheus file cannot be written, which standard error says).
int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const std::string& stationQuery,
                    const std::vector<CheckStep>& more, const CheckOptions& options, std::ostream& out);
