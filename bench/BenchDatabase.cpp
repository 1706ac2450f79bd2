#include "BenchDatabase.h"

#include "DbQuery.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string schemaStatement()
{
    std::ifstream file(STATION_SCHEMA_SQL);
    std::string statement;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("--", 0) != 0)
            statement += line + "\n";
    if (auto semi = statement.rfind(';'); semi != std::string::npos)
        statement.erase(semi);
    return statement;
}

} // namespace

BenchDatabase::BenchDatabase(const std::string& name)
{
    const std::string folder = "/tmp/station-bench";
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 01777);
    path_ = folder + "/" + name + ".fdb";
    unlink(path_.c_str());
    conn_ = std::make_unique<DbConnection>(stationDbSettings());
    conn_->setSetting("Database", path_);
    conn_->createDatabase();
    DbQuery(*conn_, schemaStatement()).execute();
}

BenchDatabase::~BenchDatabase()
{
    try {
        conn_->dropDatabase();
    } catch (...) {
    }
}

void BenchDatabase::fill(long count)
{
    // Build the block without named markers: our layer would take ":x" for
    // parameters, and the block's own variables need none.
    DbQuery block(*conn_, "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(count) +
                              ") DO BEGIN INSERT INTO TSCANSIONI (codice_card, data_ora) VALUES "
                              "('04A1' || LPAD(i, 8, '0'), DATEADD(i SECOND TO TIMESTAMP '2025-03-04 09:00:00')); "
                              "i = i + 1; END END");
    block.execute();
}

void BenchDatabase::resetToPending() { DbQuery(*conn_, "UPDATE TSCANSIONI SET stato = 'DA_GESTIRE'").execute(); }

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
