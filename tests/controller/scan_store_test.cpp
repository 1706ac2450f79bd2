#include "controller/AutobusController.h"
#include "support/ControllerAccess.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/NotificationLog.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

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
    HeldRowLock lock(db.path(), GetParam().ddl[0] ? "'7'" : "7");

    // No wait: the update must fail on its own, long before the bound.
    auto attempt = std::async(std::launch::async, [&] { AutobusControllerTestAccess::mark(controller, "7"); });
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready);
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

// Each failure of a read, with what is reported and what is raised.
struct ReadFailure {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* ddl;     // table to create; nullptr: no database at all
    bool setUp;          // whether SetParametri ran
    bool inizioSent;     // whether the read got as far as the first notification
    const char* expectedFragment;
};

class ScanStoreReadFailure : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ScanStoreReadFailure, ReportsAndRaisesWithThePrefix)
{
    const ReadFailure& f = GetParam();
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DbConnection> conn;
    if (f.ddl) {
        db = std::make_unique<TestDatabase>(f.ddl);
        if (std::string(f.name) == "TimeNotADateTime")
            db->exec("INSERT INTO TSCANSIONI (id, codice_card, data_ora, stato) VALUES (1, 'A', 'ieri', 'DA_GESTIRE')");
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

const ReadFailure kReadFailures[] = {
    {"NoConnectionSet", "", false, false, "Connessione al database non assegnata"},
    {"DatabaseCannotBeOpened", nullptr, true, false, "[Station][DB][Firebird] "},
    {"MissingTable", "CREATE TABLE ALTRO (id INTEGER)", true, true, "TSCANSIONI"},
    {"MissingColumn", "CREATE TABLE TSCANSIONI (id INTEGER, codice_card VARCHAR(10), stato VARCHAR(20))", true,
     true, "DATA_ORA"},
    {"TimeNotADateTime",
     "CREATE TABLE TSCANSIONI (id INTEGER, codice_card VARCHAR(10), data_ora VARCHAR(20), stato VARCHAR(20))", true,
     true, "ieri"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanStoreReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
