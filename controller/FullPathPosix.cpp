#include "controller/FullPath.h"

#include <climits>
#include <filesystem>
#include <system_error>

std::string systemFullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        throw std::system_error(ec, "Percorso non valido: \"" + path + "\"");
    const std::filesystem::path normal = absolute.lexically_normal();
    // The system refuses a name longer than NAME_MAX bytes in any folder of
    // the path as well as a path longer than PATH_MAX; refused here, the
    // Database setting is never set to a path that cannot be opened.
    for (const auto& part : normal)
        if (part.native().size() > NAME_MAX)
            throw std::system_error(std::make_error_code(std::errc::filename_too_long),
                                    "Nome troppo lungo nel percorso");
    std::string result = normal.string();
    if (result.size() >= PATH_MAX)
        throw std::system_error(std::make_error_code(std::errc::filename_too_long),
                                "Percorso troppo lungo");
    return result;
}
