// What the station hands to the system's log: through a journal of the
// test's own that records every entry, or refuses them all as a system
// without one does. tests/scripts/journal_test.sh sends the same to a real
// journal.
#include "support/WindowTestSupport.h"

#include "window/Pause.h"
#include "window/StationApplication.h"
#include "window/StationJournal.h"

#include <algorithm>
#include <map>
#include <regex>

namespace {

// Installs a journal that records what it is handed, for as long as it
// lives; with `missing` set it refuses each entry, as sd_journal_send does
// where no journal runs.
class RecordedJournal {
public:
    explicit RecordedJournal(bool missing = false)
    {
        previous_ = StationJournal::install(
            std::make_shared<StationJournal>([this, missing](const LogEntry& entry) -> std::optional<std::string> {
                entries.push_back(entry);
                if (missing)
                    return "the journal did not take it: No such file or directory";
                return std::nullopt;
            }));
    }
    ~RecordedJournal() { StationJournal::install(std::move(previous_)); }
    RecordedJournal(const RecordedJournal&) = delete;
    RecordedJournal& operator=(const RecordedJournal&) = delete;

    std::vector<LogEntry> entries;

private:
    std::shared_ptr<StationJournal> previous_;
};

std::map<std::string, std::string> fieldsOf(const LogEntry& entry)
{
    std::map<std::string, std::string> fields;
    for (const auto& field : entry.fields)
        fields[field.name] = field.value;
    return fields;
}

Lines messagesOf(const std::vector<LogEntry>& entries)
{
    Lines messages;
    for (const auto& entry : entries)
        messages.push_back(entry.message);
    return messages;
}

// Every text of every entry, where a card code must not be.
std::string everythingIn(const std::vector<LogEntry>& entries)
{
    std::string all;
    for (const auto& entry : entries) {
        all += entry.message + "\n";
        for (const auto& field : entry.fields)
            all += field.name + "=" + field.value + "\n";
    }
    return all;
}

std::string verdict(const std::string& id, const char* negativo, const std::string& card = {})
{
    // A service may echo what it was sent; the station reads only these two keys.
    return R"({"id":")" + id + R"(","negativo":")" + negativo + "\"" +
           (card.empty() ? std::string() : R"(,"codice_card":")" + card + "\"") + "}";
}

class SystemLog : public StationWindow {
public:
    SystemLog()
    {
        previousPause_ = setPause([](std::chrono::milliseconds) {});
    }
    ~SystemLog() override { setPause(std::move(previousPause_)); }

    void open(int bus = 1, int line = 0)
    {
        form = start();
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        form->EListaAutobus->setCurrentIndex(bus);
        form->EListaLinee->setCurrentIndex(line);
    }

    // A press as the operator's click makes it: an error that leaves the
    // handler goes to the error box. The entries it added.
    std::vector<LogEntry> press(RecordedJournal& journal)
    {
        const std::size_t before = journal.entries.size();
        StationApplication::runHandler([this] { form->BEseguiScansioneClick(form->BEseguiScansione); });
        return {journal.entries.begin() + static_cast<std::ptrdiff_t>(before), journal.entries.end()};
    }

    Lines counters() const { return {text(form->LabelContPositivo), text(form->LabelContNegativo)}; }

    std::unique_ptr<TForm1> form;

private:
    PauseFunction previousPause_;
};

const std::string kCards[] = {"04A1B2C3D4", "04FFEE0011", "04AB"};

TEST_F(SystemLog, APressGoesThereTiedByItsIdentifierWithItsCountsAndWithoutItsCardCodes)
{
    RecordedJournal journal;
    ASSERT_NO_FATAL_FAILURE(open());
    const std::size_t atStart = journal.entries.size();
    const std::string a = db->addScan(kCards[0]), b = db->addScan(kCards[1]), c = db->addScan(kCards[2]);
    const std::string reply =
        "[" + verdict(a, "NO", kCards[0]) + "," + verdict(b, "SI", kCards[1]) + "," + verdict(c, "NO", kCards[2]) + "]";
    uploadReply = ok(reply);

    const std::vector<LogEntry> entries = press(journal);

    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    ASSERT_EQ(counters(), (Lines{"2", "1"}));
    // What the box shows, but the JSON and the reply; then the press's own.
    EXPECT_EQ(
        messagesOf(entries),
        (Lines{"Inizio recupero lista scansioni", "Scansioni recuperate: 3", "Dati inviati con successo",
               "Risposta ricevuta: " + std::to_string(reply.size()) + " byte, che restano nel registro della finestra",
               "Inizio recupero lista scansioni", "Scansioni recuperate: 0",
               "Pressione riuscita: 3 scansioni inviate, 2 valide, 1 non valide"}));
    const std::string id = fieldsOf(entries.front())["RFID_PRESS"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{16}"))) << id;
    for (const auto& entry : entries) {
        EXPECT_EQ(fieldsOf(entry)["RFID_PRESS"], id) << entry.message;
        EXPECT_EQ(entry.priority, LogPriority::Info) << entry.message;
    }
    EXPECT_EQ(fieldsOf(entries.back()), (std::map<std::string, std::string>{{"RFID_PRESS", id},
                                                                            {"RFID_OUTCOME", "sent"},
                                                                            {"RFID_SCANS_SENT", "3"},
                                                                            {"RFID_VALID", "2"},
                                                                            {"RFID_NOT_VALID", "1"},
                                                                            {"RFID_BUS", "B2"},
                                                                            {"RFID_LINE", "L1"}}));
    // The start-up's entries belong to no press.
    for (std::size_t i = 0; i < atStart; ++i)
        EXPECT_EQ(fieldsOf(journal.entries[i]).count("RFID_PRESS"), 0u) << journal.entries[i].message;
    for (const std::string& card : kCards)
        EXPECT_EQ(everythingIn(journal.entries).find(card), std::string::npos) << card;

    // The window's own log still holds them: the JSON and the reply as sent.
    const Lines box = logLines(*form);
    EXPECT_NE(std::find(box.begin(), box.end(), "[t] Risposta ricevuta: " + reply), box.end());
    EXPECT_TRUE(std::any_of(box.begin(), box.end(), [](const std::string& line) {
        return line.find(R"("codice_card":"04A1B2C3D4")") != std::string::npos;
    }));

    // The next press is one of its own.
    db->addScan("04C0FFEE42");
    uploadReply = ok("[]");
    const std::vector<LogEntry> next = press(journal);
    ASSERT_FALSE(next.empty());
    EXPECT_NE(fieldsOf(next.back())["RFID_PRESS"], id);
    EXPECT_EQ(fieldsOf(next.back())["RFID_SCANS_SENT"], "1");
    EXPECT_EQ(everythingIn(next).find("04C0FFEE42"), std::string::npos);
}

// The box's lines of a press with the scans' ids in place of themselves,
// so that two presses over scans of their own compare.
Lines withoutIds(Lines lines, const std::vector<std::string>& ids)
{
    for (auto& line : lines)
        for (std::size_t i = 0; i < ids.size(); ++i)
            for (std::size_t at; (at = line.find("\"" + ids[i] + "\"")) != std::string::npos;)
                line.replace(at, ids[i].size() + 2, "#" + std::to_string(i));
    return lines;
}

TEST_F(SystemLog, TheWindowsLogIsTheSameWithTheSystemsLogAsWithout)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto pressOnce = [this](RecordedJournal* journal) {
        const std::string a = db->addScan("04A1B2C3D4"), b = db->addScan("X0000001");
        uploadReply = ok("[" + verdict(a, "NO") + "," + verdict(b, "SI") + "]");
        const std::size_t before = static_cast<std::size_t>(form->Memo1->lineCount());
        if (journal)
            press(*journal);
        else
            StationApplication::runHandler([this] { form->BEseguiScansioneClick(form->BEseguiScansione); });
        return withoutIds(logLines(*form, before), {a, b});
    };
    const Lines without = pressOnce(nullptr);
    RecordedJournal journal;
    const Lines with = pressOnce(&journal);
    EXPECT_EQ(with, without);
    EXPECT_EQ(without.size(), 10u);
    EXPECT_FALSE(journal.entries.empty());
}

struct Ending {
    friend void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
    const char* name;
    int bus;
    std::function<void(SystemLog&, const std::string& scan)> arrange;
    const char* outcome;
    LogPriority priority;
    std::string summary; // the press's entry; ends in '*' for any end
    const char* sent;
    // Another entry of the press, and its priority ("" for none).
    std::string error;
};

class PressEndings : public SystemLog, public ::testing::WithParamInterface<Ending> {};

TEST_P(PressEndings, GiveThePressItsOutcome)
{
    const Ending& e = GetParam();
    RecordedJournal journal;
    ASSERT_NO_FATAL_FAILURE(open(e.bus, 0));
    const std::string scan = db->addScan(kCards[0]);
    e.arrange(*this, scan);

    const std::vector<LogEntry> entries = press(journal);

    ASSERT_FALSE(entries.empty());
    // The press's own entry, then the error box that the dispatch shows
    // once the handler has let the error go.
    const auto last = std::find_if(entries.begin(), entries.end(),
                                   [](const LogEntry& entry) { return fieldsOf(entry).count("RFID_OUTCOME"); });
    ASSERT_NE(last, entries.end()) << everythingIn(entries);
    const LogEntry& summary = *last;
    expectLines({summary.message}, {e.summary});
    EXPECT_EQ(summary.priority, e.priority);
    EXPECT_EQ(fieldsOf(summary)["RFID_OUTCOME"], e.outcome);
    EXPECT_EQ(fieldsOf(summary)["RFID_SCANS_SENT"], e.sent);
    if (!e.error.empty()) {
        const auto error = std::find_if(entries.begin(), entries.end(), [&](const LogEntry& entry) {
            return entry.message.rfind(e.error.substr(0, e.error.size() - 1), 0) == 0;
        });
        ASSERT_NE(error, entries.end()) << everythingIn(entries);
        EXPECT_EQ(error->priority, LogPriority::Error);
    }
    // The box the operator was shown goes there too, within the press.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string shown =
        (boxes.boxes[0].kind == BoxKind::Error ? "Finestra di errore: " : "Messaggio all'operatore: ");
    const auto box = std::find_if(entries.begin(), entries.end(),
                                  [&](const LogEntry& entry) { return entry.message.rfind(shown, 0) == 0; });
    ASSERT_NE(box, entries.end()) << everythingIn(entries);
    EXPECT_EQ(box->priority, boxes.boxes[0].kind == BoxKind::Error ? LogPriority::Error : LogPriority::Info);
    for (const auto& entry : entries)
        EXPECT_EQ(fieldsOf(entry)["RFID_PRESS"], fieldsOf(summary)["RFID_PRESS"]) << entry.message;
    EXPECT_EQ(everythingIn(entries).find(kCards[0]), std::string::npos) << everythingIn(entries);
}

const Ending kEndings[] = {
    {"NoBusChosen", -1, [](SystemLog&, const std::string&) {}, "refused", LogPriority::Info,
     "Pressione senza invio: Nessun autobus selezionato", "0", ""},
    {"NothingPending", 1, [](SystemLog& t, const std::string&) { t.db->exec("DELETE FROM TSCANSIONI"); }, "refused",
     LogPriority::Info, "Pressione senza invio: Nessuna scansione da elaborare", "0", ""},
    // A service's error page that quotes the card it choked on.
    {"ServiceRefusesTheUpload", 1,
     [](SystemLog& t, const std::string&) {
         t.uploadReply = PeerReply::json(500, "Internal Server Error", "carta 04A1B2C3D4 non riconosciuta");
     },
     "failed", LogPriority::Error, "Pressione fallita con 1 scansioni da inviare: HTTP/1.1 500 Internal Server Error",
     "1", "Errore HTTP: 500 - carta [codice carta] non riconosciuta*"},
    {"UnreadableReply", 1, [](SystemLog& t, const std::string&) { t.uploadReply = StationWindow::ok("not json"); },
     "failed", LogPriority::Error, "Pressione fallita con 1 scansioni da inviare: *", "1", "Errore durante l'invio: *"},
    {"SecondReloadFails", 1,
     [](SystemLog& t, const std::string& scan) {
         t.duringUpload = [&t] { t.cutWindowsConnection(); };
         t.uploadReply = StationWindow::ok("[" + verdict(scan + "9", "NO") + "]");
     },
     "failed", LogPriority::Error,
     "Pressione fallita dopo l'invio di 1 scansioni (1 valide, 0 non valide): Errore recupero scansioni: *", "1",
     "ERRORE RiceviScansioni: *"},
};

INSTANTIATE_TEST_SUITE_P(Ends, PressEndings, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemLog, WithoutTheSystemsLogThePressWorksAndTheWindowsLogSaysSoOnce)
{
    RecordedJournal journal(true);
    ASSERT_NO_FATAL_FAILURE(open());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string a = db->addScan("04A1B2C3D4"), b = db->addScan("X0000001");
        uploadReply = ok("[" + verdict(a, "NO") + "," + verdict(b, "SI") + "]");
        press(journal);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        EXPECT_EQ(counters(), (Lines{"1", "1"}));
        EXPECT_EQ(db->stateOf(a), "GESTITO");
        EXPECT_EQ(db->stateOf(b), "GESTITO");
    }
    const Lines box = logLines(*form);
    const std::string notice = "[t] Registro di sistema non disponibile (the journal did not take it: No such file or "
                               "directory): queste righe restano solo qui";
    EXPECT_EQ(std::count(box.begin(), box.end(), notice), 1) << "in:\n" << everythingIn(journal.entries);
    // Right after the first line, which found it missing.
    ASSERT_GE(box.size(), 2u);
    EXPECT_EQ(box[1], notice);
    // Never handed on itself: it is the window's news, not the station's.
    EXPECT_EQ(everythingIn(journal.entries).find("Registro di sistema"), std::string::npos);
}

TEST_F(SystemLog, AnErrorBoxAtStartUpGoesThereAsAnError)
{
    RecordedJournal journal;
    // Nothing listens there: the bus list cannot be fetched.
    form = start(db->path(), "http://127.0.0.1:1");
    const Lines shown = boxes.texts(BoxKind::Error);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_FALSE(journal.entries.empty());
    const LogEntry& last = journal.entries.back();
    const std::string prefix = "Finestra di errore: ";
    ASSERT_EQ(last.message.rfind(prefix, 0), 0u) << last.message;
    EXPECT_EQ(withFullStop(last.message.substr(prefix.size())), shown[0]);
    EXPECT_EQ(last.priority, LogPriority::Error);
    EXPECT_TRUE(last.fields.empty());
}

} // namespace
