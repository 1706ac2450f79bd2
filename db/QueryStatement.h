#pragma once
// The inside of DbQuery: the statement prepared on an attachment, its
// parameters and messages, and the read in progress. Internal to the
// database layer; DbQuery.cpp runs the statement, DbQueryValues.cpp reads
// the values of a row.
#include "db/DbConnection.h"
#include "db/FirebirdApi.h"
#include "db/FirebirdHandle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbquery {

// Names as the layer matches them: upper case, as Firebird keeps them.
std::string upper(std::string_view s);

struct Column {
    std::string name;      // upper case
    unsigned originalType; // SQL type code without the nullable bit
    unsigned readType;     // as coerced for reading
    int subType = 0;       // of a blob: 1 is text
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

struct Statement {
    DbConnection& connection;
    std::vector<std::string> paramNames;  // per marker, upper case
    std::vector<std::string> paramValues; // per marker
    std::vector<bool> paramSet;

    // The attachment that the statement and the read below belong to, with
    // a reference of our own: when another statement finds the connection
    // lost and the connection lets go of it, these handles stay valid and
    // report the server's error instead of using freed memory.
    fbapi::Held<Firebird::IAttachment> attachment;

    std::uint64_t preparedGeneration = 0;
    fbapi::Held<Firebird::IStatement> statement;
    fbapi::Held<Firebird::IMessageMetadata> inMeta;
    unsigned inCapacity = 0; // bytes each text parameter can hold in inMeta
    std::vector<unsigned char> inBuffer;

    fbapi::Held<Firebird::IMessageMetadata> outMeta;
    std::vector<Column> columns;
    std::vector<unsigned char> outBuffer;

    // The read in progress (a SELECT opened): its transaction and the cursor
    // in it, which goes first.
    fbapi::Held<Firebird::ITransaction> readTransaction;
    fbapi::Held<Firebird::IResultSet> cursor;

    explicit Statement(DbConnection& c) : connection(c) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Holds the connection's attachment (opened if needed) and starts a
    // transaction on it, the caller's until committed.
    fbapi::Held<Firebird::ITransaction> begin(fbapi::Status& st);
    void ensurePrepared(const std::string& sql, Firebird::ITransaction* transaction, fbapi::Status& st);
    void buildInput(fbapi::Status& st);
    // Closes the read in progress and commits it; on a failure the read is
    // ended all the same, and its DbError thrown when asked.
    void finishRead(bool throwOnError);
    // Throws the DbError for the client's exception, with the read in
    // progress ended and the connection's attachment let go of if lost.
    [[noreturn]] void fail(const Firebird::FbException& e);

    const Column& at(int index) const;
    // The whole content of a blob column of the current row.
    std::string readBlob(const Column& col) const;

private:
    void hold(Firebird::IAttachment* att);
    void unprepare();
    void describeOutput(fbapi::Status& st);
    void endRead();
};

} // namespace dbquery
