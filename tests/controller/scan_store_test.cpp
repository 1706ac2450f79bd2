#include "controller/AutobusController.h"
#include "support/ControllerAccess.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/NotificationLog.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace {

using Lines = std::vector<std::string>;
const std::string kBase = "http://127.0.0.1:8000";

// The same behaviour must hold whatever column types the reader chose.
struct TableVariant {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const TableVariant& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* ddl;
};

const TableVariant kVariants[] = {
    {"IntegerId", ""}, // the deployment's schema script
    {"TextIdCharCard", "CREATE TABLE TSCANSIONI (id VARCHAR(20) NOT NULL PRIMARY KEY, codice_card CHAR(12), "
                       "data_ora TIMESTAMP, stato CHAR(12) DEFAULT 'DA_GESTIRE', lettore VARCHAR(10))"},
    {"BigintIdDateOnly", "CREATE TABLE TSCANSIONI (stato VARCHAR(20), id BIGINT NOT NULL, "
                         "codice_card VARCHAR(40), data_ora DATE)"},
    // A card code kept as a text blob in another character set than ours.
    {"TextBlobCard", "CREATE TABLE TSCANSIONI (id INTEGER NOT NULL PRIMARY KEY, "
                     "codice_card BLOB SUB_TYPE TEXT CHARACTER SET WIN1252, data_ora TIMESTAMP, stato VARCHAR(20))"},
};

class ScanStore : public ::testing::TestWithParam<TableVariant> {
protected:
    ScanStore() : db(GetParam().ddl), conn(db.connection())
    {
        controller.SetOnStateChanged(log.handler());
        controller.SetParametri(conn.get(), "", kBase);
        log.lines.clear();
    }

    void insert(const std::string& id, const std::string& card, const std::string& time, const std::string& state)
    {
        auto lit = [](const std::string& v) { return v == "NULL" ? v : "'" + v + "'"; };
        const bool dateOnly = std::string(GetParam().name) == "BigintIdDateOnly";
        const std::string when = dateOnly && time != "NULL" ? time.substr(0, 10) : time;
        db.exec("INSERT INTO TSCANSIONI (id, codice_card, data_ora, stato) VALUES (" + lit(id) + ", " + lit(card) +
                ", " + lit(when) + ", " + lit(state) + ")");
    }

    TestDatabase db;
    std::unique_ptr<DbConnection> conn;
    TAutobusController controller;
    NotificationLog log;
};

TEST_P(ScanStore, ReadsPendingScansOnly)
{
    const bool dateOnly = std::string(GetParam().name) == "BigintIdDateOnly";
    insert("1", "CARD-A", "2025-03-04 09:05:07", "DA_GESTIRE");
    insert("2", "CARD-B", "2025-03-04 09:06:00", "GESTITO");
    insert("3", "NULL", "NULL", "DA_GESTIRE");
    insert("4", "X/è", "1899-12-30 00:00:00", "DA_GESTIRE");
    insert("5", "CARD-E", "2025-03-04 09:07:00", "da_gestire"); // not the exact state

    TListaScansioni scans = controller.RiceviScansioni();

    EXPECT_EQ(log.lines, (Lines{"Inizio recupero lista scansioni", "Scansioni recuperate: 3"}));
    ASSERT_EQ(scans.size(), 3u);
    std::sort(scans.begin(), scans.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(scans[0].id, "1");
    EXPECT_EQ(scans[0].codice_card, "CARD-A"); // a CHAR column loses its padding
    EXPECT_EQ(scans[0].stato, "DA_GESTIRE");
    EXPECT_EQ(formatDateTime(scans[0].data_ora), dateOnly ? "2025-03-04 00:00:00" : "2025-03-04 09:05:07");
    EXPECT_EQ(scans[1].id, "3");
    EXPECT_EQ(scans[1].codice_card, "");
    EXPECT_EQ(scans[1].data_ora, 0.0);
    EXPECT_EQ(scans[2].codice_card, "X/è");
    EXPECT_EQ(scans[2].data_ora, 0.0);
}

TEST_P(ScanStore, MarksOneRowCommittedAtOnce)
{
    insert("7", "CARD-A", "2025-03-04 09:05:07", "DA_GESTIRE");
    insert("8", "CARD-B", "2025-03-04 09:05:08", "DA_GESTIRE");

    AutobusControllerTestAccess::mark(controller, "7");
    // Seen from another attachment: the mark is committed, not just done.
    EXPECT_EQ(db.stateOf("7"), "GESTITO");
    EXPECT_EQ(db.stateOf("8"), "DA_GESTIRE");
    // Marking again, or an id with no row, is no error and changes nothing else.
    AutobusControllerTestAccess::mark(controller, "7");
    AutobusControllerTestAccess::mark(controller, "99");
    EXPECT_EQ(db.stateOf("7"), "GESTITO");
    EXPECT_EQ(db.stateOf("8"), "DA_GESTIRE");
    EXPECT_TRUE(log.lines.empty());
}

TEST_P(ScanStore, LockedRowFailsAtOnceAndStaysPending)
{
    insert("7", "CARD-A", "2025-03-04 09:05:07", "DA_GESTIRE");
    std::optional<HeldRowLock> lock(std::in_place, db.path(), GetParam().ddl[0] ? "'7'" : "7");

    // No wait: the update must fail on its own, long before the bound.
    auto attempt = std::async(std::launch::async, [&] { AutobusControllerTestAccess::mark(controller, "7"); });
    if (attempt.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // An update that waits for the lock would hold the future's destructor
        // with it, and the test would hang instead of failing: let it through.
        lock.reset();
        attempt.wait();
        FAIL() << "the update waited for the locked row";
    }
    try {
        attempt.get();
        ADD_FAILURE() << "a locked row was updated";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[Station][DB][Firebird] ", 0), 0u);
        EXPECT_EQ(e.sqlState(), "40001") << e.what();
    }
    EXPECT_EQ(db.stateOf("7"), "DA_GESTIRE");
}

INSTANTIATE_TEST_SUITE_P(Tables, ScanStore, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanStoreIds, UnconvertibleIdFailsAndNeverBecomesAnotherRow)
{
    TestDatabase db;
    auto conn = db.connection();
    TAutobusController controller;
    controller.SetParametri(conn.get(), "", kBase);
    // Row 0 is where a client that reads "x1" as a number would land.
    db.exec("INSERT INTO TSCANSIONI (id, codice_card, stato) VALUES (0, 'ZERO', 'DA_GESTIRE')");
    db.exec("INSERT INTO TSCANSIONI (id, codice_card, stato) VALUES (1, 'ONE', 'DA_GESTIRE')");

    for (const char* bad : {"x1", "", "1x", "99999999999", "1; DELETE FROM TSCANSIONI"}) {
        EXPECT_THROW(AutobusControllerTestAccess::mark(controller, bad), DbError) << bad;
    }
    EXPECT_EQ(db.stateOf("0"), "DA_GESTIRE");
    EXPECT_EQ(db.stateOf("1"), "DA_GESTIRE");
    // Blanks around digits are the server's own conversion, not a guess of ours.
    AutobusControllerTestAccess::mark(controller, " 1 ");
    EXPECT_EQ(db.stateOf("1"), "GESTITO");
}

TEST(ScanStoreReads, ClosedConnectionIsOpenedBeforeTheFirstNotification)
{
    TestDatabase db;
    db.addScan("CARD-A");
    auto conn = db.connection();
    TAutobusController controller;
    controller.SetParametri(conn.get(), "", kBase);
    conn->close();

    std::vector<bool> openAtNotification;
    controller.SetOnStateChanged([&](const std::string&) { openAtNotification.push_back(conn->connected()); });
    EXPECT_EQ(controller.RiceviScansioni().size(), 1u);
    EXPECT_EQ(openAtNotification, (std::vector<bool>{true, true}));
}

TEST(ScanStoreReads, EmptyTableGivesEmptyListAndZero)
{
    TestDatabase db;
    auto conn = db.connection();
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    controller.SetParametri(conn.get(), "", kBase);
    log.lines.clear();
    EXPECT_TRUE(controller.RiceviScansioni().empty());
    EXPECT_EQ(log.lines, (Lines{"Inizio recupero lista scansioni", "Scansioni recuperate: 0"}));
}

TEST(ScanStoreReads, WithoutHandlerReadsAndFailsTheSame)
{
    TestDatabase db;
    db.addScan("CARD-A");
    db.addScan("CARD-B", "2025-03-04 09:05:07", "GESTITO");
    auto conn = db.connection();
    TAutobusController silent;
    silent.SetParametri(conn.get(), "", kBase);
    ASSERT_FALSE(silent.OnStateChanged());

    const TListaScansioni scans = silent.RiceviScansioni();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].codice_card, "CARD-A");
    EXPECT_EQ(formatDateTime(scans[0].data_ora), "2025-03-04 09:05:07");

    // A failing read raises what a controller with a handler raises. The
    // table goes while nothing of the station's holds it.
    conn->close();
    db.exec("DROP TABLE TSCANSIONI");
    auto raised = [&](TAutobusController& c) {
        try {
            c.RiceviScansioni();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    TAutobusController heard;
    NotificationLog log;
    heard.SetOnStateChanged(log.handler());
    heard.SetParametri(conn.get(), "", kBase);
    const std::string withHandler = raised(heard);
    EXPECT_EQ(withHandler.rfind("Errore recupero scansioni: [Station][DB][Firebird] ", 0), 0u) << withHandler;
    EXPECT_EQ(raised(silent), withHandler);
}

// The statements as the program composes them: lines, each followed by a
// carriage return and a line feed, the last one included.
std::string linesOf(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

TEST(ScanStoreStatements, TextsAreTheirLinesEachEndedByCrLf)
{
    EXPECT_EQ(TAutobusController::kSqlRiceviScansioni,
              linesOf({"SELECT ", "id, codice_card, data_ora, stato ", "FROM TSCANSIONI ", "WHERE stato = 'DA_GESTIRE'"}));
    EXPECT_EQ(TAutobusController::kSqlAggiornaStato,
              linesOf({"UPDATE tscansioni ", "SET stato = 'GESTITO' ", "WHERE id = :id"}));
}

TEST(ScanStoreStatements, TheReadReachesTheServerAsItsText)
{
    TestDatabase db;
    db.addScan("CARD-A");
    auto conn = db.connection();
    TAutobusController controller;
    controller.SetParametri(conn.get(), "", kBase);
    const std::string id = TestDatabase::attachmentIdOf(*conn);

    // While the last notification is sent the read's statement is still
    // prepared: the server's monitoring shows the text it was given.
    std::vector<std::vector<std::string>> seen;
    controller.SetOnStateChanged([&](const std::string& line) {
        if (line.rfind("Scansioni recuperate", 0) == 0)
            seen = db.rows("SELECT MON$SQL_TEXT FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " + id +
                           " AND MON$SQL_TEXT IS NOT NULL");
    });
    ASSERT_EQ(controller.RiceviScansioni().size(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0][0], TAutobusController::kSqlRiceviScansioni);
}

TEST(ScanStoreLostConnection, ReadReportsTheServersWordsAndTheNextOneAttachesAgain)
{
    TestDatabase db;
    const std::string scan = db.addScan("CARD-A");
    auto conn = db.connection();
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    controller.SetParametri(conn.get(), "", kBase);
    ASSERT_EQ(controller.RiceviScansioni().size(), 1u); // statement prepared, attachment in use
    const std::string before = TestDatabase::attachmentIdOf(*conn);

    db.killAttachment(before);
    log.lines.clear();
    std::string message;
    try {
        controller.RiceviScansioni();
        ADD_FAILURE() << "read on an ended attachment";
    } catch (const std::exception& e) {
        message = e.what();
    }
    // What the server says when an administrator ends an attachment.
    const std::string cause = "[Station][DB][Firebird] connection shutdown";
    EXPECT_EQ(message, "Errore recupero scansioni: " + cause);
    EXPECT_EQ(log.lines, (Lines{"Inizio recupero lista scansioni", "ERRORE RiceviScansioni: " + cause}));
    EXPECT_FALSE(controller.IsConnected());

    // The next read attaches afresh, and the next mark works on it too.
    log.lines.clear();
    const TListaScansioni scans = controller.RiceviScansioni();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].id, scan);
    EXPECT_EQ(log.lines, (Lines{"Inizio recupero lista scansioni", "Scansioni recuperate: 1"}));
    EXPECT_TRUE(controller.IsConnected());
    EXPECT_NE(TestDatabase::attachmentIdOf(*conn), before);
    AutobusControllerTestAccess::mark(controller, scan);
    EXPECT_EQ(db.stateOf(scan), "GESTITO");
}

// Each failure of a read, with what is reported and what is raised.
struct ReadFailure {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* ddl;     // table to create; nullptr: no database at all
    bool setUp;          // whether SetParametri ran
    bool inizioSent;     // whether the read got as far as the first notification
    const char* expectedFragment;
    const char* dataOra = nullptr; // the one pending row's data_ora, when there is one
};

class ScanStoreReadFailure : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ScanStoreReadFailure, ReportsAndRaisesWithThePrefix)
{
    const ReadFailure& f = GetParam();
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DbConnection> conn;
    if (f.ddl) {
        db = std::make_unique<TestDatabase>(f.ddl);
        if (f.dataOra)
            db->exec(std::string("INSERT INTO TSCANSIONI (id, codice_card, data_ora, stato) VALUES (1, 'A', '") +
                     f.dataOra + "', 'DA_GESTIRE')");
        conn = db->connection();
    } else {
        conn = std::make_unique<DbConnection>(stationDbSettings());
        conn->setSetting("Database", TestDatabase::scratchFolder() + "/does-not-exist.fdb");
    }
    TAutobusController controller;
    NotificationLog log;
    if (f.setUp) {
        try {
            controller.SetParametri(conn.get(), "", kBase);
        } catch (const DbError&) {
        }
    }
    controller.SetOnStateChanged(log.handler());

    std::string message;
    try {
        controller.RiceviScansioni();
        ADD_FAILURE() << "the read did not fail";
    } catch (const std::exception& e) {
        message = e.what();
    }
    const std::string prefix = "Errore recupero scansioni: ";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const std::string cause = message.substr(prefix.size());
    EXPECT_NE(cause.find(f.expectedFragment), std::string::npos) << cause;

    Lines expected;
    if (f.inizioSent)
        expected.push_back("Inizio recupero lista scansioni");
    expected.push_back("ERRORE RiceviScansioni: " + cause);
    EXPECT_EQ(log.lines, expected);
    if (f.setUp && !f.ddl) {
        EXPECT_FALSE(conn->connected()); // the next call tries again
    }
}

const char* const kTextTime =
    "CREATE TABLE TSCANSIONI (id INTEGER, codice_card VARCHAR(10), data_ora VARCHAR(20), stato VARCHAR(20))";

const ReadFailure kReadFailures[] = {
    {"NoConnectionSet", "", false, false, "Connessione al database non assegnata"},
    {"DatabaseCannotBeOpened", nullptr, true, false, "[Station][DB][Firebird] "},
    {"MissingTable", "CREATE TABLE ALTRO (id INTEGER)", true, true, "TSCANSIONI"},
    {"MissingColumn", "CREATE TABLE TSCANSIONI (id INTEGER, codice_card VARCHAR(10), stato VARCHAR(20))", true,
     true, "DATA_ORA"},
    {"TimeNotADateTime", kTextTime, true, true, "ieri", "ieri"},
    // A date-time held as text is read whole, as a real date, or not at all.
    {"TimeWithTrailingText", kTextTime, true, true,
     "[Station][DB] Il valore della colonna \"DATA_ORA\" non è una data/ora valida: \"2024-01-01garbage\"",
     "2024-01-01garbage"},
    {"TimeNoSuchDay", kTextTime, true, true,
     "[Station][DB] Il valore della colonna \"DATA_ORA\" non è una data/ora valida: \"2024-02-31\"", "2024-02-31"},
    {"TimeNoSuchHour", kTextTime, true, true, "\"2024-02-28 24:00:00\"", "2024-02-28 24:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanStoreReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
