#include "support/WindowTestSupport.h"

#include "window/Pause.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;

// The window started on two buses and two lines, the way the operator meets it.
// The press's pause is recorded instead of slept, with what stood at its moment.
class Submission : public StationWindow {
public:
    Submission()
    {
        previousPause = setPause([this](milliseconds pause) {
            pauses.push_back(pause);
            countersAtPause = counters();
            const auto& pending = Access::listaScansioni(*form);
            pendingAtPause = pending ? static_cast<int>(pending->size()) : -1;
            if (const QCursor* cursor = QApplication::overrideCursor())
                cursorAtPause = cursor->shape();
        });
    }
    ~Submission() override { setPause(std::move(previousPause)); }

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

    // The counters as assistive technology reads them.
    Lines counterNames() const
    {
        Lines names;
        for (QLabel* counter : {form->LabelContPositivo, form->LabelContNegativo})
            names.push_back(QAccessible::queryAccessibleInterface(counter)->text(QAccessible::Name).toStdString());
        return names;
    }

    // The counts of an earlier press, as it showed them.
    void showOldCounts() { Access::mostraConteggi(*form, "7", "5"); }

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
    std::vector<milliseconds> pauses;
    Lines countersAtPause;
    int pendingAtPause = -2;
    std::optional<Qt::CursorShape> cursorAtPause;

private:
    PauseFunction previousPause;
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
    ASSERT_NO_FATAL_FAILURE(open());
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
    EXPECT_EQ(counterNames(), (Lines{"Card valide: 0", "Card non valide: 0"}));
    EXPECT_EQ(pendingIds(), c.pendingScan ? Lines{scan} : Lines{});
    expectLines(log, {kReload[0], c.pendingScan ? "[t] Scansioni recuperate: 1" : "[t] Scansioni recuperate: 0"});
    EXPECT_TRUE(requestsTo("/ricevi/json").empty());
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "");
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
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
    ASSERT_NO_FATAL_FAILURE(open());
    choose(1, 0);
    const std::string a = db->addScan("CARD-A", "2025-03-04 09:05:07");
    const std::string b = db->addScan("CARTA-è", "2024-12-31 23:59:59");
    db->exec("INSERT INTO TSCANSIONI (codice_card, data_ora, stato) VALUES ('', NULL, 'DA_GESTIRE')");
    const std::string c = db->rows("SELECT id FROM TSCANSIONI WHERE data_ora IS NULL").at(0).at(0);
    const std::string handled = db->addScan("OLD", "2025-01-01 08:00:00", "GESTITO");
    const std::string reply = "[" + verdict(a, "NO") + "," + verdict(b, "SI") + "," + verdict(c, "NO") + "]";
    uploadReply = ok(reply);
    showOldCounts();

    const Lines log = press();

    const std::string array = "[" + element(a, "CARD-A", "2025-03-04 09:05:07") + "," +
                              element(b, "CARTA-\\u00E8", "2024-12-31 23:59:59") + "," +
                              element(c, "", "1899-12-30 00:00:00") + "]";
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    expectLines(log, {"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 3", "", "=== JSON Generato ===",
                      array, "====================", "[t] Dati inviati con successo", "[t] Risposta ricevuta: " + reply,
                      "[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 0"});
    const auto posts = requestsTo("/ricevi/json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, "{\"data\":" + array + "}");
    EXPECT_EQ(counters(), (Lines{"2", "1"}));
    EXPECT_EQ(counterNames(), (Lines{"Card valide: 2", "Card non valide: 1"}));
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "2");
    EXPECT_EQ(Access::conteggio(*form).saldo_negativo, "1");
    EXPECT_EQ(db->stateOf(a), "GESTITO");
    EXPECT_EQ(db->stateOf(b), "GESTITO");
    EXPECT_EQ(db->stateOf(c), "GESTITO");
    EXPECT_EQ(db->stateOf(handled), "GESTITO");
    ASSERT_TRUE(Access::listaScansioni(*form).has_value());
    EXPECT_TRUE(Access::listaScansioni(*form)->empty());
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    // One pause of 300 ms, after the second reload and before the counts,
    // with the busy cursor up; the cursor is gone once the press has ended.
    EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(300)});
    EXPECT_EQ(pendingAtPause, 0);
    EXPECT_EQ(countersAtPause, (Lines{"0", "0"}));
    EXPECT_EQ(cursorAtPause, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The choices and the lists behind them are left as they were.
    EXPECT_EQ(form->EListaAutobus->currentIndex(), 1);
    EXPECT_EQ(items(form->EListaAutobus), kBusItems);
}

TEST_F(Submission, ScansTheServiceLeftUnansweredGoAgainWithTheNextPress)
{
    ASSERT_NO_FATAL_FAILURE(open());
    choose(1, 0);
    const std::string a = db->addScan("CARD-A"), b = db->addScan("CARD-B"), c = db->addScan("CARD-C");
    uploadReply = ok("[" + verdict(a, "NO") + "," + verdict(c, "SI") + "]");
    press();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(counters(), (Lines{"1", "1"}));
    EXPECT_EQ(pendingIds(), Lines{b});

    uploadReply = ok("[" + verdict(b, "NO") + "]");
    press();

    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    const auto posts = requestsTo("/ricevi/json");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].body, "{\"data\":[" + element(b, "CARD-B", "2025-03-04 09:05:07") + "]}");
    EXPECT_EQ(counters(), (Lines{"1", "0"}));
    EXPECT_EQ(db->stateOf(a), "GESTITO");
    EXPECT_EQ(db->stateOf(b), "GESTITO");
    EXPECT_EQ(db->stateOf(c), "GESTITO");
    EXPECT_EQ(pendingIds(), Lines{});
}

TEST_F(Submission, FailedUploadKeepsTheFirstReloadAndTheFormerCounts)
{
    ASSERT_NO_FATAL_FAILURE(open());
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
    const std::string array =
        R"([{"id":")" + second +
        R"(","id_autobus":"B1","id_linea":"L2","codice_card":"SECOND","data_ora":"2025-03-04 10:00:00"}])";
    // Nothing after the upload's own report: the second reload never ran.
    expectLines(log, {"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 1", "", "=== JSON Generato ===",
                      array, "====================", "[t] Errore HTTP: 500 - servizio in manutenzione"});
    EXPECT_EQ(counters(), (Lines{"0", "0"}));
    EXPECT_EQ(Access::conteggio(*form).saldo_positivo, "1");
    EXPECT_EQ(Access::conteggio(*form).saldo_negativo, "0");
    EXPECT_EQ(pendingIds(), Lines{second});
    EXPECT_EQ(db->stateOf(second), "DA_GESTIRE");
    EXPECT_FALSE(Access::jsonScansione(*form).has_value());
    EXPECT_EQ(pauses.size(), 1u); // the first press's only
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Submission, FailedSecondReloadHidesTheNewCountsAndDropsTheList)
{
    ASSERT_NO_FATAL_FAILURE(open());
    choose(1, 0);
    const std::string scan = db->addScan("A");
    // The connection is cut while the service answers; verdicts for scans
    // that were not sent need no database, so the upload still succeeds and
    // the reload after it is the first to fail.
    duringUpload = [this] { cutWindowsConnection(); };
    uploadReply =
        ok("[" + verdict("999999", "NO") + "," + verdict("999998", "SI") + "," + verdict("999997", "SI") + "]");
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
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One input event as a window system hands it over: queued for the window,
// so that it waits while a press blocks the event loop, and stamped in
// milliseconds of the window system's clock.
struct Input {
    QEvent::Type type;
    Qt::Key key;   // Qt::Key_unknown for the mouse, which acts on the main button
    quint64 after; // milliseconds after the time the batch is stamped from
};

class QueuedInput {
public:
    QueuedInput(TForm1& form, const std::vector<Input>& inputs, quint64 from)
    {
        const QPoint at = form.BEseguiScansione->geometry().center();
        for (const Input& in : inputs) {
            QInputEvent* event;
            if (in.key == Qt::Key_unknown) {
                const bool down = in.type != QEvent::MouseButtonRelease;
                event = new QMouseEvent(in.type, at, at, form.mapToGlobal(at), Qt::LeftButton,
                                        down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            } else {
                event = new QKeyEvent(in.type, in.key, Qt::NoModifier, in.key == Qt::Key_Space ? " " : "");
            }
            event->setTimestamp(from + in.after);
            events_.emplace_back(event);
        }
        window_ = form.windowHandle();
    }

    // Thread-safe: the events were made on the user-interface thread.
    void post()
    {
        for (auto& event : events_)
            QCoreApplication::postEvent(window_, event.release());
        events_.clear();
    }

private:
    QWindow* window_;
    std::vector<std::unique_ptr<QInputEvent>> events_;
};

// Delivers what is queued, including what the deliveries queue in turn.
void deliverQueued()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
}

const std::vector<Input> kClick{{QEvent::MouseButtonPress, Qt::Key_unknown, 0},
                                {QEvent::MouseButtonRelease, Qt::Key_unknown, 2}};

struct QueuedCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const QueuedCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::vector<Input> input; // made during a press, and made again after it
};

class InputDuringAPress : public Submission, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(InputDuringAPress, StartsNoSecondPressAndLaterInputStillActs)
{
    ASSERT_NO_FATAL_FAILURE(open());
    choose(1, 0);
    const std::string scan = db->addScan("CARD-A");
    uploadReply = ok("[" + verdict(scan, "NO") + "]");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->BEseguiScansione->setFocus();
    ASSERT_TRUE(form->BEseguiScansione->hasFocus());

    // The operator's click, released at T0, starts the press; the service
    // takes a while to answer, and meanwhile more input reaches the window,
    // stamped just after T0.
    const quint64 t0 = 5'000'000;
    QueuedInput during(*form, GetParam().input, t0 + 1);
    duringUpload = [&during] {
        during.post();
        std::this_thread::sleep_for(milliseconds(30));
    };
    const auto clicked = std::chrono::steady_clock::now();
    QueuedInput(*form, kClick, t0 - 2).post();
    deliverQueued();

    EXPECT_EQ(requestsTo("/ricevi/json").size(), 1u);
    EXPECT_EQ(counters(), (Lines{"1", "0"}));
    EXPECT_EQ(db->stateOf(scan), "GESTITO");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The same input made after the press ended starts a press: stamped at
    // no less than the time the press took, since the clock of the stamps
    // runs in real milliseconds.
    const auto since = std::chrono::ceil<milliseconds>(std::chrono::steady_clock::now() - clicked);
    duringUpload = nullptr;
    QueuedInput later(*form, GetParam().input, t0 + static_cast<quint64>(since.count()) + 1);
    later.post();
    deliverQueued();
    EXPECT_EQ(boxes.texts(BoxKind::Refusal), Lines{"Nessuna scansione da elaborare"});
    EXPECT_EQ(counters(), (Lines{"0", "0"}));
}

const QueuedCase kQueued[] = {
    {"SecondClickOfADoubleClick",
     {{QEvent::MouseButtonPress, Qt::Key_unknown, 0},
      {QEvent::MouseButtonDblClick, Qt::Key_unknown, 0},
      {QEvent::MouseButtonRelease, Qt::Key_unknown, 1}}},
    {"SpaceBarOnTheFocusedButton", {{QEvent::KeyPress, Qt::Key_Space, 0}, {QEvent::KeyRelease, Qt::Key_Space, 1}}},
    {"AnotherClick", kClick},
};

INSTANTIATE_TEST_SUITE_P(Queued, InputDuringAPress, ::testing::ValuesIn(kQueued),
                         [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool busChosen;        // a press without a bus stops at its refusal box
    bool uploadFails;      // the press ends with an error box
    bool askDuringUpload;  // else asked before the click, so that it runs in the refusal's box
    bool openRightAfter;   // the window is still open right after the request
    int boxesClosed;       // boxes closed by the request
    const char* scanState; // afterwards
    Lines counters;
};

class AskedToEnd : public Submission, public ::testing::WithParamInterface<EndCase> {};

// What a signal to the station does: the window closes as its close button
// would close it, but never in the middle of a press.
TEST_P(AskedToEnd, WindowClosesOnlyOnceThePressHasEnded)
{
    const EndCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    choose(c.busChosen ? 0 : -1, 0);
    const std::string scan = db->addScan("CARD-A");
    uploadReply =
        c.uploadFails ? PeerReply::json(500, "Internal Server Error", "") : ok("[" + verdict(scan, "SI") + "]");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // The program's own boxes, so that they really wait in their own event
    // loops, as they do for the operator.
    const BoxPresenter recording = setBoxPresenter({});
    bool openWhenAsked = false;
    bool openRightAfter = false;
    int boxesClosed = 0;
    TForm1* window = form.get();
    const auto ask = [&] {
        openWhenAsked = window->isVisible();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QObject::connect(box, &QDialog::finished, [&boxesClosed] { ++boxesClosed; });
        window->RichiestaChiusura();
        openRightAfter = window->isVisible();
    };
    // Queued, as the signal's notifier is: it runs in a box's event loop, or
    // once the press has given the event loop back.
    if (c.askDuringUpload)
        duringUpload = [&] { QMetaObject::invokeMethod(window, ask, Qt::QueuedConnection); };
    else
        QMetaObject::invokeMethod(window, ask, Qt::QueuedConnection);

    operatorClick(form->BEseguiScansione);
    deliverQueued();
    setBoxPresenter(recording);

    EXPECT_TRUE(openWhenAsked);
    EXPECT_EQ(openRightAfter, c.openRightAfter);
    EXPECT_TRUE(form->ChiusuraRichiesta());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(boxesClosed, c.boxesClosed);
    // A press that got as far as the upload finished all of it first.
    EXPECT_EQ(db->stateOf(scan), c.scanState);
    EXPECT_EQ(counters(), c.counters);
}

const EndCase kEnds[] = {
    {"WhileTheServiceHasTheUpload", true, false, true, false, 0, "GESTITO", {"0", "1"}},
    {"WhileARefusalWaitsForTheOperator", false, false, false, true, 1, "DA_GESTIRE", {"0", "0"}},
    {"WhileTheErrorBoxOfAFailedPressIsOpen", true, true, true, false, 1, "DA_GESTIRE", {"0", "0"}},
};

INSTANTIATE_TEST_SUITE_P(Press, AskedToEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Submission, AskedToEndWhileIdleTheWindowClosesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Before it is first shown there is nothing to close; whoever shows it
    // asks first.
    form->RichiestaChiusura();
    EXPECT_TRUE(form->ChiusuraRichiesta());
    EXPECT_FALSE(form->isVisible());

    const auto shown = start();
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    shown->RichiestaChiusura();
    EXPECT_FALSE(shown->isVisible());
}

} // namespace
