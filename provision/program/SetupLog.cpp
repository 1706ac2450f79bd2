/*
 * Sends what a setup run does to a log writer as entries. The public calls each pick a priority
 * and an event word, and write() adds the run identifier drawn in the constructor. A writer that
 * reports a problem does not stop the run.
 */
#include "provision/program/SetupLog.h"

#include <random>
#include <utility>

SetupLog::SetupLog(Writer writer) : writer_(std::move(writer))
{
    std::random_device random;
    // Both ends count, so a draw is an index from 0 to 15, and sixteen draws give 64 random bits.
    std::uniform_int_distribution<unsigned> digit(0, 15);
    for (int i = 0; i < 16; ++i)
        run_ += "0123456789abcdef"[digit(random)];
}

SetupLog SetupLog::ofSystem()
{
    return SetupLog([](const LogEntry& entry) { return writeSystemLog(kSetupLogName, entry); });
}

void SetupLog::write(LogPriority priority, const std::string& message, const char* event, std::vector<LogField> more)
{
    LogEntry entry{priority, message, {{"RFID_SETUP_RUN", run_}, {"RFID_SETUP_EVENT", event}}};
    for (auto& field : more)
        entry.fields.push_back(std::move(field));
    // Only the first problem is kept: later failures do not replace it, and a later success does
    // not clear it.
    if (auto problem = writer_(entry); problem && !missing_)
        missing_ = std::move(problem);
}

void SetupLog::change(const std::string& text) { write(LogPriority::Info, text, "change"); }

void SetupLog::rotation(const std::string& user)
{
    write(LogPriority::Info, "gave " + user + " a new password", "rotation", {{"RFID_USER", user}});
}

void SetupLog::refusal(const std::string& text) { write(LogPriority::Error, text, "refusal"); }

void SetupLog::done(std::size_t changes)
{
    write(LogPriority::Info,
          changes == 0 ? "nothing to change: this station was already provisioned"
                       : "done: " + std::to_string(changes) + " change(s)",
          "done", {{"RFID_CHANGES", std::to_string(changes)}});
}
