#include "db/DbQuery.h"

#include "db/DbError.h"
#include "db/QueryStatement.h"

#include <algorithm>
#include <cctype>

using dbquery::upper;
using Firebird::FbException;
using Firebird::IResultSet;
using Firebird::IStatus;
using Firebird::ITransaction;

namespace {

// A digit cannot start a name, so the colon in an array slice such as a[1:2] is not taken for a
// parameter.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

} // namespace

std::vector<std::string> rewriteNamedParameters(std::string_view sql, std::string& serverSql)
{
    // One entry per marker, repeats included: "x = :id or y = :Id" becomes "x = ? or y = ?" with
    // the names ID, ID. The server knows parameters by position only, so this order must match the
    // question marks.
    std::vector<std::string> names;
    serverSql.clear();
    serverSql.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') { // literal or quoted name, doubled quote escapes
            std::size_t j = i + 1;
            // Stops at a quote that is not followed by another. In 'it''s' the pair in the middle
            // is skipped as two characters and the last quote ends the literal. An unclosed
            // literal runs to the end of the text.
            while (j < sql.size() && !(sql[j] == c && (j + 1 >= sql.size() || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            j = std::min(j + 1, sql.size());
            serverSql.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // The newline is not part of the copy; the next pass takes it as an ordinary
            // character.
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

DbQuery::DbQuery(DbConnection& connection, std::string sql) : impl_(std::make_unique<dbquery::Statement>(connection))
{
    impl_->paramNames = rewriteNamedParameters(sql, serverSql_);
    impl_->paramValues.assign(impl_->paramNames.size(), {});
    impl_->paramSet.assign(impl_->paramNames.size(), false);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
DbQuery::~DbQuery() = default;

void DbQuery::setParam(std::string_view name, std::string value)
{
    const std::string key = upper(name);
    bool found = false;
    // The loop goes on after a match, because one name may stand at several markers.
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
        fbapi::Held<ITransaction> transaction = impl_->begin(st);
        impl_->ensurePrepared(serverSql_, transaction.get(), st);
        impl_->buildInput(st);
        impl_->statement->execute(&st.wrapper, transaction.get(), impl_->inMeta.get(), impl_->inBuffer.data(), nullptr,
                                  nullptr);
        const std::uint64_t changed = impl_->statement->getAffectedRecords(&st.wrapper);
        transaction->commit(&st.wrapper);
        fbapi::ended(transaction);
        return changed;
    } catch (const FbException& e) {
        impl_->fail(e);
    }
}

std::string DbQuery::plan()
{
    close();
    fbapi::Status st;
    try {
        fbapi::Held<ITransaction> transaction = impl_->begin(st);
        impl_->ensurePrepared(serverSql_, transaction.get(), st);
        const char* text = impl_->statement->getPlan(&st.wrapper, false);
        std::string result = text ? text : "";
        transaction->commit(&st.wrapper);
        fbapi::ended(transaction);
        while (!result.empty() && (result.front() == '\n' || result.front() == ' '))
            result.erase(0, 1);
        return result;
    } catch (const FbException& e) {
        impl_->fail(e);
    }
}

void DbQuery::open()
{
    close();
    fbapi::Status st;
    try {
        fbapi::Held<ITransaction> transaction = impl_->begin(st);
        impl_->ensurePrepared(serverSql_, transaction.get(), st);
        if (!impl_->outMeta)
            throw DbError(std::string(kDbTag) + "L'istruzione non restituisce righe");
        impl_->buildInput(st);
        const unsigned type = impl_->statement->getType(&st.wrapper);
        if (type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd) {
            // INSERT ... RETURNING and procedures give one row and no cursor.
            impl_->statement->execute(&st.wrapper, transaction.get(), impl_->inMeta.get(), impl_->inBuffer.data(),
                                      impl_->outMeta.get(), impl_->outBuffer.data());
            transaction->commit(&st.wrapper);
            fbapi::ended(transaction);
            eof_ = false;
            return;
        }
        fbapi::Held<IResultSet> cursor(impl_->statement->openCursor(&st.wrapper, transaction.get(), impl_->inMeta.get(),
                                                                    impl_->inBuffer.data(), impl_->outMeta.get(), 0));
        impl_->readTransaction = std::move(transaction);
        impl_->cursor = std::move(cursor);
    } catch (const FbException& e) {
        impl_->fail(e);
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
        // Set before the throw, so that a further next() does nothing.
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
