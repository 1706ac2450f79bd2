#pragma once
// What of the station's activity goes to the system's log as well, where
// an administrator finds it afterwards ("yesterday afternoon the scans did
// not go"): every line of the activity log but those that carry card codes,
// and every box the operator was shown. Card codes are personal data and
// the system's log keeps them for months, so the upload's JSON and the
// service's reply stay in the window alone; in their place goes one entry
// per press with its counts and outcome. Every entry of a press carries the
// press's identifier (RFID_PRESS), which ties them together.
//
// The window's own log is not changed by any of this, but for one line:
// where the system's log is not there, the station works on and says so
// once in it.
#include "platform/SystemLog.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StationJournal {
public:
    // Hands one entry on; absent when it was taken, otherwise why not.
    using Writer = std::function<std::optional<std::string>(const LogEntry&)>;

    explicit StationJournal(Writer writer);
    // The system's log, under the station's name (kStationLogName).
    static std::shared_ptr<StationJournal> ofSystem();

    // The journal that the window's log and its boxes write to: none until
    // one is installed (the station program installs the system's, a test
    // its own). Returns the one it replaces.
    static std::shared_ptr<StationJournal> install(std::shared_ptr<StationJournal> journal);
    static StationJournal* current();

    // A line of the activity log, its text without the time stamp. Returns
    // a line for the activity log itself the first time the system's log
    // turned out not to be there, once a run.
    std::optional<std::string> logLine(const std::string& text);
    // A box that the operator was shown: the error box or a refusal.
    void boxShown(bool error, const std::string& text);

    // One press of the main button, from its start to its end, which
    // writes the press's own entry: the scans sent, the valid and not valid
    // counts when the service gave them, and the outcome. A null journal
    // makes it do nothing.
    class Press {
    public:
        explicit Press(StationJournal* journal);
        ~Press();
        Press(const Press&) = delete;
        Press& operator=(const Press&) = delete;

        // The pending scans' card codes, never to be written while the
        // press lasts.
        void cards(std::vector<std::string> codes);
        // The press ends at a message to the operator, sending nothing.
        void refused(const std::string& reason);
        // The upload of `scans` scans for this bus and line begins.
        void sending(std::size_t scans, const std::string& bus, const std::string& line);
        // The service's verdicts, as counted.
        void counted(const std::string& valid, const std::string& notValid);
        // An error ends the press; it goes on to the error box.
        void failed(const std::string& message);

    private:
        StationJournal* journal_;
        std::optional<std::size_t> scans_;
        std::string bus_, line_;
        std::optional<std::pair<std::string, std::string>> counts_;
        std::optional<std::string> refused_, failed_;
    };

private:
    void write(LogEntry entry, const std::string& press);
    std::string withoutCards(std::string text) const;

    Writer writer_;
    std::string press_; // the running press's identifier; empty between presses
    // A press that an error ended: the error box that the dispatch shows
    // right after is the press's, though the press is over by then.
    std::string failedPress_;
    std::vector<std::string> cards_; // the running press's card codes
    std::optional<std::string> missing_;
    bool told_ = false;
};

// Whether a line of the activity log tells of an error, as the station's
// notifications and the window's own errors begin: "ERRORE", "Errore".
bool isErrorLine(const std::string& text);
