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

// Text read as a date-time: all of it, a real date, a real time of day.
struct TextCase {
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
    const char* text;
    const char* read; // as formatTimestamp writes it; nullptr: refused
    unsigned ticks = 0; // of the time of day, where it matters
};

const TextCase kTextCases[] = {
    {"2024-02-29 23:59:59", "2024-02-29 23:59:59"}, // a leap day
    {"2000-02-29", "2000-02-29 00:00:00"},          // leap by the 400-year rule
    {"2025-03-04 09:05", "2025-03-04 09:05:00"},
    {"2025-03-04 09:05:07.1", "2025-03-04 09:05:07", (9u * 3600 + 5 * 60 + 7) * 10000 + 1000},
    {"2025-03-04 09:05:07.0429", "2025-03-04 09:05:07", (9u * 3600 + 5 * 60 + 7) * 10000 + 420},
    {"0001-01-01 00:00:00", "0001-01-01 00:00:00"},
    {"9999-12-31 23:59:59.9999", "9999-12-31 23:59:59"},
    {"1858-11-17", "1858-11-17 00:00:00"},
    {"2024-01-01garbage", nullptr},
    {"2024-01-01 ", nullptr},
    {" 2024-01-01", nullptr},
    {"2024-01-01 10:00:00 ", nullptr},
    {"2024-01-01 10:00:00.", nullptr},
    {"2024-01-01 10:00:00.12345", nullptr},
    {"2024-01-01 10:00:00x", nullptr},
    {"2024-01-01 10", nullptr},
    {"2024-01-01T10:00:00", nullptr},
    {"2024-02-31", nullptr},   // no such day
    {"2023-02-29", nullptr},   // not a leap year
    {"1900-02-29", nullptr},   // nor is a century not divisible by 400
    {"2024-04-31", nullptr},
    {"2024-13-01", nullptr},
    {"2024-00-10", nullptr},
    {"2024-01-00", nullptr},
    {"0000-01-01", nullptr},
    {"2024-01-01 24:00:00", nullptr},
    {"2024-01-01 10:60:00", nullptr},
    {"2024-01-01 10:00:60", nullptr},
    {"2024-1-01", nullptr},
    {"24-01-01", nullptr},
    {"2024/01/01", nullptr},
    {"-024-01-01", nullptr},
    {"+2024-01-01", nullptr},
    {"", nullptr},
    {"ieri", nullptr},
};

class DbTimestampText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DbTimestampText, IsReadWholeOrRefused)
{
    const TextCase& c = GetParam();
    DbTimestamp value{7, 7, false};
    const bool read = parseTimestamp(c.text, value);
    ASSERT_EQ(read, c.read != nullptr);
    if (read) {
        EXPECT_EQ(formatTimestamp(value), c.read);
        EXPECT_TRUE(value.hasDate);
        if (c.ticks) {
            EXPECT_EQ(value.time, c.ticks);
        }
    } else {
        EXPECT_EQ(value.date, 7); // left untouched
        EXPECT_EQ(value.time, 7u);
        EXPECT_FALSE(value.hasDate);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DbTimestampText, ::testing::ValuesIn(kTextCases));

// The same texts through a real text column: the server's own day count for
// what is read, and a failed read for what is not.
TEST(DbTimestampsFromText, ColumnAgreesWithTheServerOrFailsTheRead)
{
    TestDatabase db("CREATE TABLE TSCANSIONI (id INTEGER, v VARCHAR(30))");
    auto conn = db.connection();
    std::string good = "-1";
    {
        DbQuery insert(*conn, "INSERT INTO TSCANSIONI (id, v) VALUES (:id, :v)");
        for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
            insert.setParam("id", std::to_string(i));
            insert.setParam("v", kTextCases[i].text);
            insert.execute();
            if (kTextCases[i].read)
                good += ", " + std::to_string(i);
        }
    }
    // CAST gives the server's reading of the good ones; only they are cast.
    DbQuery query(*conn, "SELECT id, v, CAST(CASE WHEN id IN (" + good +
                             ") THEN v END AS TIMESTAMP) AS server FROM TSCANSIONI ORDER BY id");
    query.open();
    std::size_t rows = 0;
    for (; !query.eof(); query.next(), ++rows) {
        const TextCase& c = kTextCases[std::stoul(query.text("id"))];
        SCOPED_TRACE(c.text);
        if (c.read) {
            const DbTimestamp mine = query.timestamp("v");
            const DbTimestamp server = query.timestamp("server");
            EXPECT_EQ(mine.date, server.date);
            EXPECT_EQ(mine.time / 10, server.time / 10); // ours is kept to the millisecond
        } else {
            try {
                query.timestamp("v");
                ADD_FAILURE() << "read as a date-time";
            } catch (const DbError& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("[Station][DB] Il valore della colonna \"V\" non è una data/ora valida: \"") +
                              c.text + "\"");
            }
        }
    }
    EXPECT_EQ(rows, std::size(kTextCases));
}

} // namespace
