#pragma once
// The Firebird administrator's login, which the setup and its check are
// handed and never keep.
#include <optional>
#include <string>
#include <string_view>

struct AdminLogin {
    std::string user = "SYSDBA";
    std::string password;
    std::string source; // for messages: "standard input", a file's path
};

// The administrator's login from a file of ISC_USER= and ISC_PASSWORD=
// lines, as the Firebird server's own password file; values may be quoted.
// Absent when it holds no password; the user defaults to SYSDBA.
std::optional<AdminLogin> adminLoginFromText(std::string_view text);
