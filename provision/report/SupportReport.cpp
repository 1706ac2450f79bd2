/*
 * Builds the texts of a support report from results handed to it and from programs it runs on the
 * spot. supportReportFiles first writes the check, the versions and the file rights, then runs the
 * commands one after another against a single shared deadline. A command that could not run, ran
 * out of time or was cut leaves a note besides its part. The README lists those notes, so it is
 * composed after the last command although it comes first in the result. Contents pass through
 * withoutSecrets as the last step.
 */
#include "provision/report/SupportReport.h"

#include "provision/check/CheckReport.h"
#include "provision/setup/StationParts.h"
#include "provision/system/CommandOutput.h"
#include "provision/system/SecureFile.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace {

// No one program may take the whole of the report's time.
constexpr std::chrono::seconds kCommandLimit{20};

std::string timeText(std::time_t at, bool utc)
{
    // The _s functions take the result first and the time second, the _r ones the other way round.
    // The longer form, with " UTC", needs 24 bytes with its terminator.
    std::tm parts{};
#ifdef _WIN32
    utc ? gmtime_s(&parts, &at) : localtime_s(&parts, &at);
#else
    utc ? gmtime_r(&at, &parts) : localtime_r(&at, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string itemText(const std::vector<CheckItem>& items, const std::string& name)
{
    // The name must match exactly and the first match wins; a check without that item still gives
    // its line a text.
    for (const auto& item : items)
        if (item.name == name)
            return std::string(checkStateName(item.state)) + ": " + item.text;
    return "not in the check";
}

std::string versionsText(const ReportInput& input)
{
    // The Qt line is there only when the build defines STATION_QT_VERSION; the Firebird lines
    // repeat what the check found rather than asking again.
    return "rfid-scan-autobus-setup " + input.programVersion + "\n" +
#ifdef STATION_QT_VERSION
           "the station's Qt, as built: " STATION_QT_VERSION "\n" +
#endif
           "Firebird client library, as the station would load it: " + itemText(input.items, "client library") + "\n" +
           "Firebird server: " + itemText(input.items, "server") + "\n";
}

std::string filesText(const SetupPlace& place)
{
    std::string text;
    const std::pair<const char*, const std::string*> paths[] = {
        {"program folder", &place.programFolder},
        {"data folder", &place.dataFolder},
        {"database", &place.database},
        {"database, as the station opens it", &place.stationDatabase},
        {"lock file", &place.lockFile},
        {"table script", &place.schemaFile},
        {"login files' folder", &place.configFolder},
        {"station's login file", &place.credentialsFile},
        {"reader's login file", &place.readerCredentialsFile},
    };
    for (const auto& [what, path] : paths) {
        // A path that the place leaves empty gets no line at all, unlike one that is set but
        // missing on disk.
        if (path->empty())
            continue;
        text += std::string(what) + ": " + *path + "\n  ";
        // Caught for each path, so one that cannot be read costs its own line and not the report.
        // describeAccess returns before anything is appended, so a throw leaves no half-written
        // entry.
        try {
            switch (pathKind(*path)) {
            case PathKind::Missing:
                text += "not there";
                break;
            case PathKind::Link:
                // For a link the target is shown and not its access; "?" stands in when linkTarget
                // gives none.
                text += "a link to " + linkTarget(*path).value_or("?");
                break;
            case PathKind::Other:
                text += "a special file, " + describeAccess(*path);
                break;
            case PathKind::File:
            case PathKind::Folder:
                text += describeAccess(*path);
                break;
            }
        } catch (const std::exception& e) {
            text += std::string("cannot be read: ") + e.what();
        }
        text += "\n";
    }
    // A try of its own, so that a failure here keeps the paths already listed above.
    try {
        const auto problems = provisioning::programFolderProblems(place);
        text += "\nwho else may change the program's folder: " + std::string(problems.empty() ? "no one" : "") + "\n";
        for (const auto& problem : problems)
            text += "  " + problem + "\n";
    } catch (const std::exception& e) {
        text += std::string("\nwho else may change the program's folder: cannot be read: ") + e.what() + "\n";
    }
    return text;
}

std::string commandLine(const std::vector<std::string>& argv)
{
    // For the reader's eye only: runCommand gets the argument list itself. An argument with a
    // space is put in single quotes, so the words of a format string are not taken for several
    // arguments.
    std::string line;
    for (const auto& arg : argv)
        line += (line.empty() ? "" : " ") + (arg.find(' ') == std::string::npos ? arg : "'" + arg + "'");
    return line;
}

// One part from a program of the system, with what became of it first.
ArchiveFile commandPart(const ReportCommand& command, std::chrono::steady_clock::time_point deadline,
                        std::vector<std::string>& notes)
{
    using Clock = std::chrono::steady_clock;
    std::string text = "# " + command.what + "\n# " + commandLine(command.argv) + "\n";
    // The cast drops fractions, so less than one millisecond left counts as none and the program
    // is not started.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        notes.push_back(command.file + ": not read, the report's time limit was reached");
        return {command.file, text + "# not run: the report's time limit was reached\n"};
    }
    const auto began = Clock::now();
    // The smaller limit holds: with 5 s left the command gets 5 s, with 60 s left it gets 20 s.
    const CommandOutput out = runCommand(command.argv, std::min<std::chrono::milliseconds>(left, kCommandLimit));
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    switch (out.outcome) {
    case CommandOutput::Outcome::NotStarted:
        notes.push_back(command.file + ": " + command.argv.front() + " could not run: " + out.problem);
        return {command.file, text + "# not run: " + out.problem + "\n"};
    case CommandOutput::Outcome::TimedOut:
        notes.push_back(command.file + ": ended at its time limit, after " + secondsText(took) + " s");
        text += "# ended at its time limit, after " + secondsText(took) + " s; what it printed before:\n";
        break;
    case CommandOutput::Outcome::Ended:
        // A failing exit status is written into the part but adds no note, so the README does not
        // count it as left out.
        text += "# exit status " + std::to_string(out.status) + ", in " + secondsText(took) + " s\n";
        break;
    }
    // Checked after the switch, since output may be cut whether the program ended or timed out.
    if (out.cut)
        notes.push_back(command.file + ": cut at " + std::to_string(kCommandOutputLimit) + " bytes");
    return {command.file, text + "\n" + out.output};
}

} // namespace

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets)
{
    for (const auto& secret : secrets) {
        // An empty string is found at every position, so replacing it would go on without end.
        if (secret.empty())
            continue;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "[password]");
    }
    return text;
}

std::vector<ArchiveFile> supportReportFiles(const ReportInput& input)
{
    std::ostringstream checkJson, checkText;
    writeCheckReport(input.items, input.checkSeconds, true, checkJson);
    writeCheckReport(input.items, input.checkSeconds, false, checkText);
    std::vector<ArchiveFile> parts{{"check.json", checkJson.str()},
                                   {"check.txt", checkText.str()},
                                   {"versions.txt", versionsText(input)},
                                   {"files.txt", filesText(input.place)}};
    std::vector<std::string> notes;
    // Each command uses up time that the later ones then lack, so the order of input.commands
    // decides which parts are lost first when time runs short.
    for (const auto& command : input.commands)
        parts.push_back(commandPart(command, input.deadline, notes));

    // The time is given in local time and in UTC, so that it can be matched with logs kept in
    // either. The log's start is counted back in seconds: 7 days are 604800.
    std::string readme = "Support report of an RFID Scan Autobus station, made by rfid-scan-autobus-setup " +
                         input.programVersion + " --report\non " + timeText(input.now, false) + " (" +
                         timeText(input.now, true) + "), the system's log since " +
                         timeText(input.now - static_cast<std::time_t>(input.sinceDays * 86400), false) +
                         ". It changed nothing on the station and holds no password.\n\n";
    readme += "check.json, check.txt  rfid-scan-autobus-setup --check, as JSON and as text (" +
              secondsText(input.checkSeconds) + " s)\n";
    readme += "versions.txt           this program, the station's Qt, the Firebird client and server\n";
    readme += "files.txt              the owners and modes (access lists) of the station's files\n";
    // Pads the name to column 23, where the fixed lines above start their descriptions: "log.txt"
    // has 7 characters and gets 16 spaces. A name of 23 or more still gets one.
    for (const auto& command : input.commands)
        readme += command.file + std::string(command.file.size() < 23 ? 23 - command.file.size() : 1, ' ') +
                  command.what + "\n";
    readme += "\n" + std::string(notes.empty() ? "Every part was read in full.\n" : "Left out or cut short:\n");
    for (const auto& note : notes)
        readme += "  " + note + "\n";

    // Local time again, for the folder's name. With its closing slash the name takes 36 bytes,
    // which leaves 64 for a part's name within the archive's limit of 100.
    std::tm parts_{};
    const std::time_t now = input.now;
#ifdef _WIN32
    localtime_s(&parts_, &now);
#else
    localtime_r(&now, &parts_);
#endif
    char folder[64];
    std::strftime(folder, sizeof folder, "rfid-station-report-%Y%m%d-%H%M%S/", &parts_);
    std::vector<ArchiveFile> files{{std::string(folder) + "README.txt", readme}};
    // Only the content is moved out of a part; its name is copied behind the folder's and is not
    // searched for secrets.
    for (auto& part : parts)
        files.push_back({folder + part.name, withoutSecrets(std::move(part.content), input.secrets)});
    // The README is searched too, since its notes may carry a system's error text.
    files.front().content = withoutSecrets(std::move(files.front().content), input.secrets);
    return files;
}
