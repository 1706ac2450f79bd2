/*
 * Builds a throwaway Firebird database in the shared scratch folder and loads the schema script
 * into it. All its methods work through the one connection opened at construction, so the file
 * lives as long as the object. A benchmark fills it, measures, and puts rows back to pending
 * between runs; the two free functions time it on the monotonic clock.
 */
#include "bench/BenchDatabase.h"

#include "db/DbQuery.h"
#include "db/DbScript.h"
#include "support/TestSystem.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string schemaScript()
{
    std::ifstream file(STATION_SCHEMA_SQL);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

BenchDatabase::BenchDatabase(const std::string& name)
{
    path_ = sharedScratchFolder() + "/" + name + ".fdb";
    // A file left by a run that ended early would make the creation below fail.
    unlink(path_.c_str());
    conn_ = std::make_unique<DbConnection>(stationDbSettings());
    conn_->setSetting("Database", path_);
    conn_->createDatabase();
    runScript(*conn_, schemaScript());
}

BenchDatabase::~BenchDatabase()
{
    // An exception leaving a destructor would end the program, so a failed drop is swallowed.
    try {
        conn_->dropDatabase();
    } catch (...) {
    }
}

// Numbers run from 0 to count - 1: with 1500, the last row has a.k = 1 and b.k = 499, giving card
// 04A100001499 at 09:24:59.
void BenchDatabase::fill(long count, const std::string& state)
{
    // A cross join of two counted sequences gives up to a million rows in
    // one statement, with no PSQL variables (whose ":name" form our layer
    // would take for parameters).
    DbQuery insert(*conn_,
                   "INSERT INTO TSCANSIONI (codice_card, data_ora, stato) "
                   "WITH RECURSIVE n AS (SELECT 0 AS k FROM RDB$DATABASE UNION ALL SELECT k + 1 FROM n WHERE k < 999) "
                   "SELECT '04A1' || LPAD(a.k * 1000 + b.k, 8, '0'), "
                   "DATEADD(a.k * 1000 + b.k SECOND TO TIMESTAMP '2025-03-04 09:00:00'), '" + state + "' "
                   "FROM n a CROSS JOIN n b WHERE a.k * 1000 + b.k < " + std::to_string(count));
    insert.execute();
}

void BenchDatabase::resetToPending(long afterId)
{
    DbQuery(*conn_, "UPDATE TSCANSIONI SET stato = 'DA_GESTIRE' WHERE id > " + std::to_string(afterId)).execute();
}

long BenchDatabase::countInState(const std::string& state)
{
    DbQuery q(*conn_, "SELECT COUNT(*) FROM TSCANSIONI WHERE stato = :s");
    q.setParam("s", state);
    q.open();
    const long n = std::stol(q.text(0));
    q.close();
    return n;
}

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double elapsedMs(long long startNs) { return static_cast<double>(nowNs() - startNs) / 1e6; }
