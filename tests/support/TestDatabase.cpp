/*
 * Gives each test its own Firebird database and ways to prepare, inspect and disturb it.
 * Construction finds the credentials, then creates the file over an administrative connection and
 * runs the table script there. The helpers for SQL, scans and states share that connection, which
 * must stay attached until the destructor drops the database. Code under test gets separate
 * connections to the same path, and a row lock uses an attachment of its own, so conflicts between
 * them are real.
 */
#include "support/TestDatabase.h"

#include "db/DbScript.h"

#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/FirebirdApi.h"
#include "db/FirebirdError.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/FirebirdClientRequired.h"
#include "support/TestSystem.h"

void ensureFirebirdCredentials()
{
    const char* have = std::getenv("ISC_PASSWORD");
    // An empty password counts as missing. A password already set ends the search, so the file
    // never overrides the caller's.
    if (have && *have)
        return;
    std::ifstream file("/etc/firebird/3.0/SYSDBA.password");
    std::string line;
    // A file that cannot be opened yields no lines and leaves the environment unchanged.
    while (std::getline(file, line)) {
        for (const char* key : {"ISC_USER=", "ISC_PASSWORD="}) {
            if (line.rfind(key, 0) == 0) {
                std::string value = line.substr(std::string(key).size());
                // The length check keeps a lone quote from counting as both the opening and the
                // closing one.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                std::string name(key);
                // The key carries its equals sign for matching; dropping it turns "ISC_USER=" into
                // the variable name ISC_USER.
                name.pop_back();
                setEnvironment(name, value);
            }
        }
    }
}

std::string TestDatabase::scratchFolder()
{
    return sharedScratchFolder();
}

std::string TestDatabase::schemaSql()
{
    std::ifstream file(STATION_SCHEMA_SQL);
    if (!file)
        throw std::runtime_error("schema script not found: " STATION_SCHEMA_SQL);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

std::string nextScratchPath()
{
    // This path is computed before the delegated constructor's body runs, so the client check has
    // to come here to precede the making of the scratch folder.
    requireFirebirdClient();
    // Atomic, so that tests on several threads of one process get different numbers: 0.fdb, then
    // 1.fdb, each after the prefix.
    static std::atomic<int> counter{0};
    return TestDatabase::scratchFolder() + "/" + scratchNamePrefix() + std::to_string(counter++) + ".fdb";
}

} // namespace

TestDatabase::TestDatabase(const std::string& tableDdl) : TestDatabase(tableDdl, nextScratchPath())
{
}

TestDatabase::TestDatabase(const std::string& tableDdl, std::string path) : path_(std::move(path))
{
    requireFirebirdClient();
    ensureFirebirdCredentials();
    removeFile(path_);
    admin_ = connection();
    admin_->createDatabase();
    runScript(*admin_, tableDdl.empty() ? schemaSql() : tableDdl);
}

TestDatabase::~TestDatabase()
{
    // An exception must not leave a destructor, so a failed drop falls back to deleting the file.
    try {
        admin_->dropDatabase();
    } catch (const std::exception&) {
        removeFile(path_); // attachments left open by a failed test
    }
}

std::unique_ptr<DbConnection> TestDatabase::connection() const
{
    auto conn = std::make_unique<DbConnection>(stationDbSettings());
    conn->setSetting("Database", path_);
    return conn;
}

void TestDatabase::exec(const std::string& sql)
{
    DbQuery query(*admin_, sql);
    query.execute();
}

std::vector<std::vector<std::string>> TestDatabase::rows(const std::string& sql)
{
    std::vector<std::vector<std::string>> result;
    DbQuery query(*admin_, sql);
    query.open();
    for (; !query.eof(); query.next()) {
        std::vector<std::string> row;
        for (int i = 0; i < query.columnCount(); ++i)
            row.push_back(query.text(i));
        result.push_back(std::move(row));
    }
    return result;
}

std::string TestDatabase::addScan(const std::string& card, const std::string& timestamp, const std::string& state)
{
    DbQuery insert(*admin_, "INSERT INTO TSCANSIONI (codice_card, data_ora, stato) VALUES (:c, :t, :s) "
                            "RETURNING id");
    insert.setParam("c", card);
    insert.setParam("t", timestamp);
    insert.setParam("s", state);
    insert.open();
    std::string id = insert.text(0);
    insert.close();
    return id;
}

std::string TestDatabase::attachmentIdOf(DbConnection& connection)
{
    // RDB$DATABASE holds exactly one row, so the query yields one value without an end check.
    DbQuery query(connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    query.open();
    std::string id = query.text(0);
    query.close();
    return id;
}

void TestDatabase::killAttachment(const std::string& attachmentId)
{
    // The id is joined into the SQL text, so only digits pass: "12" does, "" and "12 OR 1=1"
    // throw. The administrative attachment is refused because the later drop needs it.
    if (attachmentId.empty() || attachmentId.find_first_not_of("0123456789") != std::string::npos ||
        attachmentId == attachmentIdOf(*admin_))
        throw std::invalid_argument("not an attachment of the test's own: \"" + attachmentId + "\"");
    exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachmentId);
}

std::string TestDatabase::stateOf(const std::string& id)
{
    DbQuery query(*admin_, "SELECT stato FROM TSCANSIONI WHERE id = :id");
    query.setParam("id", id);
    query.open();
    std::string state = query.eof() ? std::string("<no row>") : query.text(0);
    query.close();
    return state;
}

struct HeldRowLock::Impl {
    DbConnection connection;
    Firebird::ITransaction* transaction = nullptr;
    explicit Impl(std::vector<DbSetting> s) : connection(std::move(s)) {}
};

HeldRowLock::HeldRowLock(const std::string& databasePath, const std::string& id)
    : impl_((requireFirebirdClient(), std::make_unique<Impl>(stationDbSettings())))
{
    impl_->connection.setSetting("Database", databasePath);
    Firebird::IAttachment* att = impl_->connection.attachment();
    fbapi::Status st;
    // With nowait, a row already locked elsewhere makes the update fail at once instead of hanging
    // the test.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write,
                                 isc_tpb_nowait};
    try {
        impl_->transaction = att->startTransaction(&st.wrapper, sizeof tpb, tpb);
        // Assigning the column to itself keeps its value but still writes a new record version,
        // which holds the row until the transaction ends. An id that matches no row locks nothing.
        const std::string sql = "UPDATE TSCANSIONI SET stato = stato WHERE id = " + id;
        att->execute(&st.wrapper, impl_->transaction, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                     nullptr);
    } catch (const Firebird::FbException& e) {
        throwFirebirdError(e.getStatus());
    }
}

HeldRowLock::~HeldRowLock()
{
    if (impl_->transaction) {
        fbapi::Status st;
        // This wrapper records errors instead of throwing, as a destructor needs.
        Firebird::CheckStatusWrapper check(st.raw);
        impl_->transaction->rollback(&check);
        // A successful rollback already releases the transaction interface; only after a failed
        // one must it be released here.
        if (check.getState() & Firebird::IStatus::STATE_ERRORS)
            impl_->transaction->release();
    }
}
