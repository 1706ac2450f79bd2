/*
 * Builds two steps for the check's run, one for the station's lock and one for the bus service.
 * Building a step does no work: the lock is read and the service is asked only when the step's
 * function is called, which then returns a finished item.
 */
#include "provision/program/StationItems.h"

#include "app/StationLock.h"
#include "controller/AutobusController.h"
#include "provision/check/CheckReport.h"

#include <chrono>

namespace {

CheckItem busServiceItem(const std::string& url)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that a change of the system's time cannot distort the measured duration.
    const auto begin = Clock::now();
    CheckItem item = checkItem("bus service", CheckState::Ok, "");
    std::size_t buses = 0, lines = 0;
    // One try covers both requests: if either throws, the item turns critical and the counts go
    // unused.
    try {
        buses = RichiediListaAutobus(url).size();
        lines = RichiediListaLinee(url).size();
    } catch (const std::exception& e) {
        item.state = CheckState::Critical;
        item.text = url + " did not give both lists: " + e.what() + "; the station cannot press";
        item.action = "start the bus service, or see why " + url + " refuses";
    }
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    if (item.state == CheckState::Ok)
        item.text = url + " gave " + std::to_string(buses) + " bus(es) and " + std::to_string(lines) + " line(s) in " +
                    secondsText(took) + " s";
    // Added after a failure too, so the time spent before the error is still reported. The name
    // must match the one busServiceStep() gives.
    item.figures.push_back({"service_time", took, "s", "", ""});
    return item;
}

CheckItem stationRunningItem(const SetupPlace& place)
{
    std::string problem;
    const std::string lock = stationLockPath(place.stationDatabase);
    switch (stationRunning(lock, problem)) {
    case StationRunning::Yes:
        return checkItem("station", CheckState::Ok, "a station is running now (it holds " + lock + ")");
    case StationRunning::No:
        return checkItem("station", CheckState::Ok, "no station is running now");
    case StationRunning::CannotTell:
        break;
    }
    return checkItem("station", CheckState::Warning, "cannot tell whether a station runs: " + lock + ": " + problem,
                     "reinstall the package, which ships the lock file");
}

} // namespace

CheckStep stationRunningStep(const SetupPlace& place)
{
    // The place is captured by value, because the function may run after the caller's reference
    // has ended.
    return {"station", [place] { return stationRunningItem(place); },
            "see why the Firebird server does not answer (firebird.log)", ""};
}

CheckStep busServiceStep(const std::string& url)
{
    return {"bus service", [url] { return busServiceItem(url); },
            "see why the bus service does not answer: the station would wait for it, then fail", "service_time"};
}
