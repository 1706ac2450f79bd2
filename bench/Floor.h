#pragma once
#include <string>

// The least work a press can cost, written against the Firebird client and
// libcurl directly: the same SELECT, a POST of the same bytes to the same
// service, and one prepared single-row UPDATE per scan, each committed at
// once. Returns the number of rows marked; elapsedMs is the time from the
// SELECT to the last commit (attaching is not counted).
long runFloor(const std::string& databasePath, const std::string& uploadUrl, const std::string& body,
              double& elapsedMs);
