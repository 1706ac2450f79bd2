/*
 * Reads the station's database login from its file and, when that fails, words the reason for the
 * operator. readStationLogin sorts out the ways reading can fail, then hands the text to
 * parseStationLogin, which accepts or rejects it as a whole. A caller gets either a login with an
 * empty problem, or no login and a message.
 */
#include "app/StationLogin.h"

#include "platform/InstalledNames.h"
#include "platform/SmallFile.h"

#include <set>

std::optional<StationLogin> parseStationLogin(std::string_view text)
{
    StationLogin login;
    // Holds ignored names too, so a repeated unknown name also rejects the file.
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline. npos + 1 wraps to 0, so without this case substr
        // would return the same text and the loop would never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A file saved by an editor on another system keeps working.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // The first "=" splits the line, so "ISC_PASSWORD=a=b" gives "a=b"; spaces are kept on
        // both sides.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return std::nullopt;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // Two values for one name leave no safe way to pick one.
        if (!seen.emplace(name).second)
            return std::nullopt;
        if (name == "ISC_USER")
            login.user = value;
        else if (name == "ISC_PASSWORD")
            login.password = value;
    }
    // Tested after the loop because the two names may come in either order.
    if (login.user.empty() || login.password.empty())
        return std::nullopt;
    // An environment cannot carry a NUL: the value would arrive cut short.
    if (login.user.find('\0') != std::string::npos || login.password.find('\0') != std::string::npos)
        return std::nullopt;
    return login;
}

StationLoginResult readStationLogin(const std::string& path)
{
    const SmallFile file = readSmallFile(path);
    switch (file.outcome) {
    case SmallFile::Outcome::Denied: {
        const std::string group = operatorsGroupName();
        return {std::nullopt, "Questo utente non può avviare la stazione: l'accesso al database è riservato agli "
                              "operatori del gruppo " + group + ".\n\nChiedere all'amministratore di aggiungere "
                              "l'utente al gruppo " + group + ", poi uscire e rientrare nella sessione."};
    }
    case SmallFile::Outcome::Missing:
        return {std::nullopt, "La stazione non è ancora configurata su questo computer: manca il file " + path +
                                  ".\n\nL'amministratore deve eseguire rfid-scan-autobus-setup."};
    case SmallFile::Outcome::Failed:
        return {std::nullopt, "Impossibile leggere " + path + ": " + file.reason + "."};
    case SmallFile::Outcome::Read:
        break;
    }
    auto login = parseStationLogin(file.text);
    if (!login)
        return {std::nullopt, "Il file " + path +
                                  " non contiene un accesso valido al database (ISC_USER e "
                                  "ISC_PASSWORD).\n\nL'amministratore deve eseguire di nuovo "
                                  "rfid-scan-autobus-setup."};
    return {std::move(login), {}};
}
