// Text blobs read as text: a reader may keep card codes (or anything else)
// in BLOB SUB_TYPE TEXT columns.

#include "db/DbError.h"
#include "db/DbQuery.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// Runs the statement on a connection of its own and returns the first column of its first row. An
// empty result is recorded with EXPECT_FALSE, which does not stop the function: gtest's ASSERT
// macros work only in functions returning void.
std::string readOnly(TestDatabase& db, const std::string& sql)
{
    auto conn = db.connection();
    DbQuery query(*conn, sql);
    query.open();
    EXPECT_FALSE(query.eof());
    return query.text(0);
}

TEST(DbTextBlobs, ReadWholeInTheConnectionsCharacterSet)
{
    TestDatabase db("CREATE TABLE T (id INTEGER, u BLOB SUB_TYPE TEXT CHARACTER SET UTF8, "
                    "l BLOB SUB_TYPE TEXT CHARACTER SET ISO8859_1)");
    {
        auto conn = db.connection();
        DbQuery insert(*conn, "INSERT INTO T (id, u, l) VALUES (:id, :u, :l)");
        // The euro sign does not exist in ISO8859_1, so this value goes only into the UTF8 column.
        // Row 2 stores an empty string, to be told apart from the NULL of row 3.
        for (const auto& [id, value] : {std::pair{"1", std::string("CARD-è-€")}, std::pair{"2", std::string()}}) {
            insert.setParam("id", id);
            insert.setParam("u", value);
            // One byte in ISO8859_1 but two in UTF-8, so the comparison below holds only if the
            // text is converted on the way.
            insert.setParam("l", "è");
            insert.execute();
        }
    }
    db.exec("INSERT INTO T (id, u, l) VALUES (3, NULL, NULL)");
    // Longer than the reading buffer, so that it comes in several pieces;
    // built on the server a chunk at a time, as parameters are limited.
    db.exec("INSERT INTO T (id, u) VALUES (4, '')");
    std::string longText;
    {
        auto conn = db.connection();
        DbQuery append(*conn, "UPDATE T SET u = u || :chunk WHERE id = 4");
        for (int i = 0; i < 12; ++i) {
            std::string chunk;
            // The size counts bytes, and the loop stops at the first piece that reaches 6000;
            // twelve chunks therefore give at least 72000, above the 70000 checked below. The i.j
            // numbering makes every piece different, so a lost, repeated or swapped part changes
            // the text.
            for (int j = 0; chunk.size() < 6000; ++j)
                chunk += "scansione " + std::to_string(i) + "." + std::to_string(j) + " città; ";
            append.setParam("chunk", chunk);
            append.execute();
            longText += chunk;
        }
    }

    auto conn = db.connection();
    DbQuery query(*conn, "SELECT id, u, l FROM T ORDER BY id");
    query.open();
    std::vector<std::vector<std::string>> rows;
    // NULL and an empty blob both read as "", so isNull is recorded as well: only it separates row
    // 2 from row 3.
    for (; !query.eof(); query.next())
        rows.push_back({query.text("id"), query.text("u"), query.text("l"), query.isNull("u") ? "null" : "value"});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "CARD-è-€", "è", "value"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "", "è", "value"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "", "", "null"}));
    EXPECT_GT(longText.size(), 70000u);
    // Compared before the content, so that a truncated read shows both lengths in the failure.
    EXPECT_EQ(rows[3][1].size(), longText.size());
    EXPECT_TRUE(rows[3][1] == longText); // not printed: 70 KB
}

TEST(DbTextBlobs, RowOfAnExecutedStatementReadsItsBlobToo)
{
    TestDatabase db("CREATE TABLE T (id INTEGER, u BLOB SUB_TYPE TEXT)");
    // INSERT ... RETURNING gives its row with no cursor; its transaction is
    // committed before the row is read.
    EXPECT_EQ(readOnly(db, "INSERT INTO T (id, u) VALUES (1, 'restituito') RETURNING u"), "restituito");
}

TEST(DbTextBlobs, BinaryBlobIsNoText)
{
    TestDatabase db("CREATE TABLE T (id INTEGER, b BLOB SUB_TYPE BINARY)");
    db.exec("INSERT INTO T (id, b) VALUES (1, x'00FF')");
    auto conn = db.connection();
    DbQuery query(*conn, "SELECT b FROM T");
    query.open();
    // The two stored bytes must not come back as a string: the read has to throw.
    EXPECT_THROW(query.text(0), DbError);
}

TEST(DbTextBlobs, DateTimeHeldInATextBlobIsReadLikeText)
{
    TestDatabase db("CREATE TABLE T (id INTEGER, v BLOB SUB_TYPE TEXT)");
    db.exec("INSERT INTO T (id, v) VALUES (1, '2025-03-04 09:05:07')");
    // 2025 is not a leap year, so this day does not exist. The insert still succeeds because the
    // column holds plain text; the refusal comes only when timestamp() reads it.
    db.exec("INSERT INTO T (id, v) VALUES (2, '2025-02-29 09:05:07')");
    auto conn = db.connection();
    // The order matters: the valid date must be row one, the impossible one row two.
    DbQuery query(*conn, "SELECT v FROM T ORDER BY id");
    query.open();
    EXPECT_EQ(formatTimestamp(query.timestamp(0)), "2025-03-04 09:05:07");
    query.next();
    EXPECT_THROW(query.timestamp(0), DbError);
}

} // namespace
