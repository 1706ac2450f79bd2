#include "db/DbQuery.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/FirebirdApi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

using namespace Firebird;

// read committed + record version + write + no wait
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write,
                              isc_tpb_nowait};

constexpr unsigned kUtf8CharSet = 4;
constexpr unsigned kNumberTextBytes = 64;

std::string upper(std::string_view s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r;
}

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

struct Column {
    std::string name;        // upper case
    unsigned originalType;   // SQL type code without the nullable bit
    unsigned readType;       // as coerced for reading
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

template <class T> struct Releaser {
    void operator()(T* p) const
    {
        if (p)
            p->release();
    }
};

} // namespace

std::vector<std::string> rewriteNamedParameters(std::string_view sql, std::string& serverSql)
{
    std::vector<std::string> names;
    serverSql.clear();
    serverSql.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') { // literal or quoted name, doubled quote escapes
            std::size_t j = i + 1;
            while (j < sql.size() && !(sql[j] == c && (j + 1 >= sql.size() || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            j = std::min(j + 1, sql.size());
            serverSql.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? sql.size() : j;
            serverSql.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? sql.size() : j + 2;
            serverSql.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && isNameStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < sql.size() && isNameChar(sql[j]))
                ++j;
            names.push_back(upper(sql.substr(i + 1, j - i - 1)));
            serverSql.push_back('?');
            i = j;
        } else {
            serverSql.push_back(c);
            ++i;
        }
    }
    return names;
}

struct DbQuery::Impl {
    DbConnection& connection;
    std::vector<std::string> paramNames;   // per marker, upper case
    std::vector<std::string> paramValues;  // per marker
    std::vector<bool> paramSet;

    std::uint64_t preparedGeneration = 0;
    IStatement* statement = nullptr;
    IMessageMetadata* inMeta = nullptr;
    unsigned inCapacity = 0; // bytes each text parameter can hold in inMeta
    std::vector<unsigned char> inBuffer;

    IMessageMetadata* outMeta = nullptr;
    std::vector<Column> columns;
    std::vector<unsigned char> outBuffer;

    ITransaction* transaction = nullptr;
    IResultSet* cursor = nullptr;

    explicit Impl(DbConnection& c) : connection(c) {}
    ~Impl()
    {
        finishRead(false);
        unprepare();
    }

    void unprepare()
    {
        if (inMeta)
            inMeta->release();
        if (outMeta)
            outMeta->release();
        if (statement)
            statement->release();
        inMeta = outMeta = nullptr;
        statement = nullptr;
        inCapacity = 0;
        columns.clear();
    }

    [[noreturn]] void fail(const FbException& e)
    {
        DbError error = firebirdError(e.getStatus());
        abandonTransaction();
        connection.dropIfLost(error.gdsCode());
        throw error;
    }

    void abandonTransaction()
    {
        fbapi::Status st;
        CheckStatusWrapper check(st.raw);
        if (cursor) {
            cursor->close(&check);
            if (check.getState() & IStatus::STATE_ERRORS)
                cursor->release();
            cursor = nullptr;
            check.init();
        }
        if (transaction) {
            transaction->rollback(&check);
            if (check.getState() & IStatus::STATE_ERRORS)
                transaction->release();
            transaction = nullptr;
        }
    }

    void begin(IAttachment* att, fbapi::Status& st)
    {
        transaction = att->startTransaction(&st.wrapper, sizeof kTpb, kTpb);
    }

    void commit(fbapi::Status& st)
    {
        transaction->commit(&st.wrapper);
        transaction = nullptr;
    }

    void ensurePrepared(IAttachment* att, const std::string& sql, fbapi::Status& st)
    {
        if (statement && preparedGeneration == connection.generation())
            return;
        unprepare();
        statement = att->prepare(&st.wrapper, transaction, 0, sql.c_str(), SQL_DIALECT_V6,
                                 IStatement::PREPARE_PREFETCH_METADATA);
        preparedGeneration = connection.generation();
        describeOutput(st);
    }

    void buildInput(fbapi::Status& st)
    {
        const unsigned count = static_cast<unsigned>(paramValues.size());
        unsigned longest = 1;
        for (const auto& v : paramValues)
            longest = std::max(longest, static_cast<unsigned>(v.size()));
        if (!inMeta || longest > inCapacity) {
            const unsigned capacity = std::max(longest, inCapacity == 0 ? 64u : inCapacity * 2);
            IMessageMetadata* described = statement->getInputMetadata(&st.wrapper);
            IMetadataBuilder* builder = nullptr;
            try {
                builder = described->getBuilder(&st.wrapper);
                for (unsigned i = 0; i < count; ++i) {
                    builder->setType(&st.wrapper, i, SQL_VARYING + 1);
                    builder->setLength(&st.wrapper, i, capacity);
                    builder->setCharSet(&st.wrapper, i, kUtf8CharSet);
                }
                IMessageMetadata* built = builder->getMetadata(&st.wrapper);
                builder->release();
                builder = nullptr;
                described->release();
                if (inMeta)
                    inMeta->release();
                inMeta = built;
                inCapacity = capacity;
                inBuffer.assign(inMeta->getMessageLength(&st.wrapper), 0);
            } catch (...) {
                if (builder)
                    builder->release();
                described->release();
                throw;
            }
        }
        for (unsigned i = 0; i < count; ++i) {
            const std::string& value = paramValues[i];
            unsigned char* field = inBuffer.data() + inMeta->getOffset(&st.wrapper, i);
            const auto length = static_cast<std::uint16_t>(value.size());
            std::memcpy(field, &length, sizeof length);
            std::memcpy(field + sizeof length, value.data(), value.size());
            const short notNull = 0;
            std::memcpy(inBuffer.data() + inMeta->getNullOffset(&st.wrapper, i), &notNull, sizeof notNull);
        }
    }

    void describeOutput(fbapi::Status& st)
    {
        IMessageMetadata* described = statement->getOutputMetadata(&st.wrapper);
        const unsigned count = described->getCount(&st.wrapper);
        if (count == 0) {
            described->release();
            return;
        }
        IMetadataBuilder* builder = nullptr;
        try {
            builder = described->getBuilder(&st.wrapper);
            for (unsigned i = 0; i < count; ++i) {
                Column col;
                const char* alias = described->getAlias(&st.wrapper, i);
                col.name = upper(alias && *alias ? alias : described->getField(&st.wrapper, i));
                col.originalType = described->getType(&st.wrapper, i) & ~1u;
                switch (col.originalType) {
                case SQL_TIMESTAMP:
                case SQL_TYPE_DATE:
                case SQL_TYPE_TIME:
                case SQL_BLOB:
                    col.readType = col.originalType;
                    break;
                case SQL_TEXT:
                case SQL_VARYING:
                    col.readType = SQL_VARYING;
                    builder->setType(&st.wrapper, i, SQL_VARYING + 1);
                    break;
                default: // numbers, booleans: the server writes their text
                    col.readType = SQL_VARYING;
                    builder->setType(&st.wrapper, i, SQL_VARYING + 1);
                    builder->setLength(&st.wrapper, i, kNumberTextBytes);
                    break;
                }
                columns.push_back(std::move(col));
            }
            outMeta = builder->getMetadata(&st.wrapper);
            builder->release();
            builder = nullptr;
            described->release();
        } catch (...) {
            if (builder)
                builder->release();
            described->release();
            throw;
        }
        for (unsigned i = 0; i < count; ++i) {
            columns[i].offset = outMeta->getOffset(&st.wrapper, i);
            columns[i].nullOffset = outMeta->getNullOffset(&st.wrapper, i);
        }
        outBuffer.assign(outMeta->getMessageLength(&st.wrapper), 0);
    }

    void finishRead(bool throwOnError)
    {
        if (!cursor && !transaction)
            return;
        fbapi::Status st;
        try {
            if (cursor) {
                cursor->close(&st.wrapper);
                cursor = nullptr;
            }
            if (transaction)
                commit(st);
        } catch (const FbException& e) {
            if (throwOnError)
                fail(e);
            abandonTransaction();
        }
    }

    const Column& at(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= columns.size())
            throw DbError(std::string(kDbTag) + "Colonna " + std::to_string(index) + " inesistente");
        return columns[static_cast<std::size_t>(index)];
    }
};

DbQuery::DbQuery(DbConnection& connection, std::string sql) : impl_(std::make_unique<Impl>(connection))
{
    impl_->paramNames = rewriteNamedParameters(sql, serverSql_);
    impl_->paramValues.assign(impl_->paramNames.size(), {});
    impl_->paramSet.assign(impl_->paramNames.size(), false);
}

DbQuery::~DbQuery() = default;

void DbQuery::setParam(std::string_view name, std::string value)
{
    const std::string key = upper(name);
    bool found = false;
    for (std::size_t i = 0; i < impl_->paramNames.size(); ++i) {
        if (impl_->paramNames[i] == key) {
            impl_->paramValues[i] = value;
            impl_->paramSet[i] = true;
            found = true;
        }
    }
    if (!found)
        throw DbError(std::string(kDbTag) + "Parametro \"" + std::string(name) + "\" inesistente");
    if (value.size() > 32765)
        throw DbError(std::string(kDbTag) + "Valore del parametro \"" + std::string(name) + "\" troppo lungo");
}

std::uint64_t DbQuery::execute()
{
    close();
    for (std::size_t i = 0; i < impl_->paramSet.size(); ++i)
        if (!impl_->paramSet[i])
            throw DbError(std::string(kDbTag) + "Parametro \"" + impl_->paramNames[i] + "\" senza valore");
    IAttachment* att = impl_->connection.attachment();
    fbapi::Status st;
    try {
        impl_->begin(att, st);
        impl_->ensurePrepared(att, serverSql_, st);
        impl_->buildInput(st);
        impl_->statement->execute(&st.wrapper, impl_->transaction, impl_->inMeta, impl_->inBuffer.data(), nullptr,
                                  nullptr);
        const std::uint64_t changed = impl_->statement->getAffectedRecords(&st.wrapper);
        impl_->commit(st);
        return changed;
    } catch (const FbException& e) {
        impl_->fail(e);
    } catch (...) {
        impl_->abandonTransaction();
        throw;
    }
}

void DbQuery::open()
{
    close();
    IAttachment* att = impl_->connection.attachment();
    fbapi::Status st;
    try {
        impl_->begin(att, st);
        impl_->ensurePrepared(att, serverSql_, st);
        if (!impl_->outMeta)
            throw DbError(std::string(kDbTag) + "L'istruzione non restituisce righe");
        impl_->buildInput(st);
        const unsigned type = impl_->statement->getType(&st.wrapper);
        if (type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd) {
            // INSERT ... RETURNING and procedures give one row and no cursor.
            impl_->statement->execute(&st.wrapper, impl_->transaction, impl_->inMeta, impl_->inBuffer.data(),
                                      impl_->outMeta, impl_->outBuffer.data());
            impl_->commit(st);
            eof_ = false;
            return;
        }
        impl_->cursor = impl_->statement->openCursor(&st.wrapper, impl_->transaction, impl_->inMeta,
                                                     impl_->inBuffer.data(), impl_->outMeta, 0);
    } catch (const FbException& e) {
        impl_->fail(e);
    } catch (...) {
        impl_->abandonTransaction();
        throw;
    }
    eof_ = false;
    next();
}

void DbQuery::next()
{
    if (eof_)
        return;
    if (!impl_->cursor) { // the single row of an executed statement
        eof_ = true;
        return;
    }
    fbapi::Status st;
    try {
        if (impl_->cursor->fetchNext(&st.wrapper, impl_->outBuffer.data()) == IStatus::RESULT_OK)
            return;
    } catch (const FbException& e) {
        eof_ = true;
        impl_->fail(e);
    }
    eof_ = true;
    impl_->finishRead(true);
}

void DbQuery::close()
{
    eof_ = true;
    impl_->finishRead(true);
}

int DbQuery::column(std::string_view name) const
{
    const std::string key = upper(name);
    for (std::size_t i = 0; i < impl_->columns.size(); ++i)
        if (impl_->columns[i].name == key)
            return static_cast<int>(i);
    throw DbError(std::string(kDbTag) + "Colonna \"" + std::string(name) + "\" non trovata");
}

int DbQuery::columnCount() const { return static_cast<int>(impl_->columns.size()); }

bool DbQuery::isNull(int index) const
{
    const Column& col = impl_->at(index);
    short flag = 0;
    std::memcpy(&flag, impl_->outBuffer.data() + col.nullOffset, sizeof flag);
    return flag != 0;
}

std::string DbQuery::text(int index) const
{
    const Column& col = impl_->at(index);
    if (isNull(index))
        return {};
    const unsigned char* field = impl_->outBuffer.data() + col.offset;
    switch (col.readType) {
    case SQL_VARYING: {
        std::uint16_t length = 0;
        std::memcpy(&length, field, sizeof length);
        std::size_t n = length;
        const char* data = reinterpret_cast<const char*>(field + sizeof length);
        if (col.originalType == SQL_TEXT)
            while (n > 0 && data[n - 1] == ' ')
                --n;
        return std::string(data, n);
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return formatTimestamp(timestamp(index));
    default:
        throw DbError(std::string(kDbTag) + "La colonna \"" + col.name + "\" non si legge come testo");
    }
}

namespace {

// "yyyy-mm-dd[ hh:nn[:ss[.fff]]]", the form Firebird itself writes; a text
// column holding anything else is not a date-time.
bool parseTimestampText(const std::string& s, DbTimestamp& out)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    char tail = 0;
    const int n = std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%4d%c", &year, &month, &day, &hour, &minute,
                              &second, &fraction, &tail);
    if (n < 3 || n == 8 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    IUtil* util = fbapi::instance().util;
    out.date = util->encodeDate(static_cast<unsigned>(year), static_cast<unsigned>(month),
                                static_cast<unsigned>(day));
    out.time = util->encodeTime(static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                static_cast<unsigned>(second), static_cast<unsigned>(fraction / 10 * 10));
    out.hasDate = true;
    return true;
}

} // namespace

std::string formatTimestamp(const DbTimestamp& value)
{
    unsigned year = 1858, month = 11, day = 17, hour = 0, minute = 0, second = 0, fraction = 0;
    IUtil* util = fbapi::instance().util;
    if (value.hasDate)
        util->decodeDate(value.date, &year, &month, &day);
    util->decodeTime(value.time, &hour, &minute, &second, &fraction);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    return buffer;
}

DbTimestamp DbQuery::timestamp(int index) const
{
    const Column& col = impl_->at(index);
    if (isNull(index))
        return {};
    const unsigned char* field = impl_->outBuffer.data() + col.offset;
    switch (col.readType) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, field, sizeof ts);
        return {ts.timestamp_date, ts.timestamp_time, true};
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, field, sizeof d);
        return {d, 0, true};
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, field, sizeof t);
        return {0, t, false};
    }
    default: {
        DbTimestamp value;
        if (col.readType == SQL_VARYING && parseTimestampText(text(index), value))
            return value;
        throw DbError(std::string(kDbTag) + "Il valore della colonna \"" + col.name +
                      "\" non è una data/ora valida: \"" + text(index) + "\"");
    }
    }
}
