#pragma once
// A check's report, as monitoring plugins give it: a first line with the
// worst state and why, then the performance data; one line per item, and
// under an item that is not OK what to do. Or the same as one JSON object.
#include "provision/check/CheckItem.h"

#include <iosfwd>
#include <string>
#include <vector>

// Seconds as every text of the check gives them: to the millisecond.
std::string secondsText(double seconds);

// One figure as the plugins write it: 'label'=value[unit];warn;crit, seconds
// to the millisecond, other units whole.
std::string figureText(const CheckFigure& figure);

// The worst state of all items (CRITICAL over UNKNOWN over WARNING over OK).
CheckState worstState(const std::vector<CheckItem>& items);
// Every item's figures in the items' order, then the check's own time
// (check_time, `seconds`).
std::vector<CheckFigure> reportFigures(const std::vector<CheckItem>& items, double seconds);

// Writes the report of `items`, which took `seconds` in all (the last
// figure, check_time), with every text and action made one line, and
// returns the exit status: the worst state's.
int writeCheckReport(std::vector<CheckItem> items, double seconds, bool json, std::ostream& out);

// A check that cannot run (a wrong option, no administrator, a login that
// was asked for and cannot be had), said as monitoring reads a report: the
// first line, or a JSON object of the report's form with no items. Returns
// the exit status, 3 (UNKNOWN).
int writeCheckRefusal(const std::string& why, bool json, std::ostream& out);
