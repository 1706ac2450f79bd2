#pragma once
// What a deployment tool needs of the server beyond the station's own
// statements: asking whether the server takes a login before touching any
// database, and running several statements as one change.
#include <optional>
#include <string>
#include <vector>

class DbConnection;

// Loads the Firebird client library if it is not loaded yet. Absent when it
// is there and usable; otherwise why not, naming the library: a tool can
// then say that the client is missing rather than that a server failed.
std::optional<std::string> clientLibraryProblem();
// The loaded client library, for a report: the file it came from and its
// version ("/usr/lib/x86_64-linux-gnu/libfbclient.so.2, version 3.0").
// Throws DbError when it cannot be loaded.
std::string clientLibraryDescription();

// Attaches to the server's service manager at `server` ("127.0.0.1/3050")
// with the login given, and lets go at once. Throws DbError of the kind
// Unreachable when nothing answers there, LoginRefused when the server
// refuses the login.
void checkServerLogin(const std::string& server, const std::string& user, const std::string& password);

// Runs the statements in one transaction on the connection (opened if
// needed) and commits; on any failure nothing of them stays, and the
// DbError of the failing statement is thrown.
void executeInOneTransaction(DbConnection& connection, const std::vector<std::string>& statements);
