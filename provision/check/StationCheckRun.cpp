#include "provision/check/StationCheckRun.h"

#include "provision/check/CheckReport.h"
#include "provision/check/PrometheusReport.h"
#include "provision/setup/ProgramName.h"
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
    const auto begin = Clock::now();
    auto check = std::make_shared<StationCheck>(place, options.limits, admin, stationQuery);
    using Item = CheckItem (StationCheck::*)() const;
    const std::vector<std::pair<std::string, Item>> items{{"server", &StationCheck::server},
                                                          {"database", &StationCheck::database},
                                                          {"pending look-up", &StationCheck::pendingLookUp},
                                                          {"station's login", &StationCheck::stationLogin},
                                                          {"reader's login", &StationCheck::readerLogin},
                                                          {"PUBLIC", &StationCheck::everyone},
                                                          {"files", &StationCheck::files},
                                                          {"operators", &StationCheck::group},
                                                          {"pending scans", &StationCheck::pending},
                                                          {"free space", &StationCheck::space}};
    std::vector<CheckStep> steps;
    for (const auto& [name, item] : items)
        steps.push_back({name, [check, item = item] { return ((*check).*item)(); },
                         "see why the Firebird server does not answer (firebird.log)", ""});
    steps.insert(steps.end(), more.begin(), more.end());

    // The client is loaded once, before the items that use it run side by side.
    result.items.push_back(check->clientLibrary());
    for (auto& item : runCheckSteps(steps, options.stepLimit, begin))
        result.items.push_back(std::move(item));
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return result;
}

int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const std::string& stationQuery,
                    const std::vector<CheckStep>& more, const CheckOptions& options, std::ostream& out)
{
    CheckedStation checked = checkStation(place, admin, stationQuery, more, options);
    const std::string prometheus =
        options.prometheusFile.empty() ? std::string() : prometheusText(checked.items, checked.seconds, checked.at);
    const int status = writeCheckReport(std::move(checked.items), checked.seconds, options.json, out);
    if (options.prometheusFile.empty())
        return status;
    try {
        // Readable by the collector, which runs as a user of its own.
        writeWholeFile(options.prometheusFile, prometheus, WholeFileReaders::Everyone);
    } catch (const std::system_error& e) {
        std::cerr << kSetupProgram << ": the check's Prometheus file was not written: " << e.what() << std::endl;
        return static_cast<int>(CheckState::Unknown);
    }
    return status;
}
