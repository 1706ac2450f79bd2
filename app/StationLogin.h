#pragma once
#include <optional>
#include <string>
#include <string_view>

// The station's own database login, as the provisioning command writes it:
// lines of NAME=value, where the value is everything after the first "=",
// taken literally. The file is data; nothing in it is ever evaluated.
struct StationLogin {
    std::string user;
    std::string password;
};

// Absent when the text is not such a file: a line that is neither blank, a
// comment nor NAME=value, a name given twice, or ISC_USER or ISC_PASSWORD
// missing or empty. Other names are ignored.
std::optional<StationLogin> parseStationLogin(std::string_view text);

// Either the login, or what to tell the operator (in Italian) about why the
// station cannot start for them.
struct StationLoginResult {
    std::optional<StationLogin> login;
    std::string problem;
};

StationLoginResult readStationLogin(const std::string& path);
