#pragma once
// The setup program's command line: its options, and the usage text that
// lists them.
#include "provision/check/StationCheckRun.h"
#include "provision/program/AdminLoginSource.h"
#include "provision/setup/Setup.h"

#include <iosfwd>
#include <string>
#include <vector>

struct Arguments {
    SetupOptions options;
    LoginOptions login;
    bool forgetOnly = false;
    bool check = false;
    CheckOptions checkOptions;
    // --report FILE: the support report; --since DAYS: the system's log of
    // that many days back.
    std::string report;
    double sinceDays = 7;
};

void usage(std::ostream& out, const SetupPlace& place);

enum class Parsed { Run, Help, Wrong };
// The command line read into `out`. Wrong: `problem` says why in one line
// (an unknown option, a value missing or not a number, a critical limit
// below the warning limit).
Parsed parse(const std::vector<std::string>& args, Arguments& out, std::string& problem);
