// The database layer on its own: named parameters, and date-times handed out
// in the server's own reckoning, whatever column type holds them.

#include "db/DbError.h"
#include "db/DbQuery.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

struct RewriteCase {
    friend void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.sql; }
    const char* sql;
    const char* serverSql;
    std::vector<std::string> names;
};

class NamedParameters : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(NamedParameters, BecomeMarkersOnlyOutsideLiteralsNamesAndComments)
{
    std::string serverSql;
    // Names come back in upper case: they are matched without regard to case.
    EXPECT_EQ(rewriteNamedParameters(GetParam().sql, serverSql), GetParam().names);
    EXPECT_EQ(serverSql, GetParam().serverSql);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedParameters,
    ::testing::Values(
        RewriteCase{"UPDATE T SET s = 'X' WHERE id = :ID", "UPDATE T SET s = 'X' WHERE id = ?", {"ID"}},
        RewriteCase{"SELECT :a, :b, :a FROM T", "SELECT ?, ?, ? FROM T", {"A", "B", "A"}},
        RewriteCase{"SELECT ':x', 'it''s :y' FROM T WHERE c = :z", "SELECT ':x', 'it''s :y' FROM T WHERE c = ?",
                    {"Z"}},
        RewriteCase{"SELECT \"a:b\" FROM T -- :no\nWHERE x = :yes /* :no */",
                    "SELECT \"a:b\" FROM T -- :no\nWHERE x = ? /* :no */", {"YES"}},
        RewriteCase{"SELECT 1 FROM T", "SELECT 1 FROM T", {}}));

TEST(DbQueryParameters, UnknownNameIsRefused)
{
    TestDatabase db;
    DbQuery query(*db.connection(), "SELECT id FROM TSCANSIONI WHERE id = :id");
    EXPECT_THROW(query.setParam("other", "1"), DbError);
}

struct TimestampCase {
    friend void PrintTo(const TimestampCase& c, std::ostream* os) { *os << c.type << " " << c.value; }
    const char* type;
    const char* value;
    const char* asText; // the column read back as text
    bool hasDate;
};

class DbTimestamps : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(DbTimestamps, ReadInTheServersReckoning)
{
    const TimestampCase& c = GetParam();
    TestDatabase db(std::string("CREATE TABLE TSCANSIONI (id INTEGER, v ") + c.type + ")");
    db.exec(std::string("INSERT INTO TSCANSIONI (id, v) VALUES (1, '") + c.value + "')");
    auto conn = db.connection();
    DbQuery query(*conn, "SELECT v FROM TSCANSIONI");
    query.open();
    ASSERT_FALSE(query.eof());
    const DbTimestamp t = query.timestamp("v");
    EXPECT_EQ(t.hasDate, c.hasDate);
    EXPECT_EQ(formatTimestamp(t), c.asText);
    if (c.hasDate) { // 2025-03-04 is day 60738 counted from 1858-11-17
        EXPECT_EQ(t.date, 60738);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, DbTimestamps,
    ::testing::Values(TimestampCase{"TIMESTAMP", "2025-03-04 09:05:07.1234", "2025-03-04 09:05:07", true},
                      TimestampCase{"DATE", "2025-03-04", "2025-03-04 00:00:00", true},
                      TimestampCase{"TIME", "09:05:07", "1858-11-17 09:05:07", false},
                      TimestampCase{"VARCHAR(30)", "2025-03-04 09:05:07", "2025-03-04 09:05:07", true}));

TEST(DbTimestampsFromText, TimeOfDayKeepsItsTicksToTheMillisecond)
{
    TestDatabase db("CREATE TABLE TSCANSIONI (id INTEGER, v VARCHAR(30))");
    db.exec("INSERT INTO TSCANSIONI (id, v) VALUES (1, '2025-03-04 09:05:07.1234')");
    auto conn = db.connection();
    DbQuery query(*conn, "SELECT v FROM TSCANSIONI");
    query.open();
    EXPECT_EQ(query.timestamp(0).time, (9u * 3600 + 5 * 60 + 7) * 10000 + 1230);
}

TEST(DbTimestampsFromText, TextThatIsNoDateTimeIsRefused)
{
    TestDatabase db("CREATE TABLE TSCANSIONI (id INTEGER, v VARCHAR(30))");
    db.exec("INSERT INTO TSCANSIONI (id, v) VALUES (1, 'yesterday')");
    auto conn = db.connection();
    DbQuery query(*conn, "SELECT v FROM TSCANSIONI");
    query.open();
    EXPECT_THROW(query.timestamp(0), DbError);
}

} // namespace
