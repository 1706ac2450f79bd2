#pragma once
#include "db/DbConnection.h"

#include <memory>
#include <string>

// A scratch scan database for the benchmarks: created fresh from the reader's
// table script, filled with N scans in one server-side statement, and reset
// to pending between runs.
class BenchDatabase {
public:
    explicit BenchDatabase(const std::string& name);
    ~BenchDatabase();
    const std::string& path() const { return path_; }
    DbConnection& connection() { return *conn_; }

    // Adds `count` scans (up to a million) in the given state.
    void fill(long count, const std::string& state = "DA_GESTIRE");
    // Puts the scans after `afterId` back to pending: all of them by default.
    void resetToPending(long afterId = 0);
    long countInState(const std::string& state);

private:
    std::string path_;
    std::unique_ptr<DbConnection> conn_;
};

// Milliseconds of wall time since `start`.
double elapsedMs(long long startNs);
long long nowNs();
