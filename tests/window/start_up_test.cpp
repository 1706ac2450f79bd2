#include "support/WindowTestSupport.h"

#include "controller/FullPath.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <regex>

#include "support/TestSystem.h"

namespace {

// A regular expression that matches exactly this text.
std::string exactly(const std::string& text)
{
    static const std::string special = R"(\^$.|?*+()[]{}/)";
    std::string result;
    for (char c : text) {
        if (special.find(c) != std::string::npos)
            result += '\\';
        result += c;
    }
    return result;
}

// What the database layer says when it cannot open this file.
std::string openError(const std::string& path)
{
    DbConnection connection(stationDbSettings());
    connection.setSetting("Database", path);
    try {
        connection.open();
    } catch (const DbError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the database opened: " << path;
    return {};
}

class StartUp;

struct Outcome {
    bool busEnabled;
    Lines busItems;
    bool lineEnabled;
    Lines lineItems;
    bool busHeld;
    bool lineHeld;
    int pendingScans; // -1: no list held
};

struct StartUpCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    void (*arrange)(StartUp&);
    // The error box's text as a regular expression; empty when no box is expected.
    std::string (*box)(StartUp&, const TForm1&);
    Outcome outcome;
    Lines log;
    std::size_t requests;
};

class StartUp : public StationWindow, public ::testing::WithParamInterface<StartUpCase> {
public:
    std::string dbPath = db->path();
    std::string dominio = peer.baseUrl();
};

TEST_P(StartUp, ReportsTheFailureAndKeepsWhatLoaded)
{
    const StartUpCase& c = GetParam();
    c.arrange(*this);
    const auto form = start(dbPath, dominio);

    if (std::string pattern = c.box(*this, *form); pattern.empty()) {
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    } else {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].kind, BoxKind::Error);
        EXPECT_EQ(boxes.boxes[0].title, "window_tests");
        EXPECT_TRUE(std::regex_match(boxes.boxes[0].text, std::regex(pattern)))
            << "box: " << boxes.boxes[0].text << "\npattern: " << pattern;
    }

    EXPECT_EQ(form->EListaAutobus->isEnabled(), c.outcome.busEnabled);
    EXPECT_EQ(items(form->EListaAutobus), c.outcome.busItems);
    EXPECT_EQ(form->EListaLinee->isEnabled(), c.outcome.lineEnabled);
    EXPECT_EQ(items(form->EListaLinee), c.outcome.lineItems);
    EXPECT_EQ(form->EListaAutobus->currentIndex(), -1);
    EXPECT_EQ(form->EListaLinee->currentIndex(), -1);
    EXPECT_EQ(Access::listaAutobus(*form).has_value(), c.outcome.busHeld);
    EXPECT_EQ(Access::listaLinee(*form).has_value(), c.outcome.lineHeld);
    const auto& scans = Access::listaScansioni(*form);
    EXPECT_EQ(scans ? static_cast<int>(scans->size()) : -1, c.outcome.pendingScans);
    EXPECT_EQ(text(form->LabelContPositivo), "0");
    EXPECT_EQ(text(form->LabelContNegativo), "0");
    expectLines(logLines(*form), c.log);
    EXPECT_EQ(peer.requests().size(), c.requests);
}

std::string noBox(StartUp&, const TForm1&) { return {}; }

const Outcome kNothingLoaded{false, {}, false, {}, false, false, -1};

const StartUpCase kStartUps[] = {
    {"DatabaseFileMissing",
     [](StartUp& t) { t.dbPath = TestDatabase::scratchFolder() + "/" + scratchNamePrefix() + "absent.fdb"; },
     // The layer's own message, naming the file as the station opens it (on
     // Windows its full name, Z:\\tmp\\... under wine); it ends in a letter,
     // so it gets a full stop.
     [](StartUp& t, const TForm1&) { return exactly(openError(systemFullPath(t.dbPath))) + "\\."; },
     kNothingLoaded,
     {"[t] Connessione DB asssegnata a Autobus Controller", "[t] Percorso DB Autobus Controller aggiornato"}, 0},
    {"ServiceNotListening",
     [](StartUp& t) { t.dominio = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()); },
     [](StartUp& t, const TForm1&) {
         // The HTTP client's own words, which name the address it tried.
         const std::string port = t.dominio.substr(t.dominio.rfind(':') + 1);
         return "Errore: [^\\n]*127\\.0\\.0\\.1[^\\n]*" + port + "[^\\n]*[A-Za-z0-9]\\.";
     },
     kNothingLoaded,
     {"[t] Connessione DB asssegnata a Autobus Controller", "[t] Percorso DB Autobus Controller aggiornato",
      "[t] invio richiesta autobus"},
     0},
    {"BusListAnswers500", [](StartUp& t) { t.busReply = PeerReply::json(500, "Internal Server Error", "guasto"); },
     [](StartUp&, const TForm1&) { return exactly("Errore: HTTP/1.1 500 Internal Server Error."); }, kNothingLoaded,
     {"[t] Connessione DB asssegnata a Autobus Controller", "[t] Percorso DB Autobus Controller aggiornato",
      "[t] invio richiesta autobus"},
     1},
    {"LineListFails", [](StartUp& t) { t.lineReply = PeerReply::json(500, "Internal Server Error", "guasto"); },
     [](StartUp&, const TForm1&) { return exactly("Errore: HTTP/1.1 500 Internal Server Error."); },
     {true, StationWindow::kBusItems, false, {}, true, false, -1},
     Lines(StationWindow::kStartNotifications.begin(), StationWindow::kStartNotifications.begin() + 6), 2},
    {"PendingScansUnreadable",
     [](StartUp& t) {
         t.db = std::make_unique<TestDatabase>("CREATE TABLE ALTRO (X INTEGER)");
         t.dbPath = t.db->path();
     },
     [](StartUp&, const TForm1& form) {
         // The box carries the very error that the controller reported.
         const std::string reported = "[t] ERRORE RiceviScansioni: ";
         const std::string last = logLines(form).back();
         if (last.rfind(reported, 0) != 0)
             return std::string("<no failure reported>");
         return exactly("Errore recupero scansioni: " + last.substr(reported.size())) + "\\.";
     },
     {true, StationWindow::kBusItems, true, StationWindow::kLineItems, true, true, -1},
     StationWindow::kStartNotifications + Lines{"[t] Inizio recupero lista scansioni", "[t] ERRORE RiceviScansioni: *"},
     2},
    {"AllWell",
     [](StartUp& t) {
         t.db->addScan("PENDING");
         t.db->addScan("DONE", "2025-03-04 09:05:07", "GESTITO");
     },
     noBox, {true, StationWindow::kBusItems, true, StationWindow::kLineItems, true, true, 1},
     StationWindow::kStartNotifications + Lines{"[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 1"},
     2},
    {"EmptyBusArray", [](StartUp& t) { t.busReply = StationWindow::ok("[]"); }, noBox,
     {true, {}, true, StationWindow::kLineItems, true, true, 0},
     {"[t] Connessione DB asssegnata a Autobus Controller", "[t] Percorso DB Autobus Controller aggiornato",
      "[t] invio richiesta autobus", "[t] invio richiesta linee", "[t] lista linee recuperata",
      "[t] lista linee recuperata", "[t] Inizio recupero lista scansioni", "[t] Scansioni recuperate: 0"},
     2},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, StartUp, ::testing::ValuesIn(kStartUps),
                         [](const auto& info) { return std::string(info.param.name); });

using StartUpDetails = StationWindow;

TEST_F(StartUpDetails, DropDownItemsFollowTheListsOneToOne)
{
    busReply = ok(R"([{"id":"1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"},)"
                  R"({"id":"2","targa":"EF456GH"},)"
                  R"({"id":"3"},)"
                  R"({"id":"4","targa":"Città 1","marca":"Mercedes-Benz","modello":""}])");
    lineReply = ok(R"([{"id":"L1","nome":"Centro"},{"id":"L2","nome":""},{"id":"L3","nome":" Stazione - FS "}])");
    const auto form = start();

    EXPECT_EQ(items(form->EListaAutobus),
              (Lines{"AB123CD - Iveco Urbanway", "EF456GH -  ", " -  ", "Città 1 - Mercedes-Benz "}));
    // The empty name still takes its place, so the third item is the third line.
    EXPECT_EQ(items(form->EListaLinee), (Lines{"Centro", "", " Stazione - FS "}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DatabasePath, IsTheFileInTheGivenFolder)
{
    // The system's own separator joins them ('\\' on Windows); '/' ends a
    // folder too, and so does the system's separator (the same row as the
    // second here, "C:\\" on Windows).
    const std::string separator(1, QDir::separator().toLatin1());
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/station", "/opt/station" + separator + "RFID-SCAN-AUTOBUS.FDB"},
        {"/opt/station/", "/opt/station/RFID-SCAN-AUTOBUS.FDB"},
        {"/opt/station" + separator, "/opt/station" + separator + "RFID-SCAN-AUTOBUS.FDB"},
        {"/", "/RFID-SCAN-AUTOBUS.FDB"},
    };
    for (const auto& [folder, path] : cases)
        EXPECT_EQ(databasePathIn(folder), path) << folder;
}

using StartUpPath = WidgetWindow;

TEST_F(StartUpPath, ProgramsOwnWindowOpensTheFileBesideTheExecutableWhateverTheWorkingFolder)
{
    const std::string expected = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString() +
                                 QDir::separator().toLatin1() + "RFID-SCAN-AUTOBUS.FDB";
    ASSERT_FALSE(std::filesystem::exists(expected)) << "a database lies beside the test executable";
    const auto workingFolder = std::filesystem::current_path();
    std::filesystem::current_path("/tmp");
    const auto form = std::make_unique<TForm1>();
    std::filesystem::current_path(workingFolder);

    EXPECT_EQ(Access::dbPath(*form), expected);
    // Nothing there, so the database layer's error is all that happened: the
    // server's words, which the box ends with a full stop, or, where there is
    // no client (Windows, here), the loader's, which end in the system's
    // error number in brackets and get none.
    const std::string error = openError(expected);
    const bool noClient = error.ends_with(" (errore 126)");
    EXPECT_EQ(boxes.texts(BoxKind::Error), Lines{noClient ? error : error + "."});
    EXPECT_FALSE(form->EListaAutobus->isEnabled());
}

TEST_F(StartUpDetails, ClosingTheWindowClosesItsDatabaseConnection)
{
    const std::string others = "SELECT COUNT(*) FROM MON$ATTACHMENTS "
                               "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0";
    auto form = start();
    EXPECT_EQ(db->rows(others), (std::vector<Lines>{{"1"}}));
    form.reset();
    EXPECT_EQ(db->rows(others), (std::vector<Lines>{{"0"}}));
}

struct ReloadCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool busListFails; // else the bus list loads anew and the line list fails
    Lines busItems;    // what the bus drop-down shows afterwards
    int busIndex;
    bool busHeld;
    const char* refusal; // what a press then says, with both drop-downs showing a choice
};

class FailedReload : public StationWindow, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(FailedReload, ListThatFailedKeepsItsItemsWhileTheListBehindItIsAbsent)
{
    const ReloadCase& c = GetParam();
    const auto form = start();
    ASSERT_TRUE(boxes.boxes.empty());
    form->EListaAutobus->setCurrentIndex(1);
    form->EListaLinee->setCurrentIndex(1);
    if (c.busListFails) {
        busReply = PeerReply::json(503, "Service Unavailable", "");
    } else {
        busReply = ok(R"([{"id":"B9","targa":"ZZ999ZZ","marca":"Setra","modello":"S415"},)"
                      R"({"id":"B1","targa":"AB123CD","marca":"Iveco","modello":"Urbanway"},)"
                      R"({"id":"B2","targa":"EF456GH","marca":"Mercedes","modello":"Citaro"}])");
        lineReply = PeerReply::json(503, "Service Unavailable", "");
    }

    // The hidden button, clicked through the event dispatch as a click would be.
    QMetaObject::invokeMethod(form->BCaricaAutobusLinee, &QAbstractButton::click, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(boxes.texts(BoxKind::Error), Lines{"Errore: HTTP/1.1 503 Service Unavailable."});
    EXPECT_EQ(items(form->EListaAutobus), c.busItems);
    EXPECT_EQ(form->EListaAutobus->currentIndex(), c.busIndex);
    EXPECT_TRUE(form->EListaAutobus->isEnabled());
    EXPECT_EQ(Access::listaAutobus(*form).has_value(), c.busHeld);
    // The line drop-down, failed or never reached, keeps what it showed.
    EXPECT_EQ(items(form->EListaLinee), kLineItems);
    EXPECT_EQ(form->EListaLinee->currentIndex(), 1);
    EXPECT_TRUE(form->EListaLinee->isEnabled());
    EXPECT_FALSE(Access::listaLinee(*form).has_value());
    EXPECT_FALSE(Access::listaScansioni(*form).has_value());

    // A choice that the drop-down shows without a list behind it is none.
    form->EListaAutobus->setCurrentIndex(1);
    db->addScan("PENDING");
    form->BEseguiScansioneClick(form->BEseguiScansione);
    EXPECT_EQ(boxes.texts(BoxKind::Refusal), Lines{c.refusal});
    EXPECT_TRUE(requestsTo("/ricevi/json").empty());
}

const ReloadCase kReloads[] = {
    {"BusListFails", true, StationWindow::kBusItems, 1, false, "Nessun autobus selezionato"},
    {"LineListFails", false,
     {"ZZ999ZZ - Setra S415", "AB123CD - Iveco Urbanway", "EF456GH - Mercedes Citaro"}, -1, true,
     "Nessuna linea selezionata"},
};

INSTANTIATE_TEST_SUITE_P(HiddenButton, FailedReload, ::testing::ValuesIn(kReloads),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
