#pragma once
// The inside of DbQuery, shared by its two source files: running the
// statement (DbQuery.cpp) and reading the values of a row (DbQueryValues.cpp).
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/FirebirdApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dbquery {

// read committed + record version + write + no wait
inline constexpr unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                         isc_tpb_write, isc_tpb_nowait};

struct Column {
    std::string name;        // upper case
    unsigned originalType;   // SQL type code without the nullable bit
    unsigned readType;       // as coerced for reading
    int subType = 0;         // of a blob: 1 is text
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

} // namespace dbquery

struct DbQuery::Impl {
    DbConnection& connection;
    std::vector<std::string> paramNames;   // per marker, upper case
    std::vector<std::string> paramValues;  // per marker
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
    std::vector<dbquery::Column> columns;
    std::vector<unsigned char> outBuffer;

    Firebird::ITransaction* transaction = nullptr;
    Firebird::IResultSet* cursor = nullptr;

    explicit Impl(DbConnection& c) : connection(c) {}
    ~Impl();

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

    const dbquery::Column& at(int index) const;
    // The whole content of a blob column of the current row.
    std::string readBlob(const dbquery::Column& col) const;
};
