// The texts of the login files and of the administrator's password file,
// which share one NAME=value form.
#include "provision/setup/LoginFileText.h"

#include "provision/setup/AdminLogin.h"
#include "provision/setup/ProgramName.h"

// The values are written as they are, without quotes or escapes, so neither may hold a line break.
// The header lines start with "#" and so cannot match a name when the text is read back.
std::string credentialsText(bool forStation, const std::string& user, const std::string& password)
{
    std::string text = forStation ? std::string("# The station's Firebird login, written by ") + kSetupProgram +
                                        ".\n# Data, never sourced: read by the menu's launcher.\n"
                                  : std::string("# The RFID reader's Firebird login, written by ") + kSetupProgram +
                                        ": it may only\n# add rows to TSCANSIONI. Give it to the reader; never to "
                                        "anyone else.\n";
    return text + "ISC_USER=" + user + "\nISC_PASSWORD=" + password + "\n";
}

namespace {

// The value of the first NAME= line; `quoted` strips one pair of double
// quotes, as the server's password file has them.
std::optional<std::string> valueIn(std::string_view text, std::string_view name, bool quoted)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line break still counts; start then passes the end and the loop
        // stops.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Takes files with Windows line ends too; otherwise the carriage return would become part
        // of the value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The "=" must follow the name at once, so "ISC_USERS=X" is no match for ISC_USER. The
        // length test comes first, which keeps the index in range.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
            std::string value(line.substr(name.size() + 1));
            // At least two characters, so that a lone quote is not taken for both ends of a pair.
            if (quoted && value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> passwordIn(std::string_view text, const std::string& user)
{
    // An absent user compares unequal as well, so a text without ISC_USER gives no password.
    if (valueIn(text, "ISC_USER", false) != user)
        return std::nullopt;
    auto password = valueIn(text, "ISC_PASSWORD", false);
    if (!password || password->empty())
        return std::nullopt;
    return password;
}

std::optional<AdminLogin> adminLoginFromText(std::string_view text)
{
    auto password = valueIn(text, "ISC_PASSWORD", true);
    if (!password || password->empty())
        return std::nullopt;
    AdminLogin login;
    login.password = *password;
    // An empty ISC_USER leaves the default user in place.
    if (auto user = valueIn(text, "ISC_USER", true); user && !user->empty())
        login.user = *user;
    return login;
}
