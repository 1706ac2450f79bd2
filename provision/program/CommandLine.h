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

// 0 when parsed; otherwise the exit status (-1: help given, success; 2: a
// wrong option, with the usage on standard error).
int parse(const std::vector<std::string>& args, Arguments& out, const SetupPlace& place);
