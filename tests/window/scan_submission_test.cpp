#include "support/WindowTestSupport.h"

#include <chrono>

namespace {

// The window started on two buses and two lines, the way the operator meets it.
class Submission : public StationWindow {
public:
    void open()
    {
        form = start();
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        ASSERT_TRUE(form->EListaAutobus->isEnabled());
    }

    void choose(int bus, int line)
    {
        form->EListaAutobus->setCurrentIndex(bus);
        form->EListaLinee->setCurrentIndex(line);
    }

    // Presses the button the way its click would, with the log lines that
    // the press adds.
    Lines press()
    {
        const std::size_t before = static_cast<std::size_t>(form->Memo1->lineCount());
        form->BEseguiScansioneClick(form->BEseguiScansione);
        return logLines(*form, before);
    }

    // The same, for a press whose error leaves the handler.
    Lines pressExpectingError(std::string& message)
    {
        const std::size_t before = static_cast<std::size_t>(form->Memo1->lineCount());
        try {
            form->BEseguiScansioneClick(form->BEseguiScansione);
            ADD_FAILURE() << "the press ended without an error";
        } catch (const std::exception& e) {
            message = e.what();
        }
        return logLines(*form, before);
    }

    Lines counters() const { return {text(form->LabelContPositivo), text(form->LabelContNegativo)}; }

    void showOldCounts()
    {
        form->LabelContPositivo->setText("7");
        form->LabelContNegativo->setText("5");
    }

    Lines pendingIds() const
    {
        Lines ids;
        for (const auto& scan : *Access::listaScansioni(*form))
            ids.push_back(scan.id);
        return ids;
    }

    static std::string element(const std::string& id, const std::string& card, const std::string& time)
    {
        return R"({"id":")" + id + R"(","id_autobus":"B2","id_linea":"L1","codice_card":")" + card +
               R"(","data_ora":")" + time + R"("})";
    }

    static std::string verdict(const std::string& id, const char* negativo)
    {
        return R"({"id":")" + id + R"(","negativo":")" + negativo + R"("})";
    }

    std::unique_ptr<TForm1> form;
};

const Lines kReload{"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: *"};

struct RefusalCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    int bus;
    int line;
    bool pendingScan;
    bool positionsBeyondTheLists; // one more item in each drop-down than its list has
    const char* message;
};

class Refusals : public Submission, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, StopAfterReloadingWithNothingBuiltOrSent)
{
    const RefusalCase& c = GetParam();
    open();
    if (c.positionsBeyondTheLists) {
        form->EListaAutobus->addItem("not a bus");
        form->EListaLinee->addItem("not a line");
    }
    choose(c.bus, c.line);
    // Written by the reader after start-up: the press must see it.
    const std::string scan = c.pendingScan ? db->addScan("LATE") : "";
    showOldCounts();

    const Lines log = press();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, BoxKind::Refusal);
    EXPECT_EQ(boxes.boxes[0].text, c.message);
    EXPECT_EQ(boxes.boxes[0].title, "window_tests");
    EXPECT_EQ(counters(), (Lines{"0", "0"}));
    EXPECT_EQ(pendingIds(), c.pendingScan ? Lines{scan} : Lines{});
    expectLines(log, {kReload[0], c.pendingScan ? "[t] Scansioni recuperate: 1" : "[t] Scansioni recuperate: 0"});
    EXPECT_TRUE(requestsTo("/ricevi/json").empty());
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "");
}

const RefusalCase kRefusals[] = {
    {"NothingChosenNothingPending", -1, -1, false, false, "Nessun autobus selezionato"},
    {"LineAndScanButNoBus", -1, 0, true, false, "Nessun autobus selezionato"},
    {"BusPositionBeyondItsList", 2, 0, true, true, "Nessun autobus selezionato"},
    {"BusButNoLineNothingPending", 0, -1, false, false, "Nessuna linea selezionata"},
    {"LinePositionBeyondItsList", 0, 2, true, true, "Nessuna linea selezionata"},
    {"BusAndLineButNothingPending", 1, 1, false, false, "Nessuna scansione da elaborare"},
};

INSTANTIATE_TEST_SUITE_P(Checks, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Submission, SendsEveryPendingScanAndShowsTheCounts)
{
    open();
    choose(1, 0);
    const std::string a = db->addScan("CARD-A", "2025-03-04 09:05:07");
    const std::string b = db->addScan("CARTA-è", "2024-12-31 23:59:59");
    db->exec("INSERT INTO TSCANSIONI (codice_card, data_ora, stato) VALUES ('', NULL, 'DA_GESTIRE')");
    const std::string c = db->rows("SELECT id FROM TSCANSIONI WHERE data_ora IS NULL").at(0).at(0);
    const std::string handled = db->addScan("OLD", "2025-01-01 08:00:00", "GESTITO");
    const std::string reply = "[" + verdict(a, "NO") + "," + verdict(b, "SI") + "," + verdict(c, "NO") + "]";
    uploadReply = ok(reply);
    showOldCounts();

    const auto started = std::chrono::steady_clock::now();
    const Lines log = press();
    const auto took = std::chrono::steady_clock::now() - started;

    const std::string array = "[" + element(a, "CARD-A", "2025-03-04 09:05:07") + "," +
                              element(b, "CARTA-\\u00E8", "2024-12-31 23:59:59") + "," +
                              element(c, "", "1899-12-30 00:00:00") + "]";
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    expectLines(log, {"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 3", "",
                      "=== JSON Generato ===", array, "====================", "[t] Dati inviati con successo",
                      "[t] Risposta ricevuta: " + reply, "[t] Inizio recupero lista scansioni",
                      "[t] Scansioni recuperate: 0"});
    const auto posts = requestsTo("/ricevi/json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, "{\"data\":" + array + "}");
    EXPECT_EQ(counters(), (Lines{"2", "1"}));
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "2");
    EXPECT_EQ(Access::conteggio(*form).saldo_negativo, "1");
    EXPECT_EQ(db->stateOf(a), "GESTITO");
    EXPECT_EQ(db->stateOf(b), "GESTITO");
    EXPECT_EQ(db->stateOf(c), "GESTITO");
    EXPECT_EQ(db->stateOf(handled), "GESTITO");
    ASSERT_TRUE(Access::listaScansioni(*form).has_value());
    EXPECT_TRUE(Access::listaScansioni(*form)->empty());
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    EXPECT_GE(took, std::chrono::milliseconds(300));
    // The choices and the lists behind them are left as they were.
    EXPECT_EQ(form->EListaAutobus->currentIndex(), 1);
    EXPECT_EQ(items(form->EListaAutobus), kBusItems);
}

TEST_F(Submission, FailedUploadKeepsTheFirstReloadAndTheFormerCounts)
{
    open();
    choose(0, 1);
    const std::string first = db->addScan("FIRST");
    uploadReply = ok("[" + verdict(first, "NO") + "]");
    press();
    ASSERT_EQ(counters(), (Lines{"1", "0"}));

    const std::string second = db->addScan("SECOND", "2025-03-04 10:00:00");
    uploadReply = PeerReply::json(500, "Internal Server Error", "servizio in manutenzione");
    std::string error;
    const Lines log = pressExpectingError(error);

    EXPECT_EQ(error, "HTTP/1.1 500 Internal Server Error");
    const std::string array = R"([{"id":")" + second +
                              R"(","id_autobus":"B1","id_linea":"L2","codice_card":"SECOND","data_ora":"2025-03-04 10:00:00"}])";
    // Nothing after the upload's own report: the second reload never ran.
    expectLines(log, {"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 1", "",
                      "=== JSON Generato ===", array, "====================",
                      "[t] Errore HTTP: 500 - servizio in manutenzione"});
    EXPECT_EQ(counters(), (Lines{"0", "0"}));
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "1");
    EXPECT_EQ(Access::conteggio(*form).saldo_negativo, "0");
    EXPECT_EQ(pendingIds(), Lines{second});
    EXPECT_EQ(db->stateOf(second), "DA_GESTIRE");
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
}

TEST_F(Submission, FailedSecondReloadHidesTheNewCountsAndDropsTheList)
{
    open();
    choose(1, 0);
    const std::string scan = db->addScan("A");
    // The connection is cut while the service answers; verdicts for scans
    // that were not sent need no database, so the upload still succeeds and
    // the reload after it is the first to fail.
    duringUpload = [this] { cutWindowsConnection(); };
    uploadReply = ok("[" + verdict("999999", "NO") + "," + verdict("999998", "SI") + "," + verdict("999997", "SI") + "]");
    std::string error;
    const Lines log = pressExpectingError(error);

    EXPECT_EQ(error.rfind("Errore recupero scansioni: ", 0), 0u) << error;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "[t] Inizio recupero lista scansioni");
    EXPECT_EQ(log.back().rfind("[t] ERRORE RiceviScansioni: ", 0), 0u) << log.back();
    EXPECT_EQ(counters(), (Lines{"0", "0"}));
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "1");
    EXPECT_EQ(Access::conteggio(*form).saldo_negativo, "2");
    EXPECT_FALSE(Access::listaScansioni(*form).has_value());
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    EXPECT_EQ(db->stateOf(scan), "DA_GESTIRE");
}

} // namespace
