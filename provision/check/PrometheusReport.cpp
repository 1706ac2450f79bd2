/*
 * Writes a check's items and figures as Prometheus gauges. The worst state and each item's state
 * come first, then the figures in the order the check report gives them, and last the time of the
 * check. A small table supplies names and help texts for the figures it knows; others get a name
 * made from their label and unit.
 */
#include "provision/check/PrometheusReport.h"

#include "provision/check/CheckReport.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

const char kPrefix[] = "rfid_station_";

struct Known {
    const char* label;
    const char* name; // without the prefix; empty: the label's, with its unit's
    const char* help;
};

// What each figure of the check means, and the counts' names, which have no
// unit to say what they count.
const Known kKnown[] = {
    {"free_space", "", "Free space where the database lies."},
    {"pending", "pending_scans", "Scans that wait to be sent to the bus service."},
    {"oldest_pending_age", "", "How long the oldest waiting scan has waited."},
    {"service_time", "", "How long the bus service took to answer both list requests."},
    {"check_time", "check_duration_seconds", "How long the whole check took."},
};

// The pointer leads into the static table, so it stays valid; null means that the label has no
// entry.
const Known* known(const std::string& label)
{
    for (const Known& k : kKnown)
        if (label == k.label)
            return &k;
    return nullptr;
}

// [a-zA-Z0-9_] only, as a metric's name must be.
std::string nameOf(const std::string& label)
{
    // Any other character becomes an underscore: "free space" gives "free_space". Different labels
    // can therefore end in the same name, which the caller has to handle.
    std::string name;
    for (const char c : label)
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return name;
}

std::string number(double value)
{
    // The text format spells these values its own way, so they are settled before the conversion
    // below.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    // to_chars gives the shortest text that reads back as the same double and ignores the locale,
    // so the decimal sign stays a point. 32 characters hold any double in this form.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Escapes what would end or break the quoted value: a quote and a backslash get a backslash before
// them, and a line break becomes the two characters \n.
std::string labelValue(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

void family(std::string& out, const std::string& name, const std::string& help)
{
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

} // namespace

std::string prometheusName(const CheckFigure& figure)
{
    const Known* k = known(figure.label);
    // A name in the table already holds its unit and is used whole: "pending" gives
    // rfid_station_pending_scans. "free_space" has an empty one, so its label and unit B give
    // rfid_station_free_space_bytes.
    if (k && *k->name)
        return kPrefix + std::string(k->name);
    const std::string unit = figure.unit == "s" ? "_seconds" : figure.unit == "B" ? "_bytes" : "";
    return kPrefix + nameOf(figure.label) + unit;
}

std::string prometheusText(const std::vector<CheckItem>& items, double seconds,
                           std::chrono::system_clock::time_point checkedAt)
{
    const std::string states = " (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)";
    std::string out;
    family(out, std::string(kPrefix) + "status", "The station's worst item" + states + ".");
    out += std::string(kPrefix) + "status " + std::to_string(static_cast<int>(worstState(items))) + "\n";
    family(out, std::string(kPrefix) + "item_status", "Each item of rfid-scan-autobus-setup --check" + states + ".");
    for (const auto& item : items)
        out += std::string(kPrefix) + "item_status{item=\"" + labelValue(item.name) + "\"} " +
               std::to_string(static_cast<int>(item.state)) + "\n";
    // A name once only: the format has no room for a family twice.
    std::set<std::string> named;
    for (const auto& figure : reportFigures(items, seconds)) {
        const std::string name = prometheusName(figure);
        // Of two figures with the same final name the first is kept and the later one dropped, its
        // value included.
        if (!named.insert(name).second)
            continue;
        const Known* k = known(figure.label);
        family(out, name, k ? k->help : "The check's figure " + figure.label + ".");
        out += name + " " + number(figure.value) + "\n";
    }
    const double at = std::chrono::duration<double>(checkedAt.time_since_epoch()).count();
    family(out, std::string(kPrefix) + "check_timestamp_seconds", "When the check ran, in seconds since 1970.");
    // Rounded to the millisecond, since the shortest text of the raw double would carry digits
    // finer than that.
    out += std::string(kPrefix) + "check_timestamp_seconds " + number(std::round(at * 1000) / 1000) + "\n";
    return out;
}
