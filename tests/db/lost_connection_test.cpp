// An attachment that the server ends under a statement: every statement
// reports the server's own words, and the connection attaches afresh.

#include "db/DbError.h"
#include "db/DbQuery.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(DbLostConnection, OpenReadReportsTheServersWordsAfterAnotherStatementLetGo)
{
    TestDatabase db;
    // More rows than the client fetches at once, so that the read must go
    // back to the server after the attachment has gone.
    db.exec("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 5000) DO BEGIN "
            "INSERT INTO TSCANSIONI (codice_card, stato) VALUES ('C', 'DA_GESTIRE'); i = i + 1; END END");
    auto conn = db.connection();
    const std::string id = TestDatabase::attachmentIdOf(*conn);

    DbQuery read(*conn, "SELECT id, codice_card FROM TSCANSIONI");
    read.open();
    db.killAttachment(id);

    // Another statement meets the loss first; the connection lets go of
    // the attachment while the read still holds a cursor on it.
    std::string first;
    DbError::Kind firstKind = DbError::Kind::Other;
    try {
        DbQuery count(*conn, "SELECT COUNT(*) FROM TSCANSIONI");
        count.open();
        ADD_FAILURE() << "a statement ran on an ended attachment";
    } catch (const DbError& e) {
        first = e.what();
        firstKind = e.kind();
    }
    EXPECT_EQ(first.rfind("[Station][DB][Firebird] ", 0), 0u) << first;
    EXPECT_NE(first.find("shutdown"), std::string::npos) << first;
    EXPECT_EQ(firstKind, DbError::Kind::ConnectionLost);
    EXPECT_FALSE(conn->connected());

    std::string second;
    DbError::Kind secondKind = DbError::Kind::Other;
    int rows = 0;
    try {
        for (; !read.eof(); read.next())
            ++rows;
        ADD_FAILURE() << "the read ended normally after " << rows << " rows";
    } catch (const DbError& e) {
        second = e.what();
        secondKind = e.kind();
    }
    EXPECT_EQ(second, first); // the server's words, not a handle's
    EXPECT_EQ(secondKind, DbError::Kind::ConnectionLost);
    EXPECT_LT(rows, 5000);

    // The same statement, run again, attaches afresh and reads everything.
    read.open();
    for (rows = 0; !read.eof(); read.next())
        ++rows;
    EXPECT_EQ(rows, 5000);
    EXPECT_NE(TestDatabase::attachmentIdOf(*conn), id);
}

} // namespace
