#include "provision/check/StationCheckRun.h"

#include "provision/check/CheckReport.h"

#include <memory>

int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const std::string& stationQuery,
                    const std::vector<CheckStep>& more, const CheckOptions& options, std::ostream& out)
{
    using Clock = std::chrono::steady_clock;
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
    std::vector<CheckItem> report{check->clientLibrary()};
    for (auto& item : runCheckSteps(steps, options.stepLimit, begin))
        report.push_back(std::move(item));
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    return writeCheckReport(std::move(report), took, options.json, out);
}
