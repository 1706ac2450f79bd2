#pragma once
#include "db/DbConnection.h"

#include <memory>
#include <string>
#include <vector>

// A scratch database on the real Firebird server, created for one test and
// dropped after it. The server process opens the file itself, so it lives in
// a folder that the firebird user can write.
class TestDatabase {
public:
    // tableDdl: the CREATE TABLE to run; empty means the deployment's own
    // schema script.
    explicit TestDatabase(const std::string& tableDdl = {});
    // At a path of the caller's choosing, such as an alias that the server
    // was given for the test.
    TestDatabase(const std::string& tableDdl, std::string path);
    ~TestDatabase();

    const std::string& path() const { return path_; }

    // Runs statements on a connection of the test's own, each committed.
    void exec(const std::string& sql);
    // Every row of a SELECT, each column as text.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    // Inserts a pending scan and returns its id as text.
    std::string addScan(const std::string& card, const std::string& timestamp = "2025-03-04 09:05:07",
                        const std::string& state = "DA_GESTIRE");
    std::string stateOf(const std::string& id);

    // Ends an attachment to this database, as an administrator would, from
    // the test's own attachment; the id is one that attachmentIdOf gave for
    // a connection of the test. Only this scratch database is touched.
    void killAttachment(const std::string& attachmentId);
    // The server's id of the connection's attachment (opened if needed).
    static std::string attachmentIdOf(DbConnection& connection);

    // A connection with the station's settings, pointed at this database,
    // not yet open.
    std::unique_ptr<DbConnection> connection() const;

    static std::string schemaSql();
    static std::string scratchFolder();

private:
    std::string path_;
    std::unique_ptr<DbConnection> admin_;
};

// Holds a row of TSCANSIONI locked by an uncommitted update in a second
// attachment, as the reader (or anyone) might, until destroyed.
class HeldRowLock {
public:
    HeldRowLock(const std::string& databasePath, const std::string& id);
    ~HeldRowLock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes the server credentials available to the Firebird client when the
// caller's environment lacks them (reads the server package's password file
// if this user may).
void ensureFirebirdCredentials();
