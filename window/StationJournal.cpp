/*
 * Filters the station's activity lines, operator boxes and press outcomes into log entries and
 * hands them to a replaceable writer. A Press object brackets one press: its constructor sets the
 * identifier that lines and boxes written meanwhile carry, its methods only collect facts, and its
 * destructor turns them into the closing entry. Every entry goes through write(), which masks card
 * codes in the message, so cards() has to be called before text that may quote them. The first
 * writer failure is remembered and reported back through the next logLine().
 */
#include "window/StationJournal.h"

#include <cstdio>
#include <random>
#include <utility>

namespace {

// The controller's notification of the upload's reply, which holds what the
// service answered per scan, and whatever else the service put there.
const std::string kReplyLine = "Risposta ricevuta: ";

// Shorter codes cannot be told from the rest of a line's text (a count, a
// bus's id); none of the reader's cards has one.
constexpr std::size_t kShortestCardCode = 4;

// The function-local static is built on first use, so the slot exists however early install() or
// current() is called.
std::shared_ptr<StationJournal>& installed()
{
    static std::shared_ptr<StationJournal> journal;
    return journal;
}

// Sixteen hexadecimal digits, 64 random bits, make a repeated identifier unlikely without keeping
// a counter between runs.
std::string newPressId()
{
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string id;
    for (int i = 0; i < 16; ++i)
        id += "0123456789abcdef"[digit(random)];
    return id;
}

} // namespace

// Searching backwards from position 0 can match only at the start, so "Nessun Errore" does not
// count as an error line.
bool isErrorLine(const std::string& text) { return text.rfind("ERRORE", 0) == 0 || text.rfind("Errore", 0) == 0; }

StationJournal::StationJournal(Writer writer) : writer_(std::move(writer)) {}

std::shared_ptr<StationJournal> StationJournal::ofSystem()
{
    return std::make_shared<StationJournal>(
        [](const LogEntry& entry) { return writeSystemLog(kStationLogName, entry); });
}

std::shared_ptr<StationJournal> StationJournal::install(std::shared_ptr<StationJournal> journal)
{
    return std::exchange(installed(), std::move(journal));
}

StationJournal* StationJournal::current() { return installed().get(); }

void StationJournal::write(LogEntry entry, const std::string& press)
{
    entry.message = withoutCards(std::move(entry.message));
    if (!press.empty())
        entry.fields.insert(entry.fields.begin(), {"RFID_PRESS", press});
    // Only the first problem is kept and printed, but the writer is still tried for every later
    // entry.
    if (auto problem = writer_(entry); problem && !missing_) {
        missing_ = std::move(problem);
        // For the session's own log too: the window's log is hidden.
        std::fprintf(stderr, "station: the system's log is not there (%s); the station goes on without it\n",
                     missing_->c_str());
    }
}

std::string StationJournal::withoutCards(std::string text) const
{
    for (const std::string& code : cards_) {
        if (code.size() < kShortestCardCode)
            continue;
        for (std::size_t at = text.find(code); at != std::string::npos; at = text.find(code, at))
            text.replace(at, code.size(), "[codice carta]");
    }
    return text;
}

std::optional<std::string> StationJournal::logLine(const std::string& text)
{
    const bool error = isErrorLine(text);
    // Any activity line breaks the tie to a failed press, so a later, unrelated error box is not
    // attributed to it.
    failedPress_.clear();
    // A reply of 120 bytes is written as "Risposta ricevuta: 120 byte, ..."; the size leaves out
    // the prefix.
    if (text.rfind(kReplyLine, 0) == 0)
        write({LogPriority::Info,
               kReplyLine + std::to_string(text.size() - kReplyLine.size()) +
                   " byte, che restano nel registro della finestra",
               {}},
              press_);
    else
        write({error ? LogPriority::Error : LogPriority::Info, text, {}}, press_);
    if (!missing_ || told_)
        return std::nullopt;
    told_ = true;
    return "Registro di sistema non disponibile (" + *missing_ + "): queste righe restano solo qui";
}

void StationJournal::boxShown(bool error, const std::string& text)
{
    // A running press comes first; between presses only an error box borrows the failed press's
    // identifier, and clearing it below limits that to one box.
    const std::string press = press_.empty() && error ? failedPress_ : press_;
    failedPress_.clear();
    write({error ? LogPriority::Error : LogPriority::Info,
           (error ? "Finestra di errore: " : "Messaggio all'operatore: ") + text,
           {}},
          press);
}

// The pointer is not owning: the journal must outlive the press, even if install() replaces it
// meanwhile.
StationJournal::Press::Press(StationJournal* journal) : journal_(journal)
{
    if (journal_) {
        journal_->press_ = newPressId();
        journal_->failedPress_.clear();
    }
}

void StationJournal::Press::cards(std::vector<std::string> codes)
{
    if (journal_)
        journal_->cards_ = std::move(codes);
}

void StationJournal::Press::refused(const std::string& reason) { refused_ = reason; }

void StationJournal::Press::sending(std::size_t scans, const std::string& bus, const std::string& line)
{
    scans_ = scans;
    bus_ = bus;
    line_ = line;
}

void StationJournal::Press::counted(const std::string& valid, const std::string& notValid)
{
    counts_.emplace(valid, notValid);
}

void StationJournal::Press::failed(const std::string& message) { failed_ = message; }

// Runs on every way out of the press, including an exception's unwinding. A failure outranks
// counts, so 12 scans answered 10 and 2 and then an error give "Pressione fallita dopo l'invio di
// 12 scansioni (10 valide, 2 non valide)" with outcome "failed".
StationJournal::Press::~Press()
{
    if (!journal_)
        return;
    const std::string sent = std::to_string(scans_.value_or(0));
    LogEntry entry;
    const std::string counts = counts_ ? counts_->first + " valide, " + counts_->second + " non valide" : std::string();
    if (failed_) {
        entry.priority = LogPriority::Error;
        entry.message = "Pressione fallita";
        if (counts_)
            entry.message += " dopo l'invio di " + sent + " scansioni (" + counts + ")";
        else if (scans_)
            entry.message += " con " + sent + " scansioni da inviare";
        entry.message += ": " + *failed_;
        entry.fields.push_back({"RFID_OUTCOME", "failed"});
    } else if (counts_) {
        entry.message = "Pressione riuscita: " + sent + " scansioni inviate, " + counts;
        entry.fields.push_back({"RFID_OUTCOME", "sent"});
    } else {
        // "interrotta" covers a press that ended with no refusal, counts or failure recorded.
        entry.message = "Pressione senza invio: " + refused_.value_or("interrotta");
        entry.fields.push_back({"RFID_OUTCOME", "refused"});
    }
    entry.fields.push_back({"RFID_SCANS_SENT", sent});
    if (counts_) {
        entry.fields.push_back({"RFID_VALID", counts_->first});
        entry.fields.push_back({"RFID_NOT_VALID", counts_->second});
    }
    if (scans_) {
        entry.fields.push_back({"RFID_BUS", bus_});
        entry.fields.push_back({"RFID_LINE", line_});
    }
    journal_->write(std::move(entry), journal_->press_);
    // The cards stay kept out until the next press: the error box that
    // follows quotes the error, which may quote what the service sent back.
    journal_->failedPress_ = failed_ ? journal_->press_ : std::string();
    // Cleared last, because both the entry and failedPress_ above still need the identifier.
    journal_->press_.clear();
}
