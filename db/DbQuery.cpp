#include "db/DbQuery.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQueryImpl.h"
#include "db/FirebirdApi.h"
#include "db/FirebirdError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace {

// A reference-counted interface of the client, released on every way out.
struct ReleaseInterface {
    template <class T> void operator()(T* p) const { p->release(); }
};
template <class T> using Held = std::unique_ptr<T, ReleaseInterface>;

} // namespace

namespace {

using namespace Firebird;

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

using dbquery::Column;
using dbquery::kTpb;

DbQuery::Impl::~Impl()
{
    finishRead(false);
    unprepare();
    if (attachment)
        attachment->release();
}

void DbQuery::Impl::hold(IAttachment* att)
{
    if (att == attachment)
        return;
    // Everything prepared belongs to the old attachment; let go of it first.
    unprepare();
    att->addRef();
    if (attachment)
        attachment->release();
    attachment = att;
}

void DbQuery::Impl::unprepare()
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

void DbQuery::Impl::fail(const FbException& e)
{
    DbError error = firebirdError(e.getStatus());
    abandonTransaction();
    connection.dropIfLost(error.gdsCode());
    throw error;
}

void DbQuery::Impl::abandonTransaction()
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

void DbQuery::Impl::begin(fbapi::Status& st)
{
    hold(connection.attachment());
    transaction = attachment->startTransaction(&st.wrapper, sizeof kTpb, kTpb);
}

void DbQuery::Impl::commit(fbapi::Status& st)
{
    transaction->commit(&st.wrapper);
    transaction = nullptr;
}

void DbQuery::Impl::ensurePrepared(const std::string& sql, fbapi::Status& st)
{
    if (statement && preparedGeneration == connection.generation())
        return;
    unprepare();
    statement = attachment->prepare(&st.wrapper, transaction, 0, sql.c_str(), SQL_DIALECT_V6,
                                    IStatement::PREPARE_PREFETCH_METADATA);
    preparedGeneration = connection.generation();
    describeOutput(st);
}

void DbQuery::Impl::buildInput(fbapi::Status& st)
{
    const unsigned count = static_cast<unsigned>(paramValues.size());
    unsigned longest = 1;
    for (const auto& v : paramValues)
        longest = std::max(longest, static_cast<unsigned>(v.size()));
    if (!inMeta || longest > inCapacity) {
        const unsigned capacity = std::max(longest, inCapacity == 0 ? 64u : inCapacity * 2);
        const Held<IMessageMetadata> described(statement->getInputMetadata(&st.wrapper));
        const Held<IMetadataBuilder> builder(described->getBuilder(&st.wrapper));
        for (unsigned i = 0; i < count; ++i) {
            builder->setType(&st.wrapper, i, SQL_VARYING + 1);
            builder->setLength(&st.wrapper, i, capacity);
            builder->setCharSet(&st.wrapper, i, kUtf8CharSet);
        }
        IMessageMetadata* built = builder->getMetadata(&st.wrapper);
        if (inMeta)
            inMeta->release();
        inMeta = built;
        inCapacity = capacity;
        inBuffer.assign(inMeta->getMessageLength(&st.wrapper), 0);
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

void DbQuery::Impl::describeOutput(fbapi::Status& st)
{
    const Held<IMessageMetadata> described(statement->getOutputMetadata(&st.wrapper));
    const unsigned count = described->getCount(&st.wrapper);
    if (count == 0)
        return;
    const Held<IMetadataBuilder> builder(described->getBuilder(&st.wrapper));
    for (unsigned i = 0; i < count; ++i) {
        Column col;
        const char* alias = described->getAlias(&st.wrapper, i);
        col.name = upper(alias && *alias ? alias : described->getField(&st.wrapper, i));
        col.originalType = described->getType(&st.wrapper, i) & ~1u;
        switch (col.originalType) {
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            col.readType = col.originalType;
            break;
        case SQL_BLOB: // the row holds the blob's id; its content is read on demand
            col.readType = col.originalType;
            col.subType = described->getSubType(&st.wrapper, i);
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
    for (unsigned i = 0; i < count; ++i) {
        columns[i].offset = outMeta->getOffset(&st.wrapper, i);
        columns[i].nullOffset = outMeta->getNullOffset(&st.wrapper, i);
    }
    outBuffer.assign(outMeta->getMessageLength(&st.wrapper), 0);
}

void DbQuery::Impl::finishRead(bool throwOnError)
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
    fbapi::Status st;
    try {
        impl_->begin(st);
        impl_->ensurePrepared(serverSql_, st);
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

std::string DbQuery::plan()
{
    close();
    fbapi::Status st;
    try {
        impl_->begin(st);
        impl_->ensurePrepared(serverSql_, st);
        const char* text = impl_->statement->getPlan(&st.wrapper, false);
        std::string result = text ? text : "";
        impl_->commit(st);
        while (!result.empty() && (result.front() == '\n' || result.front() == ' '))
            result.erase(0, 1);
        return result;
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
    fbapi::Status st;
    try {
        impl_->begin(st);
        impl_->ensurePrepared(serverSql_, st);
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
