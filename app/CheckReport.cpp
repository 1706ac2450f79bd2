/*
 * Runs the checks side by side and turns their results into one report and an exit status. The
 * client library is checked first, on the calling thread; each remaining item then gets a detached
 * thread, which leaves its result in a Running shared with the collector. Results are collected in
 * starting order against a single deadline, and an item that misses it is replaced by a critical
 * one. The texts are then flattened to one line, the worst state and the figures gathered, and the
 * whole written as plugin text or JSON.
 */
#include "app/CheckReport.h"

#include "app/StationLock.h"
#include "controller/AutobusController.h"
#include "json/Json.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An item run on a thread of its own, so that one that hangs (a server that
// takes the connection and never answers) holds up nothing else.
struct Running {
    // Guards result, which the item's thread writes and the collector reads.
    std::mutex mutex;
    std::condition_variable done;
    // Empty until the work has ended. The collector waits on this and not on the notification
    // alone, so an item that ends before anyone waits is not missed.
    std::optional<CheckItem> result;
};

// Thread and caller both own the Running, so a thread that ends after the caller has given up
// still writes into live memory. A std::exception from the work becomes an Unknown item under the
// given name; work must throw nothing else, since that would leave the thread and end the process.
std::shared_ptr<Running> start(std::string name, std::function<CheckItem()> work)
{
    auto running = std::make_shared<Running>();
    std::thread([running, name = std::move(name), work = std::move(work)] {
        CheckItem item;
        try {
            item = work();
        } catch (const std::exception& e) {
            item = {name, CheckState::Unknown, e.what(), {}, {}};
        }
        // Locked only once the work is over: held during the work, it would keep the collector
        // blocked on the mutex past its deadline.
        const std::lock_guard lock(running->mutex);
        running->result = std::move(item);
        running->done.notify_all();
    }).detach();
    return running;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

CheckItem busService(const std::string& url)
{
    // The station's own requests, with its own limits, answers and counts.
    const auto begin = Clock::now();
    // Starts as Ok, and only an exception from either request changes that; if the first throws,
    // the second is not made.
    CheckItem item{"bus service", CheckState::Ok, "", "", {}};
    std::size_t buses = 0, lines = 0;
    try {
        buses = RichiediListaAutobus(url).size();
        lines = RichiediListaLinee(url).size();
    } catch (const std::exception& e) {
        item.state = CheckState::Critical;
        item.text = url + " did not give both lists: " + e.what() + "; the station cannot press";
        item.action = "start the bus service, or see why " + url + " refuses";
    }
    // Measured after a failure too, so service_time is reported either way.
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    if (item.state == CheckState::Ok)
        item.text = url + " gave " + std::to_string(buses) + " bus(es) and " + std::to_string(lines) + " line(s) in " +
                    seconds(took) + " s";
    item.figures.push_back({"service_time", took, "s", "", ""});
    return item;
}

// Running and not running are both Ok, since the item only informs; being unable to tell is what
// makes it a warning.
CheckItem stationRunningItem(const SetupPlace& place)
{
    std::string problem;
    const std::string lock = stationLockPath(place.stationDatabase);
    switch (stationRunning(lock, problem)) {
    case StationRunning::Yes:
        return {"station", CheckState::Ok, "a station is running now (it holds " + lock + ")", "", {}};
    case StationRunning::No:
        return {"station", CheckState::Ok, "no station is running now", "", {}};
    case StationRunning::CannotTell:
        break;
    }
    return {"station",
            CheckState::Warning,
            "cannot tell whether a station runs: " + lock + ": " + problem,
            "reinstall the package, which ships the lock file",
            {}};
}

// One line each: the server's messages and some hints come in several, a
// line break and the next line's indent becoming one space.
std::string oneLine(const std::string& text)
{
    std::string flat;
    // Set by a line break and kept through further breaks and the spaces after them, so "a\n\n  b"
    // becomes "a b". Spaces within a line are kept.
    bool broken = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            broken = true;
        } else if (broken && c == ' ') {
            continue;
        } else {
            // The space is added only when more text follows, so a trailing break leaves nothing,
            // a leading one adds nothing, and "a \nb" does not get two spaces.
            if (broken && !flat.empty() && flat.back() != ' ')
                flat += ' ';
            broken = false;
            flat += c;
        }
    }
    return flat;
}

// One entry of performance data: check_time of 1.5 s without limits becomes 'check_time'=1.500s;;
// and a figure in another unit is printed without decimals.
std::string figureText(const CheckFigure& f)
{
    char value[64];
    std::snprintf(value, sizeof value, f.unit == "s" ? "%.3f" : "%.0f", f.value);
    return "'" + f.label + "'=" + value + f.unit + ";" + f.warn + ";" + f.crit;
}

json::Value textValue(const std::string& text) { return json::Value::string(text); }

void writeJson(std::ostream& out, CheckState worst, const std::string& summary, double took,
               const std::vector<CheckItem>& items, const std::vector<CheckFigure>& figures)
{
    json::Value root = json::Value::object();
    root.add("state", textValue(checkStateName(worst)));
    root.add("status", json::Value::number(std::to_string(static_cast<int>(worst))));
    root.add("summary", textValue(summary));
    root.add("seconds", json::Value::number(seconds(took)));
    json::Value list = json::Value::array();
    for (const auto& item : items) {
        json::Value entry = json::Value::object();
        entry.add("name", textValue(item.name));
        entry.add("state", textValue(checkStateName(item.state)));
        entry.add("text", textValue(item.text));
        entry.add("action", textValue(item.action));
        list.append(std::move(entry));
    }
    root.add("items", std::move(list));
    json::Value perf = json::Value::array();
    for (const auto& f : figures) {
        json::Value entry = json::Value::object();
        entry.add("label", textValue(f.label));
        char value[64];
        // Seventeen significant digits are enough to read back the very same double.
        std::snprintf(value, sizeof value, "%.17g", f.value);
        entry.add("value", json::Value::number(value));
        entry.add("unit", textValue(f.unit));
        entry.add("warn", textValue(f.warn));
        entry.add("crit", textValue(f.crit));
        perf.append(std::move(entry));
    }
    root.add("perfdata", std::move(perf));
    out << json::write(root) << "\n";
}

} // namespace

int runStationCheck(const SetupPlace& place, const std::optional<AdminLogin>& admin, const CheckOptions& options,
                    std::ostream& out)
{
    const auto begin = Clock::now();
    // Shared with the threads, so one still running after this function returns keeps the object
    // it works on.
    auto check = std::make_shared<StationCheck>(place, options.limits, admin, TAutobusController::kSqlRiceviScansioni);
    using Item = CheckItem (StationCheck::*)() const;
    // The order here is the order of the report, whichever thread ends first. The name also labels
    // an item that throws or comes too late.
    const std::vector<std::pair<std::string, Item>> steps{{"server", &StationCheck::server},
                                                          {"database", &StationCheck::database},
                                                          {"pending look-up", &StationCheck::pendingLookUp},
                                                          {"station's login", &StationCheck::stationLogin},
                                                          {"reader's login", &StationCheck::readerLogin},
                                                          {"PUBLIC", &StationCheck::everyone},
                                                          {"files", &StationCheck::files},
                                                          {"operators", &StationCheck::group},
                                                          {"pending scans", &StationCheck::pending},
                                                          {"free space", &StationCheck::space}};
    // The client is loaded once, before the items that use it run side by side.
    const CheckItem client = check->clientLibrary();
    std::vector<std::pair<std::string, std::shared_ptr<Running>>> running;
    for (const auto& [name, step] : steps)
        running.emplace_back(name, start(name, [check, step = step] { return ((*check).*step)(); }));
    // The place and the URL are captured by value, because these threads may outlast the caller's
    // objects.
    running.emplace_back("station", start("station", [place] { return stationRunningItem(place); }));
    running.emplace_back("bus service", start("bus service", [url = options.serviceUrl] { return busService(url); }));

    std::vector<CheckItem> items{client};
    // One deadline for all, counted from before the client was loaded. With a limit of 10 s, a
    // load of 2 s leaves the items 8 s, and if all twelve threads hang the wait still ends at
    // about 10 s, not 120.
    const auto deadline = begin + options.stepLimit;
    const double limitSeconds = std::chrono::duration<double>(options.stepLimit).count();
    for (auto& [name, r] : running) {
        std::unique_lock lock(r->mutex);
        // Once the deadline has passed this still tests the result before giving up, so an item
        // that ended while an earlier one was being waited for is collected normally.
        if (r->done.wait_until(lock, deadline, [&] { return r->result.has_value(); })) {
            items.push_back(*r->result);
        } else {
            CheckItem late{name, CheckState::Critical, "no answer within " + seconds(limitSeconds) + " s", "", {}};
            late.action = name == "bus service" ? "see why the bus service does not answer: the station would wait "
                                                  "for it, then fail"
                                                : "see why the Firebird server does not answer (firebird.log)";
            // The limit stands in for the time, so the performance data has a service_time even
            // when the service never answers.
            if (name == "bus service")
                late.figures.push_back({"service_time", limitSeconds, "s", "", ""});
            items.push_back(std::move(late));
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();

    // Done before the summary is built from these texts, as both it and the item lines must stay
    // on one line.
    for (auto& item : items) {
        item.text = oneLine(item.text);
        item.action = oneLine(item.action);
    }
    CheckState worst = CheckState::Ok;
    std::vector<CheckFigure> figures;
    std::size_t notOk = 0;
    for (const auto& item : items) {
        worst = worse(worst, item.state);
        notOk += item.state != CheckState::Ok;
        figures.insert(figures.end(), item.figures.begin(), item.figures.end());
    }
    // Belongs to no item, so it is added after theirs.
    figures.push_back({"check_time", took, "s", "", ""});
    // The first line says the worst state and why: its first item.
    std::string summary = "all " + std::to_string(items.size()) + " items OK";
    // Without the notOk test an all-Ok run would match its first item and lose the "all 13 items
    // OK" summary. With one critical item and two warnings, the critical one is quoted, followed
    // by "(and 2 more not OK)".
    for (const auto& item : items)
        if (notOk > 0 && item.state == worst) {
            summary = item.name + ": " + item.text;
            if (notOk > 1)
                summary += " (and " + std::to_string(notOk - 1) + " more not OK)";
            break;
        }

    if (options.json) {
        writeJson(out, worst, summary, took, items, figures);
    } else {
        out << "RFID STATION " << checkStateName(worst) << " - " << summary << " |";
        for (const auto& f : figures)
            out << " " << figureText(f);
        out << "\n";
        for (const auto& item : items) {
            char state[16];
            // The state is padded to 8 columns; with the space after it that makes 9, the indent
            // of the action line below.
            std::snprintf(state, sizeof state, "%-8s", checkStateName(item.state));
            out << state << " " << item.name << ": " << item.text << "\n";
            if (!item.action.empty())
                out << "         -> " << item.action << "\n";
        }
    }
    // The caller ends the process at once, which could lose output still buffered.
    out.flush();
    return static_cast<int>(worst);
}
