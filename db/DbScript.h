#pragma once
// An SQL script such as the reader's table script (scripts/tscansioni.sql),
// as the deployment, the development tools and the tests run it.
#include <string>
#include <vector>

class DbConnection;

// Its statements: lines that start with "--" left out, each statement ended
// by ';'. No statement of such a script holds a ';' of its own (no PSQL).
std::vector<std::string> scriptStatements(const std::string& script);

// Runs them in order on the connection, each committed before the next, as
// a later one may use what an earlier one made (an index on a new table).
// Throws the DbError of the first that fails; those before it stay.
void runScript(DbConnection& connection, const std::string& script);
