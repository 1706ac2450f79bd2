// The station's and the setup's entries read back from a real journal: run
// only by tests/scripts/journal_test.sh, in a mount namespace of its own
// where a systemd-journald of the test's own (or, where none can run, a
// peer that reads the journal's own protocol) listens at the journal's
// socket. STATION_JOURNAL_READ is the command that prints every entry it
// took, one JSON object a line, as journalctl -o json does.
#include "platform/JournalReadBack.h"
#include "support/WindowTestSupport.h"
#include "window/Pause.h"
#include "window/StationApplication.h"
#include "window/StationJournal.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

// The station's window as the station program runs it: its log and its
// boxes to the system's log.
class StationOnJournal : public StationWindow {
public:
    // Swaps the pause for one that returns at once, so that a press never really waits, and sends
    // the station's entries to the system's log. Both calls hand back what was installed before,
    // which the destructor must put back for the next test in the same process.
    StationOnJournal()
    {
        previousPause_ = setPause([](std::chrono::milliseconds) {});
        previousJournal_ = StationJournal::install(StationJournal::ofSystem());
    }
    // The body runs before the members go, so the form is still alive while the old journal and
    // pause are put back.
    ~StationOnJournal() override
    {
        StationJournal::install(std::move(previousJournal_));
        setPause(std::move(previousPause_));
    }

    // A failed ASSERT returns from this method alone and not from its caller, which is why SetUp
    // calls it last. The streamed front() is evaluated only when a box is there.
    void open()
    {
        form = start();
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        form->EListaAutobus->setCurrentIndex(1);
        form->EListaLinee->setCurrentIndex(0);
    }

    // Calls the button's handler directly, with no click event, but inside runHandler. The failing
    // press below relies on this returning normally, with the error left in a recorded box.
    void press()
    {
        StationApplication::runHandler([this] { form->BEseguiScansioneClick(form->BEseguiScansione); });
    }

    std::unique_ptr<TForm1> form;

private:
    PauseFunction previousPause_;
    std::shared_ptr<StationJournal> previousJournal_;
};

class Journal : public StationOnJournal {
public:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so a missing socket is
        // reported as such and not as missing entries.
        ASSERT_TRUE(std::filesystem::exists(kSocket)) << "no journal listens at " << kSocket;
        open();
    }
};

// Builds one object of the service's reply by plain joining, without escaping, so the arguments
// must hold no quote or backslash. A "negativo" of "NO" is a valid card: verdict("7", "NO",
// "04A1") gives {"id":"7","negativo":"NO","codice_card":"04A1"}.
std::string verdict(const std::string& id, const char* negativo, const std::string& card)
{
    return R"({"id":")" + id + R"(","negativo":")" + negativo + R"(","codice_card":")" + card + R"("})";
}

TEST_F(Journal, APressReadBackWithItsCountsAsFieldsAndNoCardCode)
{
    const std::vector<std::string> cards{"04A1B2C3D4", "04FFEE0011", "X0000000"};
    std::string reply = "[";
    const char* verdicts[] = {"NO", "NO", "SI"};
    // The reply must carry the ids that addScan gives to the stored scans, so each scan is added
    // while its verdict is written. The first verdict gets no comma before it.
    for (std::size_t i = 0; i < cards.size(); ++i)
        reply += (i ? "," : "") + verdict(db->addScan(cards[i]), verdicts[i], cards[i]);
    // The closing bracket goes into the sent body but not into reply, so the body is one byte
    // longer than reply.size(). The byte count expected below adds that 1.
    uploadReply = ok(reply + "]");
    press();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    ASSERT_EQ(text(form->LabelContPositivo), "2");

    ReadBack all;
    const auto summaries = entriesOf(
        kStationLogName, [](const json::Value& e) { return !field(e, "RFID_OUTCOME").empty(); }, 1, all);
    ASSERT_EQ(summaries.size(), 1u) << all.raw;
    const json::Value& summary = summaries[0];
    EXPECT_EQ(field(summary, "MESSAGE"), "Pressione riuscita: 3 scansioni inviate, 2 valide, 1 non valide");
    // Priorities are syslog's levels: 6 is informational, and 3, expected of the failed press
    // below, is an error.
    EXPECT_EQ(field(summary, "PRIORITY"), "6");
    EXPECT_EQ(field(summary, "RFID_OUTCOME"), "sent");
    EXPECT_EQ(field(summary, "RFID_SCANS_SENT"), "3");
    EXPECT_EQ(field(summary, "RFID_VALID"), "2");
    EXPECT_EQ(field(summary, "RFID_NOT_VALID"), "1");
    const std::string id = field(summary, "RFID_PRESS");
    // The id is checked before it serves as a filter: an empty one could not tell this press's
    // entries from others.
    ASSERT_EQ(id.size(), 16u);
    std::vector<std::string> messages;
    for (const auto& entry : entriesOf(
             kStationLogName, [&](const json::Value& e) { return field(e, "RFID_PRESS") == id; }, 7, all))
        messages.push_back(field(entry, "MESSAGE"));
    // The whole list is compared, so an extra line or another order fails too. The list of scans
    // is fetched twice: first 3, then 0, because the reply has settled all three.
    EXPECT_EQ(messages, (std::vector<std::string>{"Inizio recupero lista scansioni", "Scansioni recuperate: 3",
                                                  "Dati inviati con successo",
                                                  "Risposta ricevuta: " + std::to_string(reply.size() + 1) +
                                                      " byte, che restano nel registro della finestra",
                                                  "Inizio recupero lista scansioni", "Scansioni recuperate: 0",
                                                  "Pressione riuscita: 3 scansioni inviate, 2 valide, 1 non valide"}));
    // The start-up's lines, before any press.
    EXPECT_FALSE(entriesOf(
                     kStationLogName,
                     [](const json::Value& e) { return field(e, "MESSAGE") == "invio richiesta autobus"; }, 1, all)
                     .empty());
    // Searches the raw output and not just the messages, so a code in any field of any entry would
    // be found. It must follow the reads above, since an empty text would hold no code either.
    for (const auto& card : cards)
        EXPECT_EQ(all.raw.find(card), std::string::npos) << card << " is in the journal";

    // A press that fails: its error and its end as errors.
    const std::string scan = db->addScan("04C0FFEE42");
    // The error's body repeats the card's code, which would reach the journal through the error
    // message if it were not replaced by "[codice carta]".
    uploadReply = PeerReply::json(500, "Internal Server Error", "la carta 04C0FFEE42 non va");
    press();
    ASSERT_EQ(boxes.texts(BoxKind::Error).size(), 1u);
    const auto failed = entriesOf(
        kStationLogName, [](const json::Value& e) { return field(e, "RFID_OUTCOME") == "failed"; }, 1, all);
    ASSERT_EQ(failed.size(), 1u) << all.raw;
    EXPECT_EQ(field(failed[0], "PRIORITY"), "3");
    EXPECT_EQ(field(failed[0], "RFID_SCANS_SENT"), "1");
    const std::string failedId = field(failed[0], "RFID_PRESS");
    EXPECT_NE(failedId, id);
    // The id leaves out the first press and the priority leaves out this press's ordinary lines,
    // so just its three errors remain.
    const auto errors = entriesOf(
        kStationLogName,
        [&](const json::Value& e) { return field(e, "RFID_PRESS") == failedId && field(e, "PRIORITY") == "3"; }, 3,
        all);
    std::vector<std::string> errorMessages;
    for (const auto& entry : errors)
        errorMessages.push_back(field(entry, "MESSAGE"));
    EXPECT_EQ(errorMessages, (std::vector<std::string>{
                                 "Errore HTTP: 500 - la carta [codice carta] non va",
                                 "Pressione fallita con 1 scansioni da inviare: HTTP/1.1 500 Internal Server Error",
                                 "Finestra di errore: HTTP/1.1 500 Internal Server Error"}));
    EXPECT_EQ(all.raw.find("04C0FFEE42"), std::string::npos);
}

// Where no journal listens at all: the press as before, and one line that
// says so in the window's own log.
class NoJournal : public StationOnJournal {
public:
    // The reverse of the other fixture's condition, so any one environment suits only one of the
    // two.
    void SetUp() override
    {
        ASSERT_FALSE(std::filesystem::exists(kSocket)) << "a journal listens at " << kSocket;
        open();
    }
};

TEST_F(NoJournal, APressWorksAsBeforeAndTheWindowsLogSaysSoOnce)
{
    // Two presses show that the notice is not repeated with each. Both rounds expect counts of 1
    // and 1, so the labels show the last press and not a running total, which would be 2 and 2 in
    // the second round.
    for (int round = 0; round < 2; ++round) {
        const std::string a = db->addScan("04A1B2C3D4"), b = db->addScan("X0000001");
        uploadReply = ok("[" + verdict(a, "NO", "") + "," + verdict(b, "SI", "") + "]");
        press();
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        EXPECT_EQ(text(form->LabelContPositivo), "1");
        EXPECT_EQ(text(form->LabelContNegativo), "1");
        EXPECT_EQ(db->stateOf(a), "GESTITO");
        EXPECT_EQ(db->stateOf(b), "GESTITO");
    }
    const Lines box = logLines(*form);
    const auto said = std::count_if(box.begin(), box.end(), [](const std::string& line) {
        return line == "[t] Registro di sistema non disponibile (no journal runs here: /run/systemd/journal/socket is "
                       "not there): queste righe restano solo qui";
    });
    EXPECT_EQ(said, 1) << "the window's log says it " << said << " times";
    // Right after the first line, which found it missing.
    ASSERT_GE(box.size(), 2u);
    EXPECT_EQ(box[0], "[t] Connessione DB asssegnata a Autobus Controller");
    // rfind from position 0 can match only at the very start, so this compares a prefix; the
    // reason in brackets is checked in full above.
    EXPECT_EQ(box[1].rfind("[t] Registro di sistema non disponibile", 0), 0u) << box[1];
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ensureFirebirdCredentials();
    // Qt picks its platform plugin when the application object is built, so this must come before
    // it. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StationApplication application(argc, argv);
    // A box that reaches this presenter fails the running test instead of waiting for somebody to
    // close it.
    setBoxPresenter([](const BoxContent& box) { ADD_FAILURE() << "unexpected box: " << box.text; });
    return RUN_ALL_TESTS();
}
