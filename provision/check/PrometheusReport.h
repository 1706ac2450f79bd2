#pragma once
// The check's report for fleet tools that scrape files rather than run
// plugins: Prometheus' node exporter reads "*.prom" files in its textfile
// folder, windows_exporter does the same on Windows. In the Prometheus text
// format: every item's state (rfid_station_item_status{item="..."}, 0 OK,
// 1 WARNING, 2 CRITICAL, 3 UNKNOWN) and the worst (rfid_station_status),
// every figure in base units (seconds, bytes) under the prefix
// rfid_station_, and the check's time (rfid_station_check_timestamp_seconds).
#include "provision/check/CheckItem.h"

#include <chrono>
#include <string>
#include <vector>

// `seconds`: what the check took; `checkedAt`: when it began.
std::string prometheusText(const std::vector<CheckItem>& items, double seconds,
                           std::chrono::system_clock::time_point checkedAt);

// The name a figure goes by: the prefix, its label, its unit's name.
std::string prometheusName(const CheckFigure& figure);
