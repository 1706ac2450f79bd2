#pragma once
// The inside of DbQuery: the statement prepared on an attachment, its
// parameters and messages, and the read in progress. Internal to the
// database layer; DbQuery.cpp runs the statement, DbQueryValues.cpp reads
// the values of a row.
#include "db/DbConnection.h"
#include "db/FirebirdApi.h"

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

    // The attachment that the statement, transaction and cursor below belong
    // to, with a reference of our own: when another statement finds the
    // connection lost and the connection lets go of it, these handles stay
    // valid and report the server's error instead of using freed memory.
    Firebird::IAttachment* attachment = nullptr;

    std::uint64_t preparedGeneration = 0;
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* inMeta = nullptr;
    unsigned inCapacity = 0; // bytes each text parameter can hold in inMeta
    std::vector<unsigned char> inBuffer;

    Firebird::IMessageMetadata* outMeta = nullptr;
    std::vector<Column> columns;
    std::vector<unsigned char> outBuffer;

    Firebird::ITransaction* transaction = nullptr;
    Firebird::IResultSet* cursor = nullptr;

    explicit Statement(DbConnection& c) : connection(c) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void hold(Firebird::IAttachment* att);
    void unprepare();
    [[noreturn]] void fail(const Firebird::FbException& e);
    void abandonTransaction();
    void begin(fbapi::Status& st);
    void commit(fbapi::Status& st);
    void ensurePrepared(const std::string& sql, fbapi::Status& st);
    void buildInput(fbapi::Status& st);
    void describeOutput(fbapi::Status& st);
    void finishRead(bool throwOnError);

    const Column& at(int index) const;
    // The whole content of a blob column of the current row.
    std::string readBlob(const Column& col) const;
};

} // namespace dbquery
