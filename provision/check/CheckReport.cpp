/*
 * Turns a finished list of check items into what monitoring reads, as plugin text or as one JSON
 * object, and gives back the exit status. The items' texts are first made single lines; then the
 * worst state, the collected figures and a summary are derived from them, and one of the two forms
 * is written. A check that could not run takes a shorter path to the same two forms. The helpers
 * for the worst state, the figures and the seconds' text are public, so that other reports can
 * agree with this one.
 */
#include "provision/check/CheckReport.h"

#include "json/Json.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

// One line each: the server's messages and some hints come in several, a
// line break and the next line's indent becoming one space.
std::string oneLine(const std::string& text)
{
    // A break is only remembered here and becomes a space when the next visible character arrives.
    // So "a\r\n  b" gives "a b", and breaks at the start or the end leave nothing behind.
    std::string flat;
    bool broken = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            broken = true;
        } else if (broken && c == ' ') {
            continue;
        } else {
            // No space is added at the very start or after one that is already there: "a \nb"
            // stays "a b".
            if (broken && !flat.empty() && flat.back() != ' ')
                flat += ' ';
            broken = false;
            flat += c;
        }
    }
    return flat;
}

// Monitoring reads everything after a '|' as performance data, on the first
// line and on any other: in the text report a '|' of an item's text (a
// server's message, a path) becomes a broken bar. The JSON keeps it.
std::string withoutBars(const std::string& text)
{
    std::string plain;
    for (const char c : text)
        if (c == '|')
            plain += "\xC2\xA6"; // U+00A6
        else
            plain += c;
    return plain;
}

json::Value textValue(const std::string& text) { return json::Value::string(text); }

// Builds the whole object before writing it, followed by a line break. Texts go in as they came,
// bars included, and the state is given both by name and as its exit status.
void writeJson(std::ostream& out, CheckState worst, const std::string& summary, double took,
               const std::vector<CheckItem>& items, const std::vector<CheckFigure>& figures)
{
    json::Value root = json::Value::object();
    root.add("state", textValue(checkStateName(worst)));
    root.add("status", json::Value::number(std::to_string(static_cast<int>(worst))));
    root.add("summary", textValue(summary));
    root.add("seconds", json::Value::number(secondsText(took)));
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
        // 17 significant digits are enough to read the same double back, unlike the rounded
        // figures of the text report.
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

std::string secondsText(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string figureText(const CheckFigure& f)
{
    char value[64];
    // Bytes and counts print without decimals: 5000000000 bytes with a warning range become
    // 'free_space'=5000000000B;1073741824:; where the empty critical range still keeps its
    // semicolon.
    std::snprintf(value, sizeof value, f.unit == "s" ? "%.3f" : "%.0f", f.value);
    return "'" + f.label + "'=" + value + f.unit + ";" + f.warn + ";" + f.crit;
}

CheckState worstState(const std::vector<CheckItem>& items)
{
    // Starts from OK, so an empty list counts as OK.
    CheckState worst = CheckState::Ok;
    for (const auto& item : items)
        worst = worse(worst, item.state);
    return worst;
}

std::vector<CheckFigure> reportFigures(const std::vector<CheckItem>& items, double seconds)
{
    std::vector<CheckFigure> figures;
    for (const auto& item : items)
        figures.insert(figures.end(), item.figures.begin(), item.figures.end());
    figures.push_back({"check_time", seconds, "s", "", ""});
    return figures;
}

int writeCheckReport(std::vector<CheckItem> items, double took, bool json, std::ostream& out)
{
    // Done before the summary is built, because the summary copies an item's text and must fit on
    // the report's first line.
    for (auto& item : items) {
        item.text = oneLine(item.text);
        item.action = oneLine(item.action);
    }
    const CheckState worst = worstState(items);
    const std::vector<CheckFigure> figures = reportFigures(items, took);
    const auto notOk = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const CheckItem& item) { return item.state != CheckState::Ok; }));
    // The first line says the worst state and why: its first item.
    std::string summary = "all " + std::to_string(items.size()) + " items OK";
    // With one WARNING followed by two CRITICAL items, the first CRITICAL gives the summary, which
    // ends in "(and 2 more not OK)". When nothing is wrong, notOk is 0 and the text set above
    // stays.
    for (const auto& item : items)
        if (notOk > 0 && item.state == worst) {
            summary = item.name + ": " + item.text;
            if (notOk > 1)
                summary += " (and " + std::to_string(notOk - 1) + " more not OK)";
            break;
        }

    if (json) {
        writeJson(out, worst, summary, took, items, figures);
    } else {
        // The bar written here opens the performance data, which is why the summary before it must
        // not contain one.
        out << "RFID STATION " << checkStateName(worst) << " - " << withoutBars(summary) << " |";
        for (const auto& f : figures)
            out << " " << figureText(f);
        out << "\n";
        for (const auto& item : items) {
            char state[16];
            // Padded to eight characters, the length of "CRITICAL", so that the names line up; the
            // nine spaces before an action's arrow bring it under the name.
            std::snprintf(state, sizeof state, "%-8s", checkStateName(item.state));
            out << state << " " << withoutBars(item.name) << ": " << withoutBars(item.text) << "\n";
            if (!item.action.empty())
                out << "         -> " << withoutBars(item.action) << "\n";
        }
    }
    out.flush();
    return static_cast<int>(worst);
}

// No items or figures exist here, so the text form has no bar and no performance data, and the
// JSON form has empty lists and 0.000 seconds.
int writeCheckRefusal(const std::string& why, bool json, std::ostream& out)
{
    const std::string line = oneLine(why);
    if (json)
        writeJson(out, CheckState::Unknown, line, 0, {}, {});
    else
        out << "RFID STATION " << checkStateName(CheckState::Unknown) << " - " << withoutBars(line) << "\n";
    out.flush();
    return static_cast<int>(CheckState::Unknown);
}
