#pragma once
#include "db/DbTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;
namespace dbquery {
struct Statement;
}

// One SQL statement on a DbConnection. Its text may hold named parameters
// (":id"), bound as text: the server converts the text to the column's type
// and refuses what does not convert, so a bad id can never turn into another
// row's key. Each execution or read runs in a transaction of its own (read
// committed, record version, write, no wait: a row locked by another
// transaction fails at once), committed as soon as the statement is done.
// The statement is prepared on first use and stays prepared for repeated
// executions until the connection is re-opened.
class DbQuery {
public:
    DbQuery(DbConnection& connection, std::string sql);
    ~DbQuery();
    DbQuery(const DbQuery&) = delete;
    DbQuery& operator=(const DbQuery&) = delete;

    // Binds every occurrence of the named parameter (name without colon,
    // any case). Throws DbError for a name the statement does not have.
    void setParam(std::string_view name, std::string value);

    // Runs a statement that returns no rows; returns the rows it changed.
    std::uint64_t execute();
    // The server's plan for the statement ("PLAN (TSCANSIONI INDEX (...))"),
    // prepared in a transaction of its own that reads nothing.
    std::string plan();

    // Runs a SELECT and stands on its first row (or at the end).
    void open();
    bool eof() const { return eof_; }
    void next();
    // Ends the read and commits; also done by the destructor and at the end.
    void close();

    // Columns of the current row. A column is found by name without regard
    // to case; an unknown name throws DbError.
    int column(std::string_view name) const;
    int columnCount() const;
    bool isNull(int column) const;
    // NULL reads as empty; fixed-length text loses its trailing blanks; a
    // date or time column reads as "yyyy-mm-dd hh:nn:ss"; a text blob reads
    // as its whole content. Other blobs throw DbError.
    std::string text(int column) const;
    // A DATE, TIME or TIMESTAMP column, or a text column (or text blob)
    // holding a date-time as parseTimestamp reads it; anything else throws
    // DbError. NULL reads as a default DbTimestamp; callers that care test
    // isNull first.
    DbTimestamp timestamp(int column) const;

    std::string text(std::string_view name) const { return text(column(name)); }
    DbTimestamp timestamp(std::string_view name) const { return timestamp(column(name)); }
    bool isNull(std::string_view name) const { return isNull(column(name)); }

    // The statement text as sent to the server: named parameters as '?'.
    const std::string& serverSql() const { return serverSql_; }

private:
    std::unique_ptr<dbquery::Statement> impl_;
    std::string serverSql_;
    bool eof_ = true;
};

// Rewrites ":name" markers outside literals, quoted names and comments to
// '?', and returns the names in the order in which they stand.
std::vector<std::string> rewriteNamedParameters(std::string_view sql, std::string& serverSql);
