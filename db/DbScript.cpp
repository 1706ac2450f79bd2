#include "db/DbScript.h"

#include "db/DbQuery.h"
#include "platform/Text.h"

std::vector<std::string> scriptStatements(const std::string& script)
{
    std::string body;
    std::size_t start = 0;
    while (start < script.size()) {
        auto end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        if (trimmed(line).rfind("--", 0) != 0)
            body += line + "\n";
        start = end + 1;
    }
    std::vector<std::string> statements;
    std::size_t from = 0;
    while (from < body.size()) {
        const auto semi = body.find(';', from);
        const std::string statement =
            trimmed(body.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        if (!statement.empty())
            statements.push_back(statement);
        if (semi == std::string::npos)
            break;
        from = semi + 1;
    }
    return statements;
}

void runScript(DbConnection& connection, const std::string& script)
{
    for (const auto& statement : scriptStatements(script)) {
        DbQuery query(connection, statement);
        query.execute();
    }
}
