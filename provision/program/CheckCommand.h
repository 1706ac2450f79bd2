#pragma once
// How --check and --report end, whatever happens in them: monitoring takes a
// check that could not run as UNKNOWN (3), never as the WARNING (1) that an
// ordinary program's failure would read as.
#include <functional>
#include <iosfwd>

// The check's exit status; where it throws, the refusal of a check that
// could not run on `out` (one UNKNOWN line, or with `json` one JSON
// object) saying why, and 3.
int checkOrUnknown(const std::function<int()>& check, bool json, std::ostream& out);
