#include "db/QueryStatement.h"

#include "db/DbError.h"
#include "db/FirebirdError.h"
#include "db/StatementTransaction.h"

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

constexpr unsigned kUtf8CharSet = 4;
constexpr unsigned kNumberTextBytes = 64;

} // namespace

using namespace Firebird;

namespace dbquery {

std::string upper(std::string_view s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r;
}

Statement::~Statement()
{
    finishRead(false);
    unprepare();
    if (attachment)
        attachment->release();
}

void Statement::hold(IAttachment* att)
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

void Statement::unprepare()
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

void Statement::fail(const FbException& e)
{
    DbError error = firebirdError(e.getStatus());
    abandonTransaction();
    connection.dropIfLost(error.gdsCode());
    throw error;
}

void Statement::abandonTransaction()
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

void Statement::begin(fbapi::Status& st)
{
    hold(connection.attachment());
    transaction = attachment->startTransaction(&st.wrapper, sizeof kStatementTpb, kStatementTpb);
}

void Statement::commit(fbapi::Status& st)
{
    transaction->commit(&st.wrapper);
    transaction = nullptr;
}

void Statement::ensurePrepared(const std::string& sql, fbapi::Status& st)
{
    if (statement && preparedGeneration == connection.generation())
        return;
    unprepare();
    statement = attachment->prepare(&st.wrapper, transaction, 0, sql.c_str(), SQL_DIALECT_V6,
                                    IStatement::PREPARE_PREFETCH_METADATA);
    preparedGeneration = connection.generation();
    describeOutput(st);
}

void Statement::buildInput(fbapi::Status& st)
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

void Statement::describeOutput(fbapi::Status& st)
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

void Statement::finishRead(bool throwOnError)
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

const Column& Statement::at(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= columns.size())
        throw DbError(std::string(kDbTag) + "Colonna " + std::to_string(index) + " inesistente");
    return columns[static_cast<std::size_t>(index)];
}

std::string Statement::readBlob(const Column& col) const
{
    ISC_QUAD id;
    std::memcpy(&id, outBuffer.data() + col.offset, sizeof id);
    fbapi::Status st;
    // A blob is read in a transaction that sees its row: the read's own while
    // its cursor is open, else (the row of an executed statement, already
    // committed) a short one of its own.
    ITransaction* own = nullptr;
    IBlob* blob = nullptr;
    std::string content;
    try {
        ITransaction* tra = transaction;
        if (!tra)
            tra = own = attachment->startTransaction(&st.wrapper, sizeof kStatementTpb, kStatementTpb);
        // A text blob comes transliterated to the connection's character set
        // (UTF8) by the server, as any text column does.
        blob = attachment->openBlob(&st.wrapper, tra, &id, 0, nullptr);
        char buffer[16384];
        unsigned got = 0;
        while (blob->getSegment(&st.wrapper, sizeof buffer, buffer, &got) != IStatus::RESULT_NO_DATA)
            content.append(buffer, got);
        blob->close(&st.wrapper);
        blob = nullptr;
        if (own) {
            own->commit(&st.wrapper);
            own = nullptr;
        }
    } catch (const FbException& e) {
        DbError error = firebirdError(e.getStatus());
        if (blob)
            blob->release();
        if (own)
            own->release(); // rolls back
        connection.dropIfLost(error.gdsCode());
        throw error;
    }
    return content;
}

} // namespace dbquery
