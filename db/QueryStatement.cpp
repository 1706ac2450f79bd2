#include "db/QueryStatement.h"

#include "db/DbError.h"
#include "db/FirebirdError.h"
#include "db/StatementTransaction.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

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
    // A read left open ends as close() would end it. The members then go in
    // the order that the client wants: cursor, transaction, metadata,
    // statement, attachment.
    finishRead(false);
}

void Statement::hold(IAttachment* att)
{
    if (att == attachment.get())
        return;
    // Everything prepared belongs to the old attachment; let go of it first.
    unprepare();
    attachment = fbapi::sharedHold(att);
}

void Statement::unprepare()
{
    inMeta.reset();
    outMeta.reset();
    statement.reset();
    inCapacity = 0;
    columns.clear();
}

void Statement::fail(const FbException& e)
{
    DbError error = firebirdError(e.getStatus());
    endRead();
    connection.dropIfLost(error);
    throw error;
}

void Statement::endRead()
{
    cursor.reset();
    readTransaction.reset();
}

fbapi::Held<ITransaction> Statement::begin(fbapi::Status& st)
{
    hold(connection.attachment());
    return startStatementTransaction(attachment.get(), st);
}

void Statement::ensurePrepared(const std::string& sql, ITransaction* transaction, fbapi::Status& st)
{
    if (statement && preparedGeneration == connection.generation())
        return;
    unprepare();
    statement.reset(attachment->prepare(&st.wrapper, transaction, 0, sql.c_str(), SQL_DIALECT_V6,
                                        IStatement::PREPARE_PREFETCH_METADATA));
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
        const fbapi::Held<IMessageMetadata> described(statement->getInputMetadata(&st.wrapper));
        const fbapi::Held<IMetadataBuilder> builder(described->getBuilder(&st.wrapper));
        for (unsigned i = 0; i < count; ++i) {
            builder->setType(&st.wrapper, i, SQL_VARYING + 1);
            builder->setLength(&st.wrapper, i, capacity);
            builder->setCharSet(&st.wrapper, i, kUtf8CharSet);
        }
        inMeta.reset(builder->getMetadata(&st.wrapper));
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
    const fbapi::Held<IMessageMetadata> described(statement->getOutputMetadata(&st.wrapper));
    const unsigned count = described->getCount(&st.wrapper);
    if (count == 0)
        return;
    const fbapi::Held<IMetadataBuilder> builder(described->getBuilder(&st.wrapper));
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
    outMeta.reset(builder->getMetadata(&st.wrapper));
    for (unsigned i = 0; i < count; ++i) {
        columns[i].offset = outMeta->getOffset(&st.wrapper, i);
        columns[i].nullOffset = outMeta->getNullOffset(&st.wrapper, i);
    }
    outBuffer.assign(outMeta->getMessageLength(&st.wrapper), 0);
}

void Statement::finishRead(bool throwOnError)
{
    if (!cursor && !readTransaction)
        return;
    fbapi::Status st;
    try {
        if (cursor) {
            cursor->close(&st.wrapper);
            fbapi::ended(cursor);
        }
        if (readTransaction) {
            readTransaction->commit(&st.wrapper);
            fbapi::ended(readTransaction);
        }
    } catch (const FbException& e) {
        if (throwOnError)
            fail(e);
        endRead();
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
    std::string content;
    try {
        fbapi::Held<ITransaction> own;
        ITransaction* transaction = readTransaction.get();
        if (!transaction) {
            own = startStatementTransaction(attachment.get(), st);
            transaction = own.get();
        }
        // A text blob comes transliterated to the connection's character set
        // (UTF8) by the server, as any text column does.
        fbapi::Held<IBlob> blob(attachment->openBlob(&st.wrapper, transaction, &id, 0, nullptr));
        char buffer[16384];
        unsigned got = 0;
        while (blob->getSegment(&st.wrapper, sizeof buffer, buffer, &got) != IStatus::RESULT_NO_DATA)
            content.append(buffer, got);
        blob->close(&st.wrapper);
        fbapi::ended(blob);
        if (own) {
            own->commit(&st.wrapper);
            fbapi::ended(own);
        }
    } catch (const FbException& e) {
        DbError error = firebirdError(e.getStatus());
        connection.dropIfLost(error);
        throw error;
    }
    return content;
}

} // namespace dbquery
