/*
 * Turns the station's items into a list of steps, runs them under a time limit and reports the
 * outcome as text or JSON, optionally as a Prometheus file, and as an exit status. checkStation
 * decides first whether the Firebird client may be loaded, deals with the client library alone,
 * then hands the steps to runCheckSteps and gathers their items. The steps share one StationCheck.
 * runStationCheck calls checkStation and passes its items to the report writers.
 */
#include "provision/check/StationCheckRun.h"

#include "provision/check/CheckReport.h"
#include "provision/check/PrometheusReport.h"
#include "provision/setup/ProgramName.h"
#include "provision/setup/StationParts.h"
#include "provision/system/WholeFile.h"

#include <iostream>
#include <memory>
#include <system_error>

CheckedStation checkStation(const SetupPlace& place, const std::optional<AdminLogin>& admin,
                            const std::string& stationQuery, const std::vector<CheckStep>& more,
                            const CheckOptions& options)
{
    using Clock = std::chrono::steady_clock;
    CheckedStation result;
    result.at = std::chrono::system_clock::now();
    // The steady clock measures the duration, which a change of the system's time must not
    // distort; result.at needs the calendar time and so comes from the system clock.
    const auto begin = Clock::now();
    // Shared, because a step that outlasts its limit may still be running after this function
    // returns: the copy in its lambda keeps the object alive.
    auto check = std::make_shared<StationCheck>(place, options.limits, admin, stationQuery);
    using Item = CheckItem (StationCheck::*)() const;
    struct Listed {
        const char* name;
        Item item;
        bool client; // reads through the Firebird client
    };
    // The names are those the items give themselves, so a step's name and its finished item agree.
    // The order is that of the steps.
    const std::vector<Listed> items{{"server", &StationCheck::server, true},
                                    {"database", &StationCheck::database, true},
                                    {"pending look-up", &StationCheck::pendingLookUp, true},
                                    {"station's login", &StationCheck::stationLogin, true},
                                    {"reader's login", &StationCheck::readerLogin, true},
                                    {"PUBLIC", &StationCheck::everyone, true},
                                    {"files", &StationCheck::files, false},
                                    {"operators", &StationCheck::group, false},
                                    {"pending scans", &StationCheck::pending, true},
                                    {"free space", &StationCheck::space, false}};

    // The client is looked for in the program's folder first: where others
    // may change that folder, it is never loaded, and nothing that needs it
    // is asked. The files item says why.
    const bool folderOpen = !provisioning::programFolderProblems(place).empty();
    const std::string unloaded = "the Firebird client is not loaded while others may change the program's folder, "
                                 "where it is looked for first (see files)";
    std::vector<CheckStep> steps;
    for (const auto& listed : items) {
        if (folderOpen && listed.client) {
            const std::string text = "not checked: " + unloaded;
            // The blocked item still gets a step, one that answers Unknown at once, so it keeps
            // its place in the report instead of vanishing.
            steps.push_back(
                {listed.name,
                 [name = std::string(listed.name), text] { return checkItem(name, CheckState::Unknown, text); }, "",
                 ""});
            continue;
        }
        // The member pointer is copied into the lambda because `listed` and the table are gone
        // once this function returns.
        steps.push_back({listed.name, [check, item = listed.item] { return ((*check).*item)(); },
                         "see why the Firebird server does not answer (firebird.log)", ""});
    }
    steps.insert(steps.end(), more.begin(), more.end());

    // The client is loaded once, before the items that use it run side by side.
    result.items.push_back(folderOpen ? checkItem("client library", CheckState::Unknown, "not loaded: " + unloaded,
                                                  place.programFolderHint)
                                      : check->clientLibrary());
    for (auto& item : runCheckSteps(steps, options.stepLimit, begin))
        result.items.push_back(std::move(item));
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return result;
}

int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const std::string& stationQuery,
                    const std::vector<CheckStep>& more, const CheckOptions& options, std::ostream& out)
{
    CheckedStation checked = checkStation(place, admin, stationQuery, more, options);
    // Made before the report is written, since the next statement moves the items away.
    const std::string prometheus =
        options.prometheusFile.empty() ? std::string() : prometheusText(checked.items, checked.seconds, checked.at);
    // Written before the Prometheus file is tried, so a failure there does not cost the reader the
    // report.
    const int status = writeCheckReport(std::move(checked.items), checked.seconds, options.json, out);
    if (options.prometheusFile.empty())
        return status;
    try {
        // Readable by the collector, which runs as a user of its own.
        writeWholeFile(options.prometheusFile, prometheus, WholeFileReaders::Everyone);
    } catch (const std::system_error& e) {
        std::cerr << kSetupProgram << ": the check's Prometheus file was not written: " << e.what() << std::endl;
        // Replaces the check's own status, even a CRITICAL one: a collector left with an old file
        // must not go unnoticed.
        return static_cast<int>(CheckState::Unknown);
    }
    return status;
}
