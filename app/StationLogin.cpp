#include "app/StationLogin.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

std::optional<StationLogin> parseStationLogin(std::string_view text)
{
    StationLogin login;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A file saved by an editor on another system keeps working.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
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
    if (login.user.empty() || login.password.empty())
        return std::nullopt;
    return login;
}

StationLoginResult readStationLogin(const std::string& path)
{
    // Plain system calls: the reason for a failure (errno) is what tells the
    // operator which case they are in.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    std::string text;
    if (fd >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        if (got < 0)
            error = errno;
        ::close(fd);
    }
    if (error == EACCES || error == EPERM)
        return {std::nullopt, "Questo utente non può avviare la stazione: l'accesso al database è riservato agli "
                              "operatori del gruppo rfid-station.\n\nChiedere all'amministratore di aggiungere "
                              "l'utente al gruppo rfid-station, poi uscire e rientrare nella sessione."};
    if (error == ENOENT)
        return {std::nullopt, "La stazione non è ancora configurata su questo computer: manca il file " + path +
                                  ".\n\nL'amministratore deve eseguire rfid-scan-autobus-setup."};
    if (error != 0)
        return {std::nullopt, "Impossibile leggere " + path + ": " + std::strerror(error) + "."};
    auto login = parseStationLogin(text);
    if (!login)
        return {std::nullopt, "Il file " + path + " non contiene un accesso valido al database (ISC_USER e "
                                  "ISC_PASSWORD).\n\nL'amministratore deve eseguire di nuovo "
                                  "rfid-scan-autobus-setup."};
    return {std::move(login), {}};
}
