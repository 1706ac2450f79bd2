#pragma once
// The support report (rfid-scan-autobus-setup --report FILE): what a
// helpdesk needs to see of a station without the PC, in one archive. The
// check's JSON and text, the versions of the program and of what it runs
// on, the station's and the setup's lines of the system's log of the last
// days, the owners and modes (access lists) of the station's files, and
// the package's own verification. Read-only like --check, done within a
// time limit (a part still being read at it is left out and named), and
// nothing secret: the passwords it knows of are taken out of every part,
// though no part is meant to hold one.
#include "provision/check/CheckItem.h"
#include "provision/report/Archive.h"
#include "provision/setup/SetupPlace.h"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

// A part that a program of the system gives.
struct ReportCommand {
    std::string file; // in the archive
    std::string what; // what it shows, for the part's first lines
    std::vector<std::string> argv;
};

// What each system adds of its own (SupportReportDebian.cpp,
// SupportReportWindows.cpp): its log's lines since `since`, its package's
// verification and versions, in the archive of its kind.
struct SystemReport {
    ArchiveKind kind;
    std::string extension; // ".tar.gz", ".zip"
    std::vector<ReportCommand> commands;
};
SystemReport systemReport(std::time_t since);

struct ReportInput {
    SetupPlace place;
    std::vector<CheckItem> items; // the check, as --check ran it just before: its
    double checkSeconds = 0;      // JSON and text are written from them
    std::string programVersion;
    std::time_t now = 0;
    double sinceDays = 7;
    std::vector<ReportCommand> commands;
    std::vector<std::string> secrets; // never to appear; empty ones are passed over
    std::chrono::steady_clock::time_point deadline;
};

// The archive's files under one folder named for the station and the time,
// and as the first of them README.txt: what each file holds and what was
// left out and why.
std::vector<ArchiveFile> supportReportFiles(const ReportInput& input);

// Each of `secrets` replaced by "[password]" wherever it stands in `text`.
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);
