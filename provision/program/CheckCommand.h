#pragma once
// How --check ends, whatever happens in it: monitoring takes a check that
// could not run as UNKNOWN (3), never as the WARNING (1) that an ordinary
// program's failure would read as.
#include <functional>
#include <iosfwd>

// The check's exit status; where it throws, one UNKNOWN line on `out`
// saying why, and 3.
int checkOrUnknown(const std::function<int()>& check, std::ostream& out);
