#pragma once
#include "db/DbConnection.h"

#include <memory>
#include <string>

// A scratch scan database for the benchmarks: created fresh, filled with N
// pending scans in one server-side loop, and reset to pending between runs.
class BenchDatabase {
public:
    explicit BenchDatabase(const std::string& name);
    ~BenchDatabase();
    const std::string& path() const { return path_; }
    DbConnection& connection() { return *conn_; }

    void fill(long count);
    void resetToPending();
    long countInState(const std::string& state);

private:
    std::string path_;
    std::unique_ptr<DbConnection> conn_;
};

// Milliseconds of wall time since `start`.
double elapsedMs(long long startNs);
long long nowNs();
